#include "ranking.h"

#include <QHash>

#include <algorithm>
#include <numeric>

QMap<QString, int> parseRemedyList(const QString& drugs)
{
    QMap<QString, int> grades;
    const QStringList parts = drugs.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const qsizetype open = part.indexOf(QLatin1Char('('));
        if (open < 0)
            continue;
        int grade = 0;
        if (open + 1 < part.size()) {
            const QChar c = part.at(open + 1);
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                grade = c.unicode() - '0';
        }
        grades.insert(part.left(open).trimmed(), grade);
    }
    return grades;
}

QString rankingKey(int hits, qint64 sum, const QString& name, bool sumFirst, int width)
{
    const QString pattern = sumFirst ? QStringLiteral("%2|%1|%3") : QStringLiteral("%1|%2|%3");
    return pattern.arg(hits, width, 10, QLatin1Char('0')).arg(sum, width, 10, QLatin1Char('0')).arg(name);
}

rpRanking rankRemedies(const QList<QMap<QString, int>>& symptomGrades, bool sumFirst, int keep)
{
    const int rowCount = int(symptomGrades.size()) + 2;

    // Union of the remedies in order of first appearance; each pair remembers
    // its remedy's index so that the matrix is filled without a second lookup.
    QHash<QString, int> index;
    QStringList names;
    QVector<int> pairRemedy;
    for (const QMap<QString, int>& grades : symptomGrades) {
        for (auto it = grades.cbegin(); it != grades.cend(); ++it) {
            auto found = index.constFind(it.key());
            if (found == index.constEnd()) {
                found = index.insert(it.key(), int(names.size()));
                names.append(it.key());
            }
            pairRemedy.append(found.value());
        }
    }

    const int remedyCount = int(names.size());
    QVector<qint64> matrix(qsizetype(remedyCount) * rowCount, 0);
    qsizetype pair = 0;
    for (int s = 0; s < symptomGrades.size(); ++s) {
        const QMap<QString, int>& grades = symptomGrades.at(s);
        for (auto it = grades.cbegin(); it != grades.cend(); ++it) {
            qint64* run = matrix.data() + qsizetype(pairRemedy.at(pair++)) * rowCount;
            run[s + 2] = it.value();
        }
    }
    // Grades from a remedy list are 0 to 9; a map may hold any int, whose sum
    // over many rows still fits 64 bits.
    qint64 widest = 0;
    for (int r = 0; r < remedyCount; ++r) {
        qint64* run = matrix.data() + qsizetype(r) * rowCount;
        qint64 hits = 0;
        qint64 sum = 0;
        for (int row = 2; row < rowCount; ++row) {
            if (run[row] != 0)
                ++hits;
            sum += run[row];
        }
        run[0] = hits;
        run[1] = sum;
        widest = qMax(widest, qMax(hits, sum));
    }
    // Five places as long as the numbers fit them; more only for sums that
    // need more, so that the text order stays the numbers' order.
    const int width = qMax(5, int(QString::number(widest).size()));

    QVector<QString> keys;
    keys.reserve(remedyCount);
    for (int r = 0; r < remedyCount; ++r) {
        const qint64* run = matrix.constData() + qsizetype(r) * rowCount;
        keys.append(rankingKey(int(run[0]), run[1], names.at(r), sumFirst, width));
    }
    QVector<int> order(remedyCount);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&keys](int a, int b) { return keys.at(a) < keys.at(b); });

    // The smallest keys go while more are left than are to be kept.
    const quint32 limit = quint32(keep);
    const int kept = quint32(remedyCount) > limit ? int(limit) : remedyCount;

    rpRanking ranking;
    ranking.rowCount = rowCount;
    ranking.remedies.reserve(kept);
    ranking.entries.resize(qsizetype(kept) * rowCount);
    for (int i = 0; i < kept; ++i) {
        const int r = order.at(remedyCount - 1 - i);
        ranking.remedies.append(names.at(r));
        const qint64* run = matrix.constData() + qsizetype(r) * rowCount;
        std::copy(run, run + rowCount, ranking.entries.begin() + qsizetype(i) * rowCount);
    }
    return ranking;
}
