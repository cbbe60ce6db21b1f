// Loading a repertory into the symptom tree: the window's own load beside the
// bare work underneath it (the SQLite scan and the decipherment of every
// remedy list, no widgets), for the real Kent repertory and a generated one of
// 250,000 symptoms. Run by hand: bench_load [path/to/kent-de.csv]

#include "databases.h"
#include "remedyListKey.h"
#include "remedyListText.h"
#include "rpZavuzeduvad.h"
#include "startup.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace
{
const char* const s_query =
    "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, number, drugs, oid "
    "FROM T_Symptoms WHERE author=:0 and zavuzeduvad=:1 "
    "ORDER BY chapter, category, subCategory1, subCategory2, subCategory3, subCategory4";

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double s_runPeak = 0;

void resetPeak()
{
    s_runPeak = std::max(s_runPeak, peakMiB());
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Row
{
    int number = 0;
    QString levels[6];
    QString drugs;
    QString author;
    QString title;
};

class Writer
{
public:
    Writer() : m_query(QSqlDatabase::database(zavuzeduvadConnectionName))
    {
        QSqlDatabase::database(zavuzeduvadConnectionName).transaction();
        m_query.prepare(QStringLiteral(
            "INSERT INTO T_Symptoms (oid, number, chapter, category, subCategory1, subCategory2, subCategory3, "
            "subCategory4, author, zavuzeduvad, drugs) VALUES (:0, :1, :2, :3, :4, :5, :6, :7, :8, :9, :10)"));
    }
    ~Writer() { QSqlDatabase::database(zavuzeduvadConnectionName).commit(); }

    void write(const Row& row)
    {
        updateRemedyListKey(row.author, row.title, m_keyAuthor, m_keyTitle, m_parameters, m_key);
        m_query.bindValue(0, QUuid::createUuid().toString());
        m_query.bindValue(1, row.number);
        for (int i = 0; i < 6; ++i)
            m_query.bindValue(2 + i, row.levels[i].isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                             : QVariant(row.levels[i]));
        m_query.bindValue(8, row.author);
        m_query.bindValue(9, row.title);
        m_query.bindValue(10, encryptRemedyList(row.drugs, m_key));
        if (!m_query.exec())
            qFatal("insert failed: %s", qPrintable(m_query.lastError().text()));
        ++m_count;
    }
    int count() const { return m_count; }

private:
    QSqlQuery m_query;
    RemedyKeyParameters m_parameters = remedyKeyParameters();
    QString m_keyAuthor;
    QString m_keyTitle;
    quint8 m_key[16] = {};
    int m_count = 0;
};

// The import file's form: number|six levels|remedy list|author|title, ISO 8859-1.
int fillFromCsv(const QString& path, QString* author, QString* title)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    Writer writer;
    while (!file.atEnd()) {
        const QStringList fields = QString::fromLatin1(file.readLine()).split(QLatin1Char('|'));
        if (fields.size() < 10 || fields.at(0).trimmed().startsWith(QLatin1Char('#')))
            continue;
        Row row;
        row.number = fields.at(0).trimmed().toInt();
        for (int i = 0; i < 6; ++i)
            row.levels[i] = fields.at(1 + i).trimmed();
        row.drugs = fields.at(7).trimmed();
        row.author = fields.at(8).trimmed();
        row.title = fields.at(9).trimmed();
        *author = row.author;
        *title = row.title;
        writer.write(row);
    }
    return writer.count();
}

// A repertory of the same make as a real one: chapters, rubrics and sub-rubrics
// down to six levels, every rubric with its own row before its sub-rubrics.
int fillGenerated(int symptoms, const QString& author, const QString& title)
{
    QRandomGenerator random(250000);
    static const char* const remedies[] = {"Acon.", "Bell.",  "Bry.",   "Calc.",   "Carb-v.", "Caust.",
                                           "Cham.", "Chin.",  "Ign.",   "Kali-c.", "Lach.",   "Lyc.",
                                           "Merc.", "Nat-m.", "Nux-v.", "Phos.",   "Puls.",   "Rhus-t.",
                                           "Sep.",  "Sil.",   "Sulph.", "Thuj.",   "Verat.",  "Zinc."};
    auto remedyList = [&] {
        QString list;
        const int count = random.bounded(3, 60);
        for (int i = 0; i < count; ++i) {
            if (i)
                list += QLatin1Char(',');
            list += QLatin1String(remedies[random.bounded(int(std::size(remedies)))]) +
                    QString::number(i / int(std::size(remedies))) + QStringLiteral(" (%1)").arg(random.bounded(1, 4));
        }
        return list;
    };
    Writer writer;
    QString path[6];
    int depth = 0;
    for (int number = 1; number <= symptoms; ++number) {
        // Go one level deeper, stay, or climb back, as a repertory's rubrics do.
        const int step = random.bounded(10);
        if (depth == 0 || (step < 4 && depth < 6))
            ++depth;
        else if (step >= 7)
            depth = std::max(1, depth - random.bounded(1, depth + 1));
        path[depth - 1] = depth == 1 ? QStringLiteral("Kapitel %1").arg(number)
                                     : QStringLiteral("Rubrik %1 Stufe %2").arg(random.bounded(100000)).arg(depth);
        Row row;
        row.number = number;
        for (int i = 0; i < depth; ++i)
            row.levels[i] = path[i];
        row.drugs = remedyList();
        row.author = author;
        row.title = title;
        writer.write(row);
    }
    return writer.count();
}

// The same query and decipherment the load does, without building a tree;
// without decipher, the scan alone.
qint64 rawLoad(const QString& author, const QString& title, int* rows, bool decipher = true)
{
    QElapsedTimer timer;
    timer.start();
    QString keyAuthor, keyTitle;
    quint8 key[16] = {};
    updateRemedyListKey(author, title, keyAuthor, keyTitle, remedyKeyParameters(), key);
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(s_query));
    query.bindValue(0, author);
    query.bindValue(1, title);
    if (!query.exec())
        qFatal("query failed: %s", qPrintable(query.lastError().text()));
    qsizetype sink = 0;
    *rows = 0;
    while (query.next()) {
        for (int i = 0; i < 7; ++i)
            sink += query.value(i).toString().size();
        const QByteArray stored = query.value(7).toByteArray();
        sink += decipher ? decryptRemedyList(stored, key).size() : stored.size();
        sink += query.value(8).toString().size();
        ++*rows;
    }
    if (sink < 0)
        std::puts("");
    return timer.elapsed();
}

int countNodes(QTreeWidgetItem* node)
{
    int count = node->childCount();
    for (int i = 0; i < node->childCount(); ++i)
        count += countNodes(node->child(i));
    return count;
}

void compare(rpZavuzeduvad& window, const QString& name, const QString& author, const QString& title)
{
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("_zavuzeduvad"));
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("_twSymptoms"));
    const int index = choice->findData(QString(author + QLatin1Char('|') + title));
    if (index < 0)
        qFatal("repertory %s not in the choice list", qPrintable(name));

    int rows = 0;
    qint64 raw = 0;
    qint64 load = 0;
    double rawPeak = 0;
    double loadPeak = 0;
    const int runs = 3;
    for (int run = 0; run < runs; ++run) {
        choice->setCurrentIndex(0);
        resetPeak();
        const double before = peakMiB();
        const qint64 rawRun = rawLoad(author, title, &rows);
        rawPeak = std::max(rawPeak, peakMiB() - before);

        resetPeak();
        const double beforeLoad = peakMiB();
        QElapsedTimer timer;
        timer.start();
        choice->setCurrentIndex(index);
        const qint64 loadRun = timer.elapsed();
        loadPeak = std::max(loadPeak, peakMiB() - beforeLoad);
        raw = run == 0 ? rawRun : std::min(raw, rawRun);
        load = run == 0 ? loadRun : std::min(load, loadRun);
    }
    const int nodes = countNodes(tree->invisibleRootItem());
    choice->setCurrentIndex(0);
    const qint64 scan = rawLoad(author, title, &rows, false);
    std::printf("%-18s %7d rows %7d nodes  load %6lld ms  raw %6lld ms (scan alone %6lld ms)  ratio %5.2f  "
                "peak above start: load %6.1f MiB, raw %5.1f MiB\n",
                qPrintable(name), rows, nodes, static_cast<long long>(load), static_cast<long long>(raw),
                static_cast<long long>(scan), raw > 0 ? double(load) / double(raw) : 0.0, loadPeak, rawPeak);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Brelvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavuzeduvad"));
    QApplication app(argc, argv);

    // Never the user's settings or data: everything lives in temporary directories.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // ZV_BENCH_DATA_DIR keeps the filled database between runs (for profiling);
    // without it everything is built afresh in a temporary directory.
    QTemporaryDir dataDir;
    const QString keptDir = qEnvironmentVariable("ZV_BENCH_DATA_DIR");
    U3Environment environment;
    environment.appDataPath = keptDir.isEmpty() ? dataDir.path() : keptDir;
    const bool filled = !keptDir.isEmpty() && QFile::exists(keptDir + QStringLiteral("/zavuzeduvad.db"));
    settleDirectories(environment);
    if (!openDatabases())
        return 1;

    const QString csv =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZV_SHARED_DATA_DIR "/kent-de/kent-de.csv");
    QElapsedTimer timer;
    timer.start();
    QString kentAuthor, kentTitle;
    const QString genAuthor = QStringLiteral("Generator");
    const QString genTitle = QStringLiteral("Synthetisches Repertorium");
    if (filled) {
        QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
        query.exec(QStringLiteral("SELECT author, zavuzeduvad FROM T_Symptoms WHERE author <> 'Generator' LIMIT 1"));
        if (query.next()) {
            kentAuthor = query.value(0).toString();
            kentTitle = query.value(1).toString();
        }
        std::printf("reusing the filled database in %s\n", qPrintable(keptDir));
    } else {
        const int kentRows = fillFromCsv(csv, &kentAuthor, &kentTitle);
        std::printf("filled %d rows from %s in %lld ms\n", kentRows, qPrintable(csv),
                    static_cast<long long>(timer.restart()));
        const int genRows = fillGenerated(250000, genAuthor, genTitle);
        std::printf("generated %d rows in %lld ms\n", genRows, static_cast<long long>(timer.restart()));
    }
    std::fflush(stdout);

    {
        rpZavuzeduvad window;
        compare(window, QStringLiteral("kent-de"), kentAuthor, kentTitle);
        compare(window, QStringLiteral("generated 250000"), genAuthor, genTitle);
    }
    resetPeak();
    std::printf("peak resident memory of the run: %.1f MiB\n", s_runPeak);
    closeDatabases();
    return 0;
}
