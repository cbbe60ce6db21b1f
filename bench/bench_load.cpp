// Loading a repertory into the symptom tree: the window's own load beside the
// bare work underneath it (the SQLite scan and the decipherment of every
// remedy list, no widgets), for the real Kent repertory and a generated one of
// 250,000 symptoms; then the import of both through the window beside a bulk
// insert of the same rows in one transaction. Run by hand: bench_load [path/to/kent-de.csv]

#include "databases.h"
#include "importLine.h"
#include "remedyListKey.h"
#include "remedyListText.h"
#include "rpMessageBox.h"
#include "rpRepertoryVersion.h"
#include "rpZavuzeduvad.h"
#include "startup.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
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
#include <functional>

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

// A repertory of the same make as a real one: chapters, rubrics and sub-rubrics
// down to six levels, every rubric with its own row before its sub-rubrics.
QList<Row> generatedRows(int symptoms, const QString& author, const QString& title)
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

int fillGenerated(int symptoms, const QString& author, const QString& title)
{
    Writer writer;
    for (const Row& row : generatedRows(symptoms, author, title))
        writer.write(row);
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
                   if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                       edit->setText(path);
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
    QTemporaryDir dataDir;
    U3Environment environment;
    environment.appDataPath = dataDir.path();
    settleDirectories(environment);
    if (!openDatabases())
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
    QString kentAuthor, kentTitle;
    if (!importOnly) {
        const int kentRows = fillFromCsv(csv, &kentAuthor, &kentTitle);
        std::printf("filled %d rows from %s in %lld ms\n", kentRows, qPrintable(csv),
                    static_cast<long long>(timer.restart()));
        const int genRows = fillGenerated(250000, genAuthor, genTitle);
        std::printf("generated %d rows in %lld ms\n", genRows, static_cast<long long>(timer.restart()));
        std::fflush(stdout);
    }

    {
        rpZavuzeduvad window;
        if (!importOnly) {
            compare(window, QStringLiteral("kent-de"), kentAuthor, kentTitle);
            compare(window, QStringLiteral("generated 250000"), genAuthor, genTitle);
        }

        // The import, last: it replaces every row.
        const QString generatedCsv = dataDir.filePath(QStringLiteral("generated.csv"));
        const QList<Row> generated = generatedRows(250000, genAuthor, genTitle);
        writeCsv(generated, generatedCsv);
        const QString kentCsv = dataDir.filePath(QStringLiteral("kent-de.csv"));
        QFile::copy(csv, kentCsv);
        compareImport(window, QStringLiteral("import kent-de"), csvRows(kentCsv), kentCsv);
        compareImport(window, QStringLiteral("import 250000"), generated, generatedCsv);
    }
    resetPeak();
    std::printf("peak resident memory of the run: %.1f MiB\n", s_runPeak);
    closeDatabases();
    return 0;
}
