#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// The arithmetic of a calculation, free of widgets so that tests and benchmarks
// can call it directly.

// Remedy name to grade, from a remedy list such as "Acon. (3),Bell. (2)".
// A part without "(" is ignored; the grade is the single character after the
// "(" (0 when it is no digit); the last occurrence of a name wins.
QMap<QString, int> parseRemedyList(const QString& drugs);

// The text a remedy is ordered by: hits and sum zero-padded to five places,
// the name last. sumFirst swaps the two numbers. A wider width keeps the order
// of numbers that need more than five digits.
QString rankingKey(int hits, qint64 sum, const QString& name, bool sumFirst, int width = 5);

// The outcome of ranking the gathered symptoms of a table.
struct rpRanking
{
    int rowCount = 0;     // table rows, the two summary rows included
    QStringList remedies; // the kept remedies, best first
    // remedies.size() runs of rowCount: hits, sum, then one grade per symptom.
    // 64 bits, so that the sum of any grades a map can hold cannot overflow.
    QVector<qint64> entries;

    qint64 entry(int remedy, int row) const { return entries.at(qsizetype(remedy) * rowCount + row); }
    qint64 hits(int remedy) const { return entry(remedy, 0); }
    qint64 sum(int remedy) const { return entry(remedy, 1); }
};

// Ranks the remedies of the given symptoms (the grade maps of table rows 2 and
// following, in table order). keep is compared as an unsigned number, so a
// negative value keeps every remedy.
rpRanking rankRemedies(const QList<QMap<QString, int>>& symptomGrades, bool sumFirst, int keep);
