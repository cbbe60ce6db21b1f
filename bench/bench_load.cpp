// Loading a repertory into the symptom tree: the window's own load beside the
// bare work underneath it (the SQLite scan and the decipherment of every
// remedy list, no widgets), for the real Kent repertory and a generated one of
// 250,000 symptoms: the first load of a fresh process, as a user meets it (also
// beside the raw cost plus this machine's first touch of as many fresh pages
// as the load wrote), and a load repeated in the same process; then the import
// of both through the window beside a bulk insert of the same rows in one
// transaction. Run by hand: bench_load [path/to/kent-de.csv]

#include "databases.h"
#include "importLine.h"
#include "remedyListKey.h"
#include "remedyListText.h"
#include "rpMessageBox.h"
#include "rpRepertoryVersion.h"
#include "rpZavuzeduvad.h"
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <sqlite3.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
const char* const s_query =
    "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, number, drugs, oid "
    "FROM T_Symptoms WHERE author=:0 and zavuzeduvad=:1 "
    "ORDER BY chapter, category, subCategory1, subCategory2, subCategory3, subCategory4";

// The searches' text queries, as the window runs them, with the key six times.
const char* const s_fullSearch =
    "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, oid, number, drugs "
    "FROM T_Symptoms WHERE author = :0 AND zavuzeduvad = :1 AND (chapter LIKE :2 OR category LIKE :3 OR "
    "subCategory1 LIKE :4 OR subCategory2 LIKE :5 OR subCategory3 LIKE :6 OR subCategory4 LIKE :7) ORDER BY number";
const char* const s_treeSearch =
    "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4 FROM T_Symptoms "
    "WHERE author = :0 AND zavuzeduvad = :1 AND (chapter LIKE :2 AND category is NULL OR category LIKE :3 AND "
    "subCategory1 IS NULL OR subCategory1 LIKE :4 AND subCategory2 IS NULL OR subCategory2 LIKE :5 AND "
    "subCategory3 IS NULL OR subCategory3 LIKE :6 AND subCategory4 IS NULL OR subCategory4 LIKE :7) ORDER BY number";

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
    // Freed memory goes back to the system first, so that the next figure
    // measures what its work needs, not what earlier work left in the heap.
    if (!qEnvironmentVariableIsSet("ZV_BENCH_NO_TRIM"))
        malloc_trim(0);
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
QList<Row> csvRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QList<Row> rows;
    while (!file.atEnd()) {
        const ImportLine line = parseImportLine(importLineText(file.readLine()));
        if (line.kind != ImportLine::Symptom)
            continue;
        Row row;
        row.number = line.number;
        for (int i = 0; i < 6; ++i)
            row.levels[i] = line.levels[i];
        row.drugs = line.drugs;
        row.author = line.author;
        row.title = line.title;
        rows.append(row);
    }
    return rows;
}

int fillFromCsv(const QString& path, QString* author, QString* title)
{
    const QList<Row> rows = csvRows(path);
    Writer writer;
    for (const Row& row : rows) {
        *author = row.author;
        *title = row.title;
        writer.write(row);
    }
    return writer.count();
}

// The remedy lists of a real repertory: how many remedies its lists hold (one
// entry a row) and the remedies' names.
struct RemedyListShape
{
    QList<int> sizes;
    QStringList names;
};

RemedyListShape remedyListShape(const QList<Row>& rows)
{
    RemedyListShape shape;
    QSet<QString> names;
    for (const Row& row : rows) {
        const QStringList remedies = row.drugs.split(QLatin1Char(','), Qt::SkipEmptyParts);
        shape.sizes.append(int(remedies.size()));
        for (const QString& remedy : remedies)
            names.insert(remedy.section(QLatin1String(" ("), 0, 0));
    }
    shape.names = names.values();
    std::sort(shape.names.begin(), shape.names.end());
    if (shape.sizes.isEmpty())
        qFatal("no remedy lists to take the shape of");
    return shape;
}

// A repertory of the same make as a real one: chapters, rubrics and sub-rubrics
// down to six levels, every rubric with its own row before its sub-rubrics;
// its remedy lists as long as the real repertory's (Kent: median 2, mean 9, up
// to 491 remedies), drawn from 2,200 remedies, the real names first.
QList<Row> generatedRows(int symptoms, const QString& author, const QString& title, const RemedyListShape& shape)
{
    QRandomGenerator random(250000);
    QStringList remedies = shape.names;
    for (int i = int(remedies.size()); i < 2200; ++i)
        remedies.append(QStringLiteral("Rem-%1.").arg(i));
    auto remedyList = [&] {
        QString list;
        const int count = shape.sizes.at(random.bounded(int(shape.sizes.size())));
        for (int i = 0; i < count; ++i) {
            if (i)
                list += QLatin1Char(',');
            list +=
                remedies.at(random.bounded(int(remedies.size()))) + QStringLiteral(" (%1)").arg(random.bounded(1, 4));
        }
        return list;
    };
    QList<Row> rows;
    rows.reserve(symptoms);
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
        rows.append(row);
    }
    return rows;
}

int fillGenerated(int symptoms, const QString& author, const QString& title, const RemedyListShape& shape)
{
    Writer writer;
    for (const Row& row : generatedRows(symptoms, author, title, shape))
        writer.write(row);
    return writer.count();
}

// One figure in the form the bench script gathers: name, value and the raw
// cost beside it (negative: none), both in milliseconds, and the target.
void figure(const char* name, double value, double raw, const char* target)
{
    std::printf("@figure\t%s\t%.1f\t%.1f\t%s\n", name, value, raw, target);
    std::fflush(stdout);
}

sqlite3* repertoryHandle()
{
    const QVariant handle = QSqlDatabase::database(zavuzeduvadConnectionName).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        qFatal("not an SQLite connection");
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Runs sql with the texts bound in order, straight on SQLite's interface, and
// reads every value of every row as text or bytes; deciphers the column
// drugsColumn when it is not negative. Returns the rows.
int rawQuery(const char* sql, const QStringList& values, int drugsColumn, const quint8* key)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(repertoryHandle(), sql, -1, &statement, nullptr) != SQLITE_OK)
        qFatal("prepare failed: %s", sqlite3_errmsg(repertoryHandle()));
    for (int i = 0; i < values.size(); ++i)
        sqlite3_bind_text16(statement, i + 1, values.at(i).utf16(), int(values.at(i).size() * 2), SQLITE_TRANSIENT);
    qsizetype sink = 0;
    int rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (c == drugsColumn) {
                const QByteArray stored(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                        sqlite3_column_bytes(statement, c));
                sink += key ? decryptRemedyList(stored, key).size() : stored.size();
            } else {
                sink += QString(static_cast<const QChar*>(sqlite3_column_text16(statement, c)),
                                sqlite3_column_bytes16(statement, c) / 2)
                            .size();
            }
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    if (sink < 0)
        std::puts("");
    return rows;
}

// The same query and decipherment the load does, straight on SQLite's
// interface, without building a tree; without decipher, the scan alone.
qint64 rawLoad(const QString& author, const QString& title, int* rows, bool decipher = true)
{
    QElapsedTimer timer;
    timer.start();
    QString keyAuthor, keyTitle;
    quint8 key[16] = {};
    updateRemedyListKey(author, title, keyAuthor, keyTitle, remedyKeyParameters(), key);
    *rows = rawQuery(s_query, {author, title}, 7, decipher ? key : nullptr);
    return timer.elapsed();
}

// The load's query through Qt SQL, a QVariant per value.
qint64 qtScan(const QString& author, const QString& title)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    query.setForwardOnly(true);
    query.prepare(QString::fromLatin1(s_query));
    query.bindValue(0, author);
    query.bindValue(1, title);
    if (!query.exec())
        qFatal("query failed: %s", qPrintable(query.lastError().text()));
    qsizetype sink = 0;
    while (query.next()) {
        for (int i = 0; i < 9; ++i)
            sink += i == 7 ? query.value(i).toByteArray().size() : query.value(i).toString().size();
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

void compare(rpZavuzeduvad& window, const QString& name, const QString& author, const QString& title,
             const char* figureName, const char* peakName)
{
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("_zavuzeduvad"));
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("_twSymptoms"));
    const int index = choice->findData(QString(author + QLatin1Char('|') + title));
    if (index < 0)
        qFatal("repertory %s not in the choice list", qPrintable(name));

    int rows = 0;
    qint64 raw = 0;
    qint64 load = 0;
    qint64 clear = 0;
    double rawPeak = 0;
    double loadPeak = 0;
    const int runs = 3;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clearing;
        clearing.start();
        choice->setCurrentIndex(0);
        const qint64 clearRun = clearing.elapsed();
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
        clear = run == 1 ? clearRun : run > 1 ? std::min(clear, clearRun) : 0;
    }
    const int nodes = countNodes(tree->invisibleRootItem());
    choice->setCurrentIndex(0);
    const qint64 scan = rawLoad(author, title, &rows, false);
    const qint64 qt = qtScan(author, title);
    std::printf("%-18s %7d rows %7d nodes  load %6lld ms  raw %6lld ms (scan alone %lld ms, through Qt SQL %lld ms)  "
                "ratio %5.2f  clearing the tree %lld ms  peak above start: load %6.1f MiB, raw %5.1f MiB\n",
                qPrintable(name), rows, nodes, static_cast<long long>(load), static_cast<long long>(raw),
                static_cast<long long>(scan), static_cast<long long>(qt), raw > 0 ? double(load) / double(raw) : 0.0,
                static_cast<long long>(clear), loadPeak, rawPeak);
    figure(figureName, double(load), double(raw), "-");
    if (peakName)
        std::printf("@memory\t%s\t%.1f\t<= 600 MB\n", peakName, loadPeak);
    std::fflush(stdout);
}

// The two searches for a common word in the loaded repertory, through the
// window's own slots, beside their queries run straight on SQLite.
void compareSearches(rpZavuzeduvad& window, const QString& author, const QString& title, const QString& key)
{
    auto* choice = window.findChild<QComboBox*>(QStringLiteral("_zavuzeduvad"));
    choice->setCurrentIndex(choice->findData(QString(author + QLatin1Char('|') + title)));
    auto* matches = window.findChild<QTreeWidget*>(QStringLiteral("_matches"));
    const QString pattern = QLatin1Char('%') + key + QLatin1Char('%');
    const QStringList values{author, title, pattern, pattern, pattern, pattern, pattern, pattern};
    quint8 cipherKey[16] = {};
    QString keyAuthor, keyTitle;
    updateRemedyListKey(author, title, keyAuthor, keyTitle, remedyKeyParameters(), cipherKey);

    qint64 full = -1, fullRaw = -1, first = -1, step = -1, treeRaw = -1;
    int hits = 0, ownHits = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        hits = rawQuery(s_fullSearch, values, 8, cipherKey);
        const qint64 fullRawRun = timer.restart();
        window.findChild<QLineEdit*>(QStringLiteral("_findKey2"))->setText(key);
        QMetaObject::invokeMethod(&window, "find");
        const qint64 fullRun = timer.restart();

        ownHits = rawQuery(s_treeSearch, values, -1, nullptr);
        const qint64 treeRawRun = timer.restart();
        // A new key: the first step runs the query; the next one only moves on.
        window.findChild<QLineEdit*>(QStringLiteral("_findKey"))->setText(key);
        timer.restart();
        QMetaObject::invokeMethod(&window, "findNext");
        const qint64 firstRun = timer.restart();
        QMetaObject::invokeMethod(&window, "findNext");
        const qint64 stepRun = timer.elapsed();
        auto keep = [run](qint64& best, qint64 value) { best = run == 0 ? value : std::min(best, value); };
        keep(full, fullRun);
        keep(fullRaw, fullRawRun);
        keep(first, firstRun);
        keep(step, stepRun);
        keep(treeRaw, treeRawRun);
        // The next run searches anew: another key in between.
        window.findChild<QLineEdit*>(QStringLiteral("_findKey"))->setText(QStringLiteral("zzz-nichts"));
        QMetaObject::invokeMethod(&window, "findNext");
    }
    std::printf("search \"%s\": full search %lld ms for %d hits (%d result nodes), raw %lld ms; tree search first step "
                "%lld ms, next step %lld ms for %d own-text hits, raw %lld ms\n",
                qPrintable(key), static_cast<long long>(full), hits, countNodes(matches->invisibleRootItem()),
                static_cast<long long>(fullRaw), static_cast<long long>(first), static_cast<long long>(step), ownHits,
                static_cast<long long>(treeRaw));
    figure("full search, common word, 250,000", double(full), double(fullRaw), "< 300 ms");
    figure("tree search, first step (runs the query), 250,000", double(first), double(treeRaw), "< 300 ms");
    figure("tree search, next step, 250,000", double(step), -1, "< 300 ms");
}

void writeCsv(const QList<Row>& rows, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray bytes;
    for (const Row& row : rows) {
        QString line = QString::number(row.number);
        for (const QString& level : row.levels)
            line += QLatin1Char('|') + level;
        line += QLatin1Char('|') + row.drugs + QLatin1Char('|') + row.author + QLatin1Char('|') + row.title +
                QLatin1Char('\n');
        bytes += line.toLatin1();
    }
    file.write(bytes);
}

void deleteAllSymptoms()
{
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    if (!query.exec(QStringLiteral("DELETE FROM T_Symptoms")))
        qFatal("delete failed: %s", qPrintable(query.lastError().text()));
}

// The rows, already in memory, inserted in one transaction: cipher, UUIDs and SQLite.
qint64 bulkInsert(const QList<Row>& rows)
{
    deleteAllSymptoms();
    QElapsedTimer timer;
    timer.start();
    {
        Writer writer;
        for (const Row& row : rows)
            writer.write(row);
    }
    return timer.elapsed();
}

// Runs action on the first modal widget that accepts takes.
void answerWhen(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, accepts, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && accepts(modal)) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// The window's import of the file, answered Yes: from the chosen file to the
// version dialog that follows the refresh. Returns the milliseconds and the rows.
qint64 windowImport(rpZavuzeduvad& window, const QString& path, int* rows)
{
    QElapsedTimer timer;
    qint64 elapsed = -1;
    answerWhen([](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
               [path, &timer](QWidget* modal) {
                   // The dialog opens at the file chosen last; selecting the
                   // new one replaces that choice.
                   static_cast<QFileDialog*>(modal)->selectFile(path);
                   timer.start();
                   static_cast<QDialog*>(modal)->accept();
               });
    answerWhen([](QWidget* modal) { return dynamic_cast<rpRepertoryVersion*>(modal) != nullptr; },
               [&timer, &elapsed](QWidget* modal) {
                   elapsed = timer.elapsed();
                   static_cast<QDialog*>(modal)->reject();
               });
    rpMessageBox::setNextAnswer(QMessageBox::Yes);
    window.findChild<QAction*>(QStringLiteral("_actionDataImport"))->trigger();
    QSqlQuery count(QSqlDatabase::database(zavuzeduvadConnectionName));
    count.exec(QStringLiteral("SELECT COUNT(*) FROM T_Symptoms"));
    *rows = count.next() ? count.value(0).toInt() : -1;
    return elapsed;
}

void compareImport(rpZavuzeduvad& window, const QString& name, const QList<Row>& rows, const QString& csv)
{
    qint64 bulk = -1;
    qint64 import = -1;
    int imported = 0;
    for (int run = 0; run < 2; ++run) {
        const qint64 bulkRun = bulkInsert(rows);
        deleteAllSymptoms();
        const qint64 importRun = windowImport(window, csv, &imported);
        if (imported != rows.size())
            qFatal("%s: imported %d of %d rows", qPrintable(name), imported, int(rows.size()));
        bulk = run == 0 ? bulkRun : std::min(bulk, bulkRun);
        import = run == 0 ? importRun : std::min(import, importRun);
    }
    std::printf("%-18s %7d rows  import %6lld ms  bulk insert in one transaction %6lld ms  ratio %5.2f\n",
                qPrintable(name), imported, static_cast<long long>(import), static_cast<long long>(bulk),
                bulk > 0 ? double(import) / double(bulk) : 0.0);
    if (rows.size() >= 250000)
        figure("import of 250,000 lines", double(import), double(bulk), "<= 2 x raw");
    std::fflush(stdout);
}
} // namespace

// Settles the program's directories on dataPath and opens both databases there.
bool openDataIn(const QString& dataPath)
{
    U3Environment environment;
    environment.appDataPath = dataPath;
    settleDirectories(environment);
    return openDatabases();
}

long minorFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What this machine charges for the first write of a fresh page, apart from
// any program: one byte written into each of pages pages of a new anonymous
// mapping. Returns the milliseconds.
double firstTouch(long pages)
{
    if (pages <= 0)
        return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t size = size_t(pages) * size_t(pageSize);
    void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        qFatal("cannot map %ld pages", pages);
    volatile char* bytes = static_cast<volatile char*>(region);
    QElapsedTimer timer;
    timer.start();
    for (long page = 0; page < pages; ++page)
        bytes[size_t(page) * size_t(pageSize)] = 1;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    munmap(region, size);
    return elapsed;
}

// The first load of a program just started: a process of its own opens the
// databases in dataPath and loads the repertory once (its heap still fresh).
// Its minor faults are the fresh pages the load wrote; the same number of
// pages touched right after gives the machine's share of the load's time, a
// share that differs by orders of magnitude between virtual machines and a
// desktop, so the load is also shown beside its raw cost plus that touch.
int firstLoad(const QString& dataPath, const QString& author, const QString& title, const char* figureName,
              const char* target, const char* touchFigureName)
{
    if (!openDataIn(dataPath))
        return 1;
    {
        rpZavuzeduvad window;
        auto* choice = window.findChild<QComboBox*>(QStringLiteral("_zavuzeduvad"));
        const int index = choice->findData(QString(author + QLatin1Char('|') + title));
        if (index < 0)
            qFatal("repertory not in the choice list");
        int rows = 0;
        // ZV_BENCH_LOAD_ONLY=1 leaves out the raw scan and the touch and ends
        // the process right after the load (for a profiler).
        const bool only = qEnvironmentVariableIntValue("ZV_BENCH_LOAD_ONLY") == 1;
        const qint64 raw = only ? 0 : rawLoad(author, title, &rows);
        const long faultsBefore = minorFaults();
        QElapsedTimer timer;
        timer.start();
        choice->setCurrentIndex(index);
        const qint64 load = timer.elapsed();
        const long pages = minorFaults() - faultsBefore;
        const double touch = only ? 0 : firstTouch(pages);
        const double mib = double(pages) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        if (only) {
            std::printf("first load of %s: load %lld ms  %ld fresh pages (%.1f MiB)\n", qPrintable(title),
                        static_cast<long long>(load), pages, mib);
        } else {
            std::printf("first load of %s: %d rows  load %lld ms  raw %lld ms  %ld fresh pages (%.1f MiB)  first "
                        "touch of as many %.1f ms (%.1f µs a page)  ratio to raw + touch %.2f\n",
                        qPrintable(title), rows, static_cast<long long>(load), static_cast<long long>(raw), pages, mib,
                        touch, pages > 0 ? touch * 1000.0 / double(pages) : 0.0, double(load) / (double(raw) + touch));
        }
        figure(figureName, double(load), double(raw), target);
        if (only)
            _exit(0);
        figure(touchFigureName, double(load), double(raw) + touch, "<= 1.5 x");
        std::printf("@pages\t%s\t%ld\t%.1f\t%.1f\n", touchFigureName, pages, mib, touch);
        std::fflush(stdout);
    }
    closeDatabases();
    return 0;
}

// The searches of a program just started: a process of its own opens the
// databases in dataPath, loads the generated repertory and searches it, on
// the heap as a practitioner's session leaves it.
int searches(const QString& dataPath)
{
    if (!openDataIn(dataPath))
        return 1;
    // The tree search's "no hits" between the runs is answered in advance.
    rpMessageBox::setRecording(true);
    {
        rpZavuzeduvad window;
        // A word in about one symptom of eleven, as a common word of a real repertory is.
        compareSearches(window, QStringLiteral("Generator"), QStringLiteral("Synthetisches Repertorium"),
                        QStringLiteral("Stufe 6"));
    }
    closeDatabases();
    return 0;
}

void searchesInFreshProcess(const QString& dataPath)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--searches"), dataPath});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        qFatal("the searches in a fresh process failed");
}

void firstLoadInFreshProcess(const QString& dataPath, const QString& author, const QString& title,
                             const char* figureName, const char* target, const char* touchFigureName)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--first-load"), dataPath, author, title, QString::fromLatin1(figureName),
                 QString::fromLatin1(target), QString::fromLatin1(touchFigureName)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        qFatal("the first load in a fresh process failed");
}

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
    if (argc == 8 && qstrcmp(argv[1], "--first-load") == 0)
        return firstLoad(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]), argv[5], argv[6], argv[7]);
    if (argc == 3 && qstrcmp(argv[1], "--searches") == 0)
        return searches(QString::fromLocal8Bit(argv[2]));
    // ZV_BENCH_DATA_DIR=dir fills dir (new or empty) instead of a temporary directory and
    // leaves it, so that a first load can be run again on its own (for a
    // profiler): bench_load --first-load dir author title name target touch-name, or
    // the searches: bench_load --searches dir.
    QTemporaryDir temporaryDir;
    const QString dataPath = qEnvironmentVariableIsEmpty("ZV_BENCH_DATA_DIR")
                                 ? temporaryDir.path()
                                 : qEnvironmentVariable("ZV_BENCH_DATA_DIR");
    QDir().mkpath(dataPath);
    const QDir dataDir(dataPath);
    if (!openDataIn(dataPath))
        return 1;
    // The import's overwrite question is answered in advance.
    rpMessageBox::setRecording(true);

    const QString csv =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZV_SHARED_DATA_DIR "/kent-de/kent-de.csv");
    const QString genAuthor = QStringLiteral("Generator");
    const QString genTitle = QStringLiteral("Synthetisches Repertorium");
    // ZV_BENCH_IMPORT_ONLY=1 times the import alone.
    const bool importOnly = qEnvironmentVariableIntValue("ZV_BENCH_IMPORT_ONLY") == 1;
    QElapsedTimer timer;
    timer.start();
    const RemedyListShape shape = remedyListShape(csvRows(csv));
    QString kentAuthor, kentTitle;
    if (!importOnly) {
        const int kentRows = fillFromCsv(csv, &kentAuthor, &kentTitle);
        std::printf("filled %d rows from %s in %lld ms\n", kentRows, qPrintable(csv),
                    static_cast<long long>(timer.restart()));
        const int genRows = fillGenerated(250000, genAuthor, genTitle, shape);
        std::printf("generated %d rows in %lld ms\n", genRows, static_cast<long long>(timer.restart()));
        std::fflush(stdout);
    }

    {
        rpZavuzeduvad window;
        if (!importOnly) {
            // The load a user waits for: the window loads the last repertory at start.
            firstLoadInFreshProcess(dataPath, kentAuthor, kentTitle,
                                    "Kent load (68,738 symptoms), first load of a fresh process", "<= 2 x raw",
                                    "Kent load, first load beside raw + first touch");
            firstLoadInFreshProcess(dataPath, genAuthor, genTitle,
                                    "load of 250,000 symptoms, first load of a fresh process", "< 1000 ms, <= 2 x raw",
                                    "load of 250,000 symptoms, first load beside raw + first touch");
            compare(window, QStringLiteral("kent-de"), kentAuthor, kentTitle, "Kent load, repeated in the same process",
                    nullptr);
            compare(window, QStringLiteral("generated 250000"), genAuthor, genTitle,
                    "load of 250,000 symptoms, repeated in the same process",
                    "peak memory above start, 250,000 loaded");
            std::fflush(stdout);
            searchesInFreshProcess(dataPath);
        }

        // The import, last: it replaces every row.
        const QString generatedCsv = dataDir.filePath(QStringLiteral("generated.csv"));
        const QList<Row> generated = generatedRows(250000, genAuthor, genTitle, shape);
        writeCsv(generated, generatedCsv);
        const QString kentCsv = dataDir.filePath(QStringLiteral("kent-de.csv"));
        QFile::copy(csv, kentCsv);
        compareImport(window, QStringLiteral("import kent-de"), csvRows(kentCsv), kentCsv);
        compareImport(window, QStringLiteral("import 250000"), generated, generatedCsv);
    }
    resetPeak();
    std::printf("peak resident memory of the run: %.1f MiB\n", s_runPeak);
    std::printf("@memory\tpeak resident memory of the whole load benchmark\t%.1f\t-\n", s_runPeak);
    closeDatabases();
    return 0;
}
