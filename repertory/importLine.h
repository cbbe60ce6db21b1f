#pragma once

#include <QByteArray>
#include <QString>

// One line of a repertory import file: number|six levels|remedy list|author|title,
// each byte one ISO 8859-1 character, further fields ignored.

// The text of a line as read (line end included), up to a NUL byte if it holds one.
QString importLineText(const QByteArray& bytes);

// What a line becomes. Empty fields are null texts, so that they are stored as NULL.
struct ImportLine
{
    enum Kind
    {
        Symptom,
        TooFewFields, // fewer than 10 fields
        Comment,      // field 0 begins with "#" after trimming
    };
    Kind kind = Symptom;
    int number = 0;
    QString levels[6];
    QString drugs; // normalised, see normaliseRemedyField
    QString author;
    QString title;
};

ImportLine parseImportLine(const QString& text);

// The running number of a trimmed field 0: a decimal integer of at most 32 bits, else 0.
int importNumber(const QString& field);

// Parts split at ",", parts of length 0 dropped; each part trimmed, lower-cased
// and its first character upper-cased; joined with ",".
// " ACON (2) , bell(1) " becomes "Acon (2),Bell(1)".
QString normaliseRemedyField(const QString& field);

// Watches the running numbers: the number expected when a row's number does not
// follow the previous one (previous number above 0), else 0. A number of 0
// switches the check off for the next row.
class ImportNumberCheck
{
public:
    qint64 expectedBefore(int number);

private:
    int m_previous = -1;
};

// The import log's messages.
QString tooFewFieldsMessage(int lineNumber, const QString& text);
QString commentMessage(int lineNumber);
QString gapMessage(qint64 expectedNumber);
