// Times the calculation table: the ranking arithmetic alone, the ranking with
// the table filled, and writing and reading the byte image, each beside the
// same work done directly on plain containers. Prints peak memory at the end.
//
//   bench_calculation [symptoms] [remedies per symptom] [repetitions]
//
// Besides the generated calculation it ranks symptoms of the real repertory
// (the longest remedy lists, then a large gathering) when the data are there.

#include "ranking.h"
#include "rpCalculation.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// One table row as fill hands it to rpCalculationItem: the label, the remedy list text and an oid
// in braces.
struct Symptom
{
    QString label;
    QString drugs;
    QString oid;
};

// Set from the third argument and kept at least 1, so runs is never empty and runs[size/2] exists.
int s_repetitions = 5;

// Median of the repetitions, in milliseconds.
double timeMs(const std::function<void()>& work)
{
    // The warm-up's time is discarded, so first-call costs stay out of the median.
    work(); // warm-up
    std::vector<double> runs;
    for (int i = 0; i < s_repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    // For even counts this takes the upper middle: with 4 sorted runs, index 2 is the third
    // smallest.
    return runs[runs.size() / 2];
}

// One figure in the form the bench script gathers (see bench_load).
void figure(const char* name, double value, double raw, const char* target)
{
    std::printf("@figure\t%s\t%.1f\t%.1f\t%s\n", name, value, raw, target);
}

// Non-null only for the generated run with the default sizes and for the every-60th run; run
// prints @figure lines only then.
const char* s_figurePrefix = nullptr; // set for the runs the table names

void report(const char* what, double ms, double rawMs = -1)
{
    // The direct column appears only for a positive direct time; the default -1 hides it.
    if (rawMs > 0)
        std::printf("  %-34s %10.3f ms   direct %10.3f ms   ratio %6.1f\n", what, ms, rawMs, ms / rawMs);
    else
        std::printf("  %-34s %10.3f ms\n", what, ms);
}

QList<Symptom> generated(int symptoms, int perSymptom)
{
    // The fixed seed makes every run generate the same symptoms, so timings compare across runs.
    QRandomGenerator random(20240611);
    // The pool holds four times the list length and at least 100 names: 300 per symptom gives
    // Rem-0. to Rem-1199., the 1,200 remedies in the figure name. Grades are 0 to 3.
    const int pool = qMax(perSymptom * 4, 100);
    QList<Symptom> list;
    for (int s = 0; s < symptoms; ++s) {
        QStringList parts;
        for (int r = 0; r < perSymptom; ++r)
            parts << QStringLiteral("Rem-%1. (%2)").arg(random.bounded(pool)).arg(random.bounded(4));
        // The oid is zero-padded to eight digits, e.g. symptom 7 gives {00000007}.
        list.append({QStringLiteral("Symptom %1 - Teil - Unterteil (%2)").arg(s).arg(s + 1), parts.join(','),
                     QStringLiteral("{%1}").arg(s, 8, 10, QLatin1Char('0'))});
    }
    return list;
}

// Symptoms of the import file (number|levels...|remedies|...), ISO 8859-1.
QList<Symptom> fromRepertory(const QString& path)
{
    QList<Symptom> list;
    QFile file(path);
    // A missing file yields an empty list, which main reports as the repertory not found.
    if (!file.open(QIODevice::ReadOnly))
        return list;
    QStringDecoder latin1(QStringConverter::Latin1);
    while (!file.atEnd()) {
        const QString line = QString(latin1(file.readLine())).trimmed();
        const QStringList fields = line.split(QLatin1Char('|'));
        // Field 0 is the number, fields 1 to 6 are levels and field 7 is the remedy list; shorter
        // lines and lines without remedies are skipped.
        if (fields.size() < 8 || fields.at(7).isEmpty())
            continue;
        QStringList levels;
        for (int i = 1; i < 7; ++i)
            if (!fields.at(i).isEmpty())
                levels << fields.at(i);
        // For example, fields 12, Kopf, Schmerz, four empty levels and a list give the label "Kopf
        // - Schmerz (12)" and the oid {12}.
        list.append({levels.join(" - ") + " (" + fields.at(0) + ")", fields.at(7), "{" + fields.at(0) + "}"});
    }
    return list;
}

void fill(rpCalculation& table, const QList<Symptom>& symptoms)
{
    // The items are parented to the invisible root, so the table owns them and no pointer is kept
    // here.
    for (const Symptom& s : symptoms)
        new rpCalculationItem(table.invisibleRootItem(), s.label, s.drugs, s.oid);
}

// The ranking done directly: hits and sums in a hash, the best kept by a
// partial sort on the numbers, no keys, no matrix.
int directRanking(const QList<QMap<QString, int>>& grades, int keep)
{
    struct Totals
    {
        int hits = 0;
        int sum = 0;
    };
    QHash<QString, Totals> totals;
    for (const auto& map : grades)
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            Totals& t = totals[it.key()];
            // A grade of 0 counts no hit and adds nothing to the sum, but it still puts the remedy
            // in the hash.
            t.hits += it.value() != 0;
            t.sum += it.value();
        }
    std::vector<std::pair<Totals, QString>> all;
    all.reserve(totals.size());
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        all.push_back({it.value(), it.key()});
    // More hits rank first, then the higher sum, then the name in descending order, which breaks
    // every remaining tie.
    const auto better = [](const auto& a, const auto& b) {
        if (a.first.hits != b.first.hits)
            return a.first.hits > b.first.hits;
        if (a.first.sum != b.first.sum)
            return a.first.sum > b.first.sum;
        return a.second > b.second;
    };
    // A keep larger than the remedy count, such as INT_MAX, is clamped to all of them.
    const size_t kept = std::min(all.size(), size_t(keep));
    std::partial_sort(all.begin(), all.begin() + kept, all.end(), better);
    return int(kept);
}

// The image's content written directly: every cell text and every grade map,
// without tree-widget items.
QByteArray directImage(const rpCalculation& table)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The same stream version that readDirectImage sets, so writer and reader agree.
    out.setVersion(QDataStream::Qt_4_6);
    out << table.title();
    QStringList header;
    for (int c = 0; c < table.columnCount(); ++c)
        header << table.headerItem()->text(c);
    out << header;
    for (int r = 0; r < table.topLevelItemCount(); ++r) {
        auto item = static_cast<const rpCalculationItem*>(table.topLevelItem(r));
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << item->text(c);
        // Each row is written as cells, oid and grade map, the order readDirectImage reads them
        // back.
        out << cells << item->oid() << item->grades();
    }
    return bytes;
}

int readDirectImage(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    QString title;
    QStringList header;
    in >> title >> header;
    int rows = 0;
    // Reading stops at the end of the bytes or at the first stream error; rows counts one per
    // record read.
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        QStringList cells;
        QString oid;
        QMap<QString, int> grades;
        in >> cells >> oid >> grades;
        ++rows;
    }
    return rows;
}

void run(const char* name, const QList<Symptom>& symptoms)
{
    rpCalculation table;
    table.setHeaderLabels({"Symptom"});
    table.setTitle("Kent - Homöopathisches Repertorium (deutsch)");

    // Each repetition fills a scratch table of its own; the measured table is filled once, just
    // after.
    const double addMs = timeMs([&] {
        rpCalculation scratch;
        fill(scratch, symptoms);
    });
    fill(table, symptoms);

    // The grades are taken once from the filled table and reused by every ranking timing.
    const QList<QMap<QString, int>> grades = table.symptomGrades();
    qsizetype pairs = 0;
    QSet<QString> remedies;
    for (const auto& map : grades) {
        pairs += map.size();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            remedies.insert(it.key());
    }
    std::printf("%s: %lld symptoms, %lld remedy grades, %lld distinct remedies\n", name, qlonglong(symptoms.size()),
                qlonglong(pairs), qlonglong(remedies.size()));

    // Parsing alone is the direct cost beside adding rows, so the ratio shows what building the
    // items costs on top.
    const double parseMs = timeMs([&] {
        for (const Symptom& s : symptoms)
            parseRemedyList(s.drugs);
    });
    report("rows added (parse + items)", addMs, parseMs);

    int kept = 0;
    // kept records how many remedies the 30-limited ranking returned; it is printed as the count
    // of remedy columns.
    const double pureMs = timeMs([&] { kept = int(rankRemedies(grades, false, 30).remedies.size()); });
    const double directMs = timeMs([&] { directRanking(grades, 30); });
    report("ranking arithmetic (30 kept)", pureMs, directMs);
    const double pureAllMs = timeMs([&] { rankRemedies(grades, false, -1); });
    report("ranking arithmetic (all kept)", pureAllMs, timeMs([&] { directRanking(grades, INT_MAX); }));

    // updateCalculation reruns on the same filled table each repetition and is compared with the
    // pure arithmetic.
    const double fullMs = timeMs([&] { table.updateCalculation(); });
    report("ranking with table filled", fullMs, pureMs);
    if (s_figurePrefix)
        figure(qPrintable(QString::fromLatin1(s_figurePrefix) + QStringLiteral(": ranking, table filled")), fullMs,
               pureMs, "< 100 ms");
    std::printf("  (%d remedy columns)\n", kept);
    report("  of which sizing the columns", timeMs([&] {
               // Every column but the last is sized; this part of the table ranking is timed on
               // its own.
               for (int c = 0; c < table.columnCount() - 1; ++c)
                   table.resizeColumnToContents(c);
           }));

    QByteArray image;
    // The image from the last repetition stays in image, and the read timings below use it; direct
    // works the same way.
    const double writeMs = timeMs([&] { image = table.toByteArray(); });
    QByteArray direct;
    const double directWriteMs = timeMs([&] { direct = directImage(table); });
    report("byte image written", writeMs, directWriteMs);
    std::printf("  (image %lld bytes, direct %lld bytes)\n", qlonglong(image.size()), qlonglong(direct.size()));

    const double readMs = timeMs([&] {
        rpCalculation read;
        // Each repetition reads into a fresh table, so earlier reads do not accumulate.
        QDataStream in(image);
        in >> read;
    });
    const double readRawMs = timeMs([&] { readDirectImage(direct); });
    report("byte image read into a table", readMs, readRawMs);
    if (s_figurePrefix)
        figure(qPrintable(QString::fromLatin1(s_figurePrefix) + QStringLiteral(": byte image read into a table")),
               readMs, readRawMs, "< 100 ms");
    std::printf("\n");
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident set, which Linux reports in kilobytes.
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless one is set, so the bench runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brelvane");
    QCoreApplication::setApplicationName("Zavuzeduvad-bench");
    // Test mode and an emptied INI settings directory in a temporary folder keep the user's
    // settings out of the figures.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();

    // A non-numeric argument turns into 0 through toInt.
    const int symptoms = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int perSymptom = argc > 2 ? QByteArray(argv[2]).toInt() : 300;
    s_repetitions = argc > 3 ? qMax(1, QByteArray(argv[3]).toInt()) : 5;
    std::printf("median of %d runs each\n\n", s_repetitions);

    // The figure name describes the default sizes, so other sizes print no figures for the
    // generated run.
    s_figurePrefix = symptoms == 50 && perSymptom == 300 ? "50 symptoms x 1,200 remedies" : nullptr;
    run("generated", generated(symptoms, perSymptom));
    s_figurePrefix = nullptr;

    // The environment variable overrides the directory built into the program.
    QString dataDir = qEnvironmentVariable("ZV_SHARED_DATA_DIR");
    if (dataDir.isEmpty())
        dataDir = QStringLiteral(ZV_SHARED_DATA_DIR);
    QList<Symptom> kent = fromRepertory(dataDir + "/kent-de/kent-de.csv");
    if (kent.isEmpty()) {
        std::printf("real repertory not found under %s\n", qPrintable(dataDir));
    } else {
        QList<Symptom> longest = kent;
        // Sorted by the length of the remedy list text, not by the number of remedies, longest
        // first.
        std::sort(longest.begin(), longest.end(),
                  [](const Symptom& a, const Symptom& b) { return a.drugs.size() > b.drugs.size(); });
        run("real repertory, 50 longest remedy lists", longest.mid(0, 50));
        s_figurePrefix = "1,146 gathered Kent symptoms";
        // The lambda is called at once and takes every 60th symptom, starting with the first.
        run("real repertory, every 60th symptom", [&] {
            QList<Symptom> every;
            for (qsizetype i = 0; i < kent.size(); i += 60)
                every.append(kent.at(i));
            return every;
        }());
    }

    std::printf("peak memory %ld kB\n", peakKilobytes());
    // The same peak printed again in MiB (kB / 1024) in the form the bench script gathers.
    std::printf("@memory\tpeak resident memory of the calculation benchmark\t%.1f\t-\n", peakKilobytes() / 1024.0);
    return 0;
}
