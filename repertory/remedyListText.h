#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A remedy list as the repertory database stores it: the text's UTF-16 code
// units, low byte first, in a cipher envelope made with the repertory's key.

// The envelope of text; text whose bytes already form an envelope is kept as it is.
QByteArray encryptRemedyList(const QString& text, const quint8 key[16]);

// The remedy list in stored. Bytes without an envelope are the text itself (an
// odd last byte is dropped); a damaged envelope gives an empty text; an
// envelope made with another key gives what its blocks but the last decipher to.
QString decryptRemedyList(const QByteArray& stored, const quint8 key[16]);

// The text's UTF-16 code units, low byte first, and back.
QByteArray remedyListBytes(const QString& text);
QString remedyListFromBytes(const QByteArray& bytes);
