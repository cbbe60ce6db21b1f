/*
 * Turns an import line into an ImportLine: importLineText reads the bytes up to a NUL as ISO
 * 8859-1 text, parseImportLine splits it at "|" and classifies it, and normaliseRemedyField tidies
 * the remedy list. ImportNumberCheck carries the previous running number from call to call, so
 * rows must reach it in file order; the message functions format the log texts.
 */
#include "importLine.h"

#include <QStringList>

#include <algorithm>

namespace
{
QString field(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : trimmed;
}
} // namespace

QString importLineText(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

ImportLine parseImportLine(const QString& text)
{
    ImportLine line;
    // Empty parts are kept so that every field stays at its position: nine "|" alone give ten
    // empty fields and pass the check below.
    const QStringList fields = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (fields.size() < 10) {
        line.kind = ImportLine::TooFewFields;
        return line;
    }
    const QString first = field(fields.at(0));
    // Checked only after the count, so a short line beginning with "#" is reported as too few
    // fields.
    if (first.startsWith(QLatin1Char('#'))) {
        line.kind = ImportLine::Comment;
        return line;
    }
    line.number = importNumber(first);
    for (int i = 0; i < 6; ++i)
        line.levels[i] = field(fields.at(1 + i));
    line.drugs = normaliseRemedyField(field(fields.at(7)));
    line.author = field(fields.at(8));
    line.title = field(fields.at(9));
    return line;
}

int importNumber(const QString& field)
{
    bool ok = false;
    const int number = field.toInt(&ok, 10);
    return ok ? number : 0;
}

QString normaliseRemedyField(const QString& field)
{
    QString normalised;
    normalised.reserve(field.size());
    const QChar* const begin = field.constData();
    const QChar* const end = begin + field.size();
    bool firstPart = true;
    // One pass without a list of parts: the file's remedy lists hold dozens of them.
    for (const QChar* part = begin;;) {
        const QChar* partEnd = std::find(part, end, QLatin1Char(','));
        // Only empty parts are dropped; a part of blanks still takes a comma, so "a, ,b" gives
        // "A,,B".
        if (partEnd != part) {
            if (!firstPart)
                normalised += QLatin1Char(',');
            firstPart = false;
            const QChar* first = part;
            const QChar* last = partEnd;
            while (first < last && first->isSpace())
                ++first;
            while (last > first && (last - 1)->isSpace())
                --last;
            const qsizetype start = normalised.size();
            const bool latin1 = std::all_of(first, last, [](QChar c) { return c.unicode() < 0x100; });
            if (latin1) {
                // Lower case within ISO 8859-1 is one character for one.
                for (const QChar* c = first; c < last; ++c)
                    normalised += c->toLower();
            } else {
                normalised += QStringView(first, last).toString().toLower();
            }
            // A part trimmed to nothing adds no character and is left alone; only its first code
            // unit is upper-cased.
            if (normalised.size() > start)
                normalised[start] = normalised.at(start).toUpper();
        }
        if (partEnd == end)
            break;
        // After a trailing comma the last part is empty and skipped, so "a," gives "A".
        part = partEnd + 1;
    }
    return normalised;
}

qint64 ImportNumberCheck::expectedBefore(int number)
{
    // 64 bits: the number after the largest 32-bit one is expected too.
    const qint64 next = qint64(m_previous) + 1;
    // The first call sees -1, so nothing is expected; after 4, a 6 gives 5 and a 5 gives 0.
    const qint64 expected = m_previous > 0 && number != next ? next : 0;
    // Stored even after a gap, so counting resumes from the new number: 4, 6, 7 reports 5 once.
    m_previous = number;
    return expected;
}

QString tooFewFieldsMessage(int lineNumber, const QString& text)
{
    return QStringLiteral("Zeile %1 wurde nicht importiert. Grund: Die Zeile enthält weniger als 10 Spalten.\n")
               .arg(lineNumber) +
           text + QLatin1Char('\n');
}

QString commentMessage(int lineNumber)
{
    return QStringLiteral("Zeile %1 wurde nicht importiert. Grund: Die Zeile beginnt mit dem Kommentarzeichen '#'.\n")
        .arg(lineNumber);
}

QString gapMessage(qint64 expectedNumber)
{
    return QStringLiteral("Warnung: Die laufende Nummer %1 wurde nicht gefunden.\n").arg(expectedNumber);
}
