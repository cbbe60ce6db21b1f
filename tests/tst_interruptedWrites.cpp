// Writes cut short by SIGKILL, with real processes: this program started again
// as a writer ("--write <what> <data directory>") saves through the program's
// own code and reports every save that returned; the test kills it while it
// writes, then checks both database files.
#include "databases.h"
#include "remedyListText.h"
#include "repertoryFixture.h"
#include "rpCalculation.h"
#include "rpCalculationItem.h"
#include "rpCalculationList.h"
#include "rpMessageBox.h"
#include "rpPatient.h"
#include "rpRepertoryVersion.h"
#include "rpZavuzeduvad.h"
#include "startup.h"
#include "testSupport.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QFileDialog>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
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

const int importRows = 40000;

// The import file: rows 1 to importRows, each telling its number.
QByteArray importFile()
{
    QByteArray bytes;
    for (int i = 1; i <= importRows; ++i)
        bytes += QStringLiteral("%1|Kapitel %2|Symptom %1|||||Acon (%3),Bell (1)|Kent|Rep\n")
                     .arg(i)
                     .arg(i / 100)
                     .arg(i % 10)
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
    if (what == QLatin1String("import")) {
        initTestEnvironment();
        rpZavuzeduvad window;
        answerNextModalWhere([](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
                             chooseFile(startOrFile));
        answerNextModalWhere([](QWidget* modal) { return dynamic_cast<rpRepertoryVersion*>(modal) != nullptr; },
                             [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }, 60000);
        rpMessageBox::setNextAnswer(QMessageBox::No);
        std::printf("importing\n");
        std::fflush(stdout);
        window.findChild<QAction*>(QStringLiteral("_actionDataImport"))->trigger();
        std::printf("imported\n");
        std::fflush(stdout);
        return 0;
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

    // Starts this program as the writer, offscreen, its errors passed on.
    static void startWriter(QProcess& writer, const QString& what, const QString& dataPath, const QString& argument)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
    void initTestCase() { initTestEnvironment(); }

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

    // An import killed at different points, each into fresh files: both files
    // are sound, and the stored rows are the file's first ones, each whole.
    void killedWhileImporting()
    {
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("import.csv"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(importFile());
        }
        const QByteArray key = remedyKeyFor(QStringLiteral("Kent"), QStringLiteral("Rep"));
        int cutShort = 0;
        for (int delay : {0, 50, 150, 300, 500, 800}) {
            QTemporaryDir dir;
            QProcess writer;
            startWriter(writer, QStringLiteral("import"), dir.path(), path);
            QVERIFY(writer.waitForStarted(10000));
            QByteArray out;
            while (!out.contains("importing\n") && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(100);
                out += writer.readAllStandardOutput();
            }
            QThread::msleep(ulong(delay));
            ::kill(pid_t(writer.processId()), SIGKILL);
            writer.waitForFinished(10000);

            QCOMPARE(integrity(dir.filePath(QStringLiteral("user.db"))), QStringLiteral("ok"));
            const QString repertory = dir.filePath(QStringLiteral("zavuzeduvad.db"));
            QCOMPARE(integrity(repertory), QStringLiteral("ok"));
            const QList<QVariantList> stored = rows(
                repertory, QStringLiteral("SELECT number, chapter, category, drugs FROM T_Symptoms ORDER BY number"));
            for (int i = 0; i < stored.size(); ++i) {
                const QVariantList& values = stored.at(i);
                const int number = i + 1;
                QCOMPARE(values.at(0).toInt(), number);
                QCOMPARE(values.at(1).toString(), QStringLiteral("Kapitel %1").arg(number / 100));
                QCOMPARE(values.at(2).toString(), QStringLiteral("Symptom %1").arg(number));
                if (i % 997 == 0 || i + 1 == stored.size())
                    QCOMPARE(
                        decryptRemedyList(values.at(3).toByteArray(), reinterpret_cast<const quint8*>(key.constData())),
                        QStringLiteral("Acon (%1),Bell (1)").arg(number % 10));
            }
            if (stored.size() > 0 && stored.size() < importRows)
                ++cutShort;
        }
        qInfo("%d of 6 imports were killed part of the way through", cutShort);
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
