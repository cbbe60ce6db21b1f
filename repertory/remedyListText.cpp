/*
 * Converts remedy lists between text and stored bytes: UTF-16 code units, low byte first, go
 * through rpAesCipher with the 16-byte key. Decryption lets the cipher write into a QString's
 * buffer through a callback. It falls back to the stored bytes as plain text when the cipher finds
 * no envelope or fails.
 */
#include "remedyListText.h"

#include "rpAesCipher.h"

#include <QSysInfo>
#include <QtEndian>

#include <new>

QByteArray remedyListBytes(const QString& text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QString remedyListFromBytes(const QByteArray& bytes)
{
    // An odd last byte is dropped, so 5 bytes give 2 code units.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    qFromLittleEndian<quint16>(bytes.constData(), units, text.data());
    return text;
}

QByteArray encryptRemedyList(const QString& text, const quint8 key[16])
{
    const QByteArray plain = remedyListBytes(text);
    rpAesCipher cipher;
    cipher.setInput(plain.constData(), uint(plain.size()));
    cipher.encrypt(key, 16);
    const QByteArray* output = cipher.output();
    // A null output gives back the plain bytes unchanged.
    return output ? *output : plain;
}

QString decryptRemedyList(const QByteArray& stored, const quint8 key[16])
{
    rpAesCipher cipher;
    cipher.setInput(stored.constData(), uint(stored.size()));
    // Deciphered straight into the text's own buffer: a load keeps every
    // remedy list, and one allocation per list instead of three shows there.
    QString text;
    const auto room = [&text](uint capacity) -> uchar* {
        try {
            // A capacity that cannot be allocated returns null to the cipher instead of throwing
            // through it.
            text = QString(qsizetype(capacity / 2), Qt::Uninitialized);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return reinterpret_cast<uchar*>(text.data());
    };
    uint length = 0;
    rpAesCipher::Deciphered result;
    try {
        result = cipher.decryptInto(key, 16, room, &length);
    } catch (const char*) {
        // A text thrown by the cipher ends in an empty list.
        return QString();
    }
    switch (result) {
    case rpAesCipher::Deciphered::Whole:
    case rpAesCipher::Deciphered::WrongPadding: // every block but the last: that partial text is the answer
        text.resize(qsizetype(length / 2));
        // The buffer holds the bytes low byte first; only big-endian hosts swap them in place.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            qFromLittleEndian<quint16>(text.constData(), text.size(), text.data());
        return text;
    case rpAesCipher::Deciphered::NoEnvelope:
    case rpAesCipher::Deciphered::Failed:
        break;
    }
    return remedyListFromBytes(stored);
}
