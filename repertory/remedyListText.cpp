#include "remedyListText.h"

#include "rpAesCipher.h"

#include <QtEndian>

QByteArray remedyListBytes(const QString& text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QString remedyListFromBytes(const QByteArray& bytes)
{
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
    return output ? *output : plain;
}

QString decryptRemedyList(const QByteArray& stored, const quint8 key[16])
{
    rpAesCipher cipher;
    cipher.setInput(stored.constData(), uint(stored.size()));
    try {
        // A false result (wrong padding) leaves the blocks but the last: that partial text is the answer.
        cipher.decrypt(key, 16);
    } catch (const char*) {
        return QString();
    }
    const QByteArray* output = cipher.output();
    return remedyListFromBytes(output ? *output : stored);
}
