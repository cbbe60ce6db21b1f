// Writes cut short by SIGKILL, with real processes: this program started again
// as a writer ("--write <what> <data directory> <start or file>") saves through
// the program's own code and reports every save that returned, or imports a
// file through the repertory window and reports how far it has read; the test
// kills it while it writes, then checks both database files.
#include "databases.h"
#include "rpCalculation.h"
#include "rpCalculationItem.h"
#include "rpCalculationList.h"
#include "rpMessageBox.h"
#include "rpPatient.h"
#include "rpRepertoryVersion.h"
#include "rpZavuzeduvad.h"
#include "startup.h"
#include "testSupport.h"
#include "userDatabaseBackup.h"
#include "userDatabaseFiles.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
const QString checkConnection = QStringLiteral("check");

// The image of a calculation titled with its number and holding that many
// symptoms, so that a row torn in the middle could not read back whole.
QByteArray numberedCalculation(int number)
{
    rpCalculation table;
    table.setHeaderLabels({QStringLiteral("Symptom")});
    table.setTitle(QString::number(number));
    for (int i = 0; i <= number % 20; ++i)
        new rpCalculationItem(table.invisibleRootItem(), QStringLiteral("Symptom %1").arg(i),
                              QStringLiteral("Acon. (%1),Bell. (2)").arg(i % 10), QStringLiteral("{%1}").arg(i));
    table.updateCalculation();
    return table.toByteArray();
}

void reportSaved(int number)
{
    std::printf("saved %d\n", number);
    std::fflush(stdout);
}

// Rows of an import file, each telling its number.
QByteArray importFile(int rows, const QByteArray& author, const QByteArray& title)
{
    QByteArray bytes;
    for (int i = 1; i <= rows; ++i)
        bytes += QStringLiteral("%1|Kapitel %2|Symptom %1|||||Acon (%3),Bell (1)|%4|%5\n")
                     .arg(i)
                     .arg(i / 100)
                     .arg(i % 10)
                     .arg(QString::fromLatin1(author), QString::fromLatin1(title))
                     .toLatin1();
    return bytes;
}

// The writer: saves, numbering from start, until it is killed; or imports
// the file named by start through the repertory window.
int write(const QString& what, const QString& dataPath, const QString& startOrFile)
{
    const int start = startOrFile.toInt();
    U3Environment environment;
    environment.appDataPath = dataPath;
    settleDirectories(environment);
    if (!openDatabases())
        return 2;
    std::printf("open\n");
    std::fflush(stdout);
    if (what == QLatin1String("records")) {
        QTreeWidget list;
        for (int i = start;; ++i) {
            auto patient = new rpPatient(&list);
            patient->setValue(QStringLiteral("name"), QStringLiteral("P%1").arg(i));
            patient->setValue(QStringLiteral("remarks"), QString(i % 50 * 100, QLatin1Char('x')));
            if (!patient->save())
                return 3;
            reportSaved(i);
        }
    }
    if (what == QLatin1String("append") || what == QLatin1String("overwrite")) {
        initTestEnvironment();
        rpZavuzeduvad window;
        answerNextModalWhere([](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
                             chooseFile(startOrFile));
        answerNextModalWhere([](QWidget* modal) { return dynamic_cast<rpRepertoryVersion*>(modal) != nullptr; },
                             [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }, 600000);
        rpMessageBox::setNextAnswer(what == QLatin1String("append") ? QMessageBox::No : QMessageBox::Yes);
        // How far the import has read: every line before the one shown was written.
        QTimer reporter;
        int reported = -1;
        QObject::connect(&reporter, &QTimer::timeout, [&window, &reported] {
            const auto* progress = window.findChild<QProgressDialog*>();
            if (progress && progress->value() > reported) {
                reported = progress->value();
                std::printf("read %d\n", reported);
                std::fflush(stdout);
            }
        });
        reporter.start(1);
        window.findChild<QAction*>(QStringLiteral("_actionDataImport"))->trigger();
        std::printf("imported %d\n", int(rpMessageBox::count()));
        std::fflush(stdout);
        return 0;
    }
    if (what == QLatin1String("open"))
        return 0; // an older file has been converted on the way
    if (what == QLatin1String("restore")) {
        // As the patient window does it: the connection closed around the restore.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection));
        const QString databaseFile = db.databaseName();
        db.close();
        std::printf("restoring\n");
        std::fflush(stdout);
        const bool restored = restoreBackupFile(startOrFile, databaseFile);
        std::printf(restored ? "restored\n" : "refused\n");
        std::fflush(stdout);
        return restored ? 0 : 4;
    }
    if (what == QLatin1String("calculations")) {
        rpCalculationList list;
        list.setPatientOid(QStringLiteral("{patient}"));
        for (int i = start;; ++i) {
            list.saveCalculation(numberedCalculation(i));
            reportSaved(i);
        }
    }
    return 1;
}

// Opens a database file on its own connection; integrity_check's answer.
QString integrity(const QString& path)
{
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkConnection);
        db.setDatabaseName(path);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
            answer = query.value(0).toString();
        else
            answer = query.lastError().text();
    }
    QSqlDatabase::removeDatabase(checkConnection);
    return answer;
}

// Every file of the folder, hidden ones included.
QStringList folderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A start of the program's databases in folder, run to the end.
bool startIn(const QString& folder)
{
    U3Environment environment;
    environment.appDataPath = folder;
    settleDirectories(environment);
    const bool opened = openDatabases();
    closeDatabases();
    return opened;
}

QList<QVariantList> rows(const QString& path, const QString& statement)
{
    QList<QVariantList> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkConnection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement)) {
                while (query.next()) {
                    QVariantList values;
                    for (int i = 0; i < query.record().count(); ++i)
                        values << query.value(i);
                    result << values;
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(checkConnection);
    return result;
}
} // namespace

class tst_interruptedWrites : public QObject
{
    Q_OBJECT

    // The temporary folder of the writers: one that is killed leaves there
    // what it made (its settings folder), and this one goes with the test.
    QTemporaryDir m_writersTemporary;

    // Starts this program as the writer, offscreen, its errors passed on.
    void startWriter(QProcess& writer, const QString& what, const QString& dataPath, const QString& argument)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), m_writersTemporary.path());
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write"), what, dataPath, argument});
    }

    // Starts the writer numbering from start, lets it report `saves` saves,
    // kills it with SIGKILL while it writes; returns the last number reported
    // (start - 1 for none).
    int killWriter(const QString& what, const QString& dataPath, int start, int saves)
    {
        QProcess writer;
        startWriter(writer, what, dataPath, QString::number(start));
        if (!writer.waitForStarted(10000))
            return -2;
        int last = start - 1;
        QByteArray pending;
        while (last + 1 - start < saves && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(100);
            pending += writer.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("saved "))
                    last = line.mid(6).toInt();
            }
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(10000);
        // Reports still in the pipe are saves that returned too.
        pending += writer.readAllStandardOutput();
        for (const QByteArray& line : pending.split('\n'))
            if (line.startsWith("saved "))
                last = line.mid(6).toInt();
        return last;
    }

private Q_SLOTS:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(m_writersTemporary.isValid());
    }

    void killedWhileWriting_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("records") << "records";
        QTest::newRow("calculations") << "calculations";
    }

    // Ten kills at different points, each after a few more saves, into the
    // same files: both files are sound, and the saved rows are exactly the
    // first ones written: every save that returned, at most the one under way
    // besides, and no row torn or lost.
    void killedWhileWriting()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString user = dir.path() + QStringLiteral("/user.db");
        const QString repertory = dir.path() + QStringLiteral("/zavuzeduvad.db");
        int start = 0;
        int unnamed = 0;
        for (int round = 0; round < 10; ++round) {
            const int last = killWriter(what, dir.path(), start, 3 + round * 7);
            QVERIFY2(last >= start - 1, "the writer did not start");
            QCOMPARE(integrity(user), QStringLiteral("ok"));
            QCOMPARE(integrity(repertory), QStringLiteral("ok"));

            QSet<int> numbers;
            unnamed = 0;
            if (what == QLatin1String("records")) {
                for (const QVariantList& values : rows(user, QStringLiteral("SELECT name, remarks FROM T_Patients"))) {
                    const QString name = values.at(0).toString();
                    if (name == QLatin1String("neuer Patient")) {
                        ++unnamed; // made (written at once), killed before its save
                        continue;
                    }
                    QVERIFY2(name.startsWith('P'), qPrintable(name));
                    const int number = name.mid(1).toInt();
                    QCOMPARE(values.at(1).toString().size(), number % 50 * 100);
                    numbers.insert(number);
                }
            } else {
                for (const QVariantList& values : rows(user, QStringLiteral("SELECT data FROM T_Calculations"))) {
                    rpCalculation table;
                    QDataStream in(values.at(0).toByteArray());
                    in >> table;
                    QCOMPARE(in.status(), QDataStream::Ok);
                    const int number = table.title().toInt();
                    QCOMPARE(table.topLevelItemCount(), 3 + number % 20);
                    numbers.insert(number);
                }
            }
            const int count = int(numbers.size());
            QVERIFY2(count == last + 1 || count == last + 2,
                     qPrintable(QStringLiteral("%1 rows after save %2").arg(count).arg(last)));
            for (int number = 0; number < count; ++number)
                QVERIFY2(numbers.contains(number), qPrintable(QStringLiteral("save %1 lost").arg(number)));
            QVERIFY(unnamed <= round + 1);
            start = count;
        }
    }

    // Restores killed at moments spread over the whole restore, each into a
    // copy of the same data folder, then a start of the program: the user
    // database is the earlier one or the restored one, whole, and nothing of
    // the restore is left in the folder.
    void killedWhileRestoring()
    {
        QTemporaryDir files;
        QTemporaryDir before;
        const QString backup = files.filePath(QStringLiteral("backup.db"));
        const QString user = QStringLiteral("/user.db");
        const QString repertory = QStringLiteral("/zavuzeduvad.db");
        const int restoredRows = 40000;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkConnection);
            db.setDatabaseName(backup);
            QVERIFY(db.open());
            for (const QString& statement : userSchemaStatements())
                QVERIFY(QSqlQuery(db).exec(statement));
            QVERIFY(db.transaction());
            QSqlQuery insert(db);
            QVERIFY(insert.prepare(QStringLiteral("INSERT INTO T_Patients (oid, name, remarks) VALUES (:0, :1, :2)")));
            for (int i = 0; i < restoredRows; ++i) {
                insert.bindValue(0, QStringLiteral("{n%1}").arg(i));
                insert.bindValue(1, QStringLiteral("Neu %1").arg(i));
                insert.bindValue(2, QString(400, QLatin1Char('r')));
                QVERIFY(insert.exec());
            }
            QVERIFY(db.commit());
        }
        QSqlDatabase::removeDatabase(checkConnection);
        userDatabaseFiles::write(before.path() + user, {QStringLiteral("Alt 1"), QStringLiteral("Alt 2")});

        // Runs the restore in a copy of the folder, killed `delay` µs after it
        // began (never for a negative delay); the time the restore took, or -1.
        auto restoreInCopy = [&](const QString& folder, qint64 delay) -> qint64 {
            if (!QFile::copy(before.path() + user, folder + user))
                return -2;
            QProcess writer;
            startWriter(writer, QStringLiteral("restore"), folder, backup);
            if (!writer.waitForStarted(10000))
                return -2;
            QByteArray out;
            while (!out.contains("restoring\n") && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(100);
                out += writer.readAllStandardOutput();
            }
            QElapsedTimer clock;
            clock.start();
            if (delay >= 0) {
                QThread::usleep(delay);
                ::kill(pid_t(writer.processId()), SIGKILL);
            }
            writer.waitForFinished(60000);
            out += writer.readAllStandardOutput();
            return out.contains("restored\n") ? clock.nsecsElapsed() / 1000 : -1;
        };
        QTemporaryDir whole;
        const qint64 duration = restoreInCopy(whole.path(), -1);
        QVERIFY2(duration > 0, "the restore did not succeed");

        int leftBehind = 0;
        int earlier = 0;
        for (int step = 0; step <= 12; ++step) {
            QTemporaryDir dir;
            restoreInCopy(dir.path(), duration * step / 10);
            const QStringList present = folderFiles(dir.path());
            if (present.size() > 2)
                ++leftBehind;

            // The next start.
            QVERIFY(startIn(dir.path()));
            QCOMPARE(folderFiles(dir.path()),
                     QStringList({QStringLiteral("user.db"), QStringLiteral("zavuzeduvad.db")}));
            QCOMPARE(integrity(dir.path() + user), QStringLiteral("ok"));
            const QList<QVariantList> counts =
                rows(dir.path() + user, QStringLiteral("SELECT count(*), sum(name LIKE 'Alt %'), "
                                                       "sum(name LIKE 'Neu %' AND length(remarks) = 400) "
                                                       "FROM T_Patients"));
            QCOMPARE(counts.size(), 1);
            const QVariantList values = counts.first();
            const bool isEarlier = values.at(0).toInt() == 2 && values.at(1).toInt() == 2;
            const bool isRestored = values.at(0).toInt() == restoredRows && values.at(2).toInt() == restoredRows;
            QVERIFY2(
                isEarlier || isRestored,
                qPrintable(
                    QStringLiteral("killed after %1 µs: %2 rows").arg(duration * step / 10).arg(values.at(0).toInt())));
            earlier += isEarlier;
        }
        qInfo("restore of %lld µs: %d kills left files of the restore, %d the earlier data", duration, leftBehind,
              earlier);
        // Kills landed while the restore had files of its own in the folder.
        QVERIFY(leftBehind > 0);
    }

    // Starts of the program killed at moments spread over the conversion of an
    // older repertory file, each on a copy of the same file, then a start that
    // runs to the end: the kill leaves the old file whole or the converted one,
    // and after the start the file is converted, with every row and no free
    // pages, and nothing of the conversion is left in the folder.
    void killedWhileConverting()
    {
        QTemporaryDir before;
        const QString repertory = QStringLiteral("/zavuzeduvad.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkConnection);
            db.setDatabaseName(before.path() + repertory);
            QVERIFY(db.open());
            QSqlQuery query(db);
            for (const char* statement :
                 {"CREATE TABLE T_Symptoms (oid STRING, number INTEGER, chapter STRING, category STRING, "
                  "subCategory1 STRING, subCategory2 STRING, subCategory3 STRING, subCategory4 STRING, author STRING, "
                  "zavuzeduvad STRING, drugs BLOB, UNIQUE (oid))",
                  "CREATE TABLE T_Configuration (key STRING, data STRING, UNIQUE (key))",
                  "CREATE INDEX T_Symptoms_tree ON T_Symptoms (author, zavuzeduvad, chapter, category, "
                  "subCategory1, subCategory2, subCategory3, subCategory4)",
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                  "INSERT INTO T_Symptoms SELECT '{' || i || '}', i, 'Kapitel ' || (i / 1000), 'Rubrik ' || (i / 10), "
                  "'Symptom ' || i, CASE WHEN i % 7 = 0 THEN '0' || i END, NULL, NULL, 'Kent', 'Rep', "
                  "randomblob(120) FROM n",
                  "INSERT INTO T_Configuration VALUES ('RepertoryVersion', '2.1')"})
                QVERIFY2(query.exec(QString::fromLatin1(statement)), statement);
        }
        QSqlDatabase::removeDatabase(checkConnection);
        const QString digest =
            QStringLiteral("SELECT count(*), sum(number), sum(length(chapter || category || subCategory1)), "
                           "sum(subCategory2 IS NOT NULL), sum(length(drugs)), max(rowid) FROM T_Symptoms NOT INDEXED");
        const QString declarations =
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'T_%' AND sql LIKE '%STRING%'");
        const QList<QVariantList> rowsBefore = rows(before.path() + repertory, digest);
        QCOMPARE(rowsBefore.size(), 1);
        QCOMPARE(rowsBefore.first().first().toInt(), 100000);

        // Runs a start in a copy of the file, killed `delay` µs after it
        // began (never for a negative delay); the time it took, or -1.
        auto startInCopy = [&](const QString& folder, qint64 delay) -> qint64 {
            if (!QFile::copy(before.path() + repertory, folder + repertory))
                return -2;
            QProcess writer;
            QElapsedTimer clock;
            clock.start();
            startWriter(writer, QStringLiteral("open"), folder, QStringLiteral("0"));
            if (!writer.waitForStarted(10000))
                return -2;
            if (delay >= 0) {
                QThread::usleep(delay);
                ::kill(pid_t(writer.processId()), SIGKILL);
            }
            writer.waitForFinished(60000);
            return writer.readAllStandardOutput().contains("open\n") ? clock.nsecsElapsed() / 1000 : -1;
        };
        QTemporaryDir whole;
        const qint64 duration = startInCopy(whole.path(), -1);
        QVERIFY2(duration > 0, "the start did not succeed");
        QCOMPARE(rows(whole.path() + repertory, declarations).value(0).value(0).toInt(), 0);

        int leftBehind = 0;
        int old = 0;
        for (int step = 0; step <= 12; ++step) {
            QTemporaryDir dir;
            startInCopy(dir.path(), duration * step / 10);
            const QStringList present = folderFiles(dir.path());
            leftBehind += present.size() > 2;
            // The file is the old one or the converted one, whole.
            QCOMPARE(integrity(dir.path() + repertory), QStringLiteral("ok"));
            const int stringTables = rows(dir.path() + repertory, declarations).value(0).value(0).toInt();
            QVERIFY2(stringTables == 2 || stringTables == 0, qPrintable(QString::number(stringTables)));
            old += stringTables == 2;
            QVERIFY(rows(dir.path() + repertory, digest) == rowsBefore);

            QVERIFY(startIn(dir.path()));
            QCOMPARE(folderFiles(dir.path()),
                     QStringList({QStringLiteral("user.db"), QStringLiteral("zavuzeduvad.db")}));
            QCOMPARE(rows(dir.path() + repertory, declarations).value(0).value(0).toInt(), 0);
            QVERIFY(rows(dir.path() + repertory, digest) == rowsBefore);
            QCOMPARE(rows(dir.path() + repertory, QStringLiteral("PRAGMA freelist_count")).value(0).value(0).toInt(),
                     0);
        }
        qInfo("start of %lld µs: %d kills left files of the conversion, %d the old file", duration, leftBehind, old);
        QVERIFY(leftBehind > 0);
    }

    void killedWhileImporting_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("overwriting") << "overwrite";
        QTest::newRow("appending") << "append";
    }

    // Imports killed part of the way through, at points where many rows have
    // been written, into copies of the same files: each leaves the repertory
    // sound and exactly as it was before the import, the old rows included.
    void killedWhileImporting()
    {
        QFETCH(QString, answer);
        QTemporaryDir files;
        QTemporaryDir before;
        const QString repertory = QStringLiteral("/zavuzeduvad.db");
        const QString user = QStringLiteral("/user.db");

        // The files before: one repertory imported whole.
        const QString old = files.filePath(QStringLiteral("old.csv"));
        const QString large = files.filePath(QStringLiteral("large.csv"));
        const int largeRows = 150000;
        {
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(importFile(3000, "Boericke", "Materia"));
            QFile second(large);
            QVERIFY(second.open(QIODevice::WriteOnly));
            second.write(importFile(largeRows, "Kent", "Rep"));
        }
        {
            QProcess writer;
            startWriter(writer, QStringLiteral("append"), before.path(), old);
            QVERIFY(writer.waitForFinished(300000));
            QVERIFY2(writer.readAllStandardOutput().contains("imported 1\n"), "the first import failed");
        }
        const QString everything = QStringLiteral("SELECT * FROM T_Symptoms ORDER BY oid");
        const QString configuration = QStringLiteral("SELECT * FROM T_Configuration ORDER BY key");
        const QList<QVariantList> oldRows = rows(before.path() + repertory, everything);
        QCOMPARE(oldRows.size(), 3000);
        const QList<QVariantList> oldConfiguration = rows(before.path() + repertory, configuration);

        const int size = int(QFileInfo(large).size());
        const int lineSize = size / largeRows;
        for (const double part : {0.1, 0.4, 0.7}) {
            QTemporaryDir dir;
            QVERIFY(QFile::copy(before.path() + repertory, dir.path() + repertory));
            QVERIFY(QFile::copy(before.path() + user, dir.path() + user));
            QProcess writer;
            startWriter(writer, answer, dir.path(), large);
            QVERIFY(writer.waitForStarted(10000));
            int read = 0;
            QByteArray pending;
            QByteArray out;
            while (read < part * size && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(100);
                const QByteArray more = writer.readAllStandardOutput();
                out += more;
                pending += more;
                qsizetype end;
                while ((end = pending.indexOf('\n')) >= 0) {
                    const QByteArray line = pending.left(end);
                    pending.remove(0, end + 1);
                    if (line.startsWith("read "))
                        read = line.mid(5).toInt();
                }
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            writer.waitForFinished(10000);
            out += writer.readAllStandardOutput();
            // Killed in the middle: many rows written, the end not reached.
            QVERIFY2(!out.contains("imported"), "the import ended before it was killed");
            QVERIFY2(read / lineSize > 10000 && read < size,
                     qPrintable(QStringLiteral("killed after %1 of %2 bytes").arg(read).arg(size)));

            QCOMPARE(integrity(dir.path() + user), QStringLiteral("ok"));
            QCOMPARE(integrity(dir.path() + repertory), QStringLiteral("ok"));
            const QList<QVariantList> stored = rows(dir.path() + repertory, everything);
            QCOMPARE(stored.size(), oldRows.size());
            QVERIFY(stored == oldRows);
            QVERIFY(rows(dir.path() + repertory, configuration) == oldConfiguration);
        }
    }
};

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--write") == 0) {
        QApplication application(argc, argv);
        setApplicationIdentity();
        return write(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    QApplication application(argc, argv);
    tst_interruptedWrites test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interruptedWrites.moc"
