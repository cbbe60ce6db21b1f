#include "QtSingleApplication.h"
#include "TestDatabases.h"
#include "databases.h"
#include "kvU3Killer.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpZavuzeduvad.h"
#include "startup.h"
#include "testSupport.h"
#include "userDatabaseBackup.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char* const s_u3Variables[] = {"U3_HOST_EXEC_PATH", "U3_DEVICE_EXEC_PATH", "U3_APP_DATA_PATH"};

// A dialog whose close handler keeps it open, counting how often it was asked.
class StubbornDialog : public QDialog
{
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        event->ignore();
    }
};

// A listener at the close-request name of a child process, made with the
// system's own calls: the child accepts each caller, hands the connection to
// serve and then closes it. asOtherUser makes it listen as user nobody (the
// caller sees the credentials in effect when it listened). Fills path and
// returns the child's id, or -1.
pid_t forkListener(const std::function<void(int)>& serve, bool asOtherUser, QString* path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    int go[2];
    int ready[2];
    if (descriptor < 0 || ::pipe(go) != 0 || ::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGTERM, SIG_DFL); // not the test framework's crash report
        ::close(go[1]);
        ::close(ready[0]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1 || (asOtherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ||
            ::listen(descriptor, 8) != 0)
            ::_exit(1);
        (void)::write(ready[1], "r", 1);
        for (;;) {
            const int client = ::accept(descriptor, nullptr, nullptr);
            if (client < 0)
                ::_exit(1);
            serve(client);
            ::close(client);
        }
    }
    // Each side keeps only its own ends, so that a side that gives up is noticed.
    ::close(go[0]);
    ::close(ready[1]);
    // The child shares the socket, so binding it here names the child's listener.
    *path = kvU3Killer::serverNameForTitle(kvU3Killer::expectedTitle(), quint32(child));
    const QByteArray name = QFile::encodeName(*path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool listening = child > 0 && size_t(name.size()) < sizeof(address.sun_path);
    if (listening) {
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        listening = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    char byte = 0;
    listening = listening && ::write(go[1], "g", 1) == 1 && ::read(ready[0], &byte, 1) == 1;
    for (const int unused : {descriptor, go[1], ready[0]})
        ::close(unused);
    if (!listening && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return listening ? child : -1;
}

// Ends the child and tells the signal that ended it: SIGTERM when it was
// still there to be ended here.
int endChild(pid_t child, const QString& path)
{
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    QFile::remove(path);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Undoes the effect of a close request on the process: every event loop was
// told to end, which sticks until the application's own loop has run once.
void resetAfterCloseRequest()
{
    g_quitting = false;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
// Runs the statements on a file of its own connection; false at the first failure.
bool execOnFile(const QString& path, const QStringList& statements)
{
    bool done = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        done = db.open();
        QSqlQuery query(db);
        for (const QString& statement : statements)
            if (done && !query.exec(statement)) {
                qWarning("%s", qPrintable(statement));
                done = false;
            }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return done;
}

QString singleText(const QString& path, const QString& statement)
{
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(statement) && query.next())
            text = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return text;
}

// The first instance of a start beside it, as the program's start-up makes
// one, that restores a backup once its databases are open and then waits
// for messages: "--restoring-instance <data folder> <backup>". It tells
// where it is on its output.
int runRestoringInstance(int argc, char** argv)
{
    setApplicationIdentity();
    QtSingleApplication app(QCoreApplication::applicationName(), argc, argv);
    if (app.reachRunningInstance(QStringLiteral("Raise"), 5000, 60000))
        return 3;
    app.initialize();
    U3Environment environment;
    environment.appDataPath = QFile::decodeName(argv[2]);
    settleDirectories(environment);
    if (!openDatabases())
        return 2;
    auto say = [](const char* text) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    };
    QObject::connect(&app, &QtSingleApplication::messageReceived, [&say](const QString&) { say("raised"); });
    QSqlDatabase db = QSqlDatabase::database();
    const QString databaseFile = db.databaseName();
    db.close();
    say("restoring");
    say(restoreBackupFile(QFile::decodeName(argv[3]), databaseFile) ? "restored" : "refused");
    db.open();
    return app.exec();
}
} // namespace

class tst_startup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<QTemporaryDir> m_processRuntime;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess*> m_processes;

    static QString programDir() { return QFileInfo(QStringLiteral(ZV_PROGRAM_PATH)).absolutePath(); }

    QString dataPath() const { return m_dir->path() + "/data"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : s_u3Variables)
            env.remove(name);
        env.insert("XDG_RUNTIME_DIR", m_processRuntime->path());
        env.insert("U3_APP_DATA_PATH", dataPath());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QProcess* start(const QStringList& arguments, const QProcessEnvironment& env,
                    const QString& program = ZV_PROGRAM_PATH)
    {
        auto process = new QProcess(this);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        m_processes << process;
        return process->waitForStarted(5000) ? process : nullptr;
    }
    QProcess* start(const QStringList& arguments = {}) { return start(arguments, environment()); }

    // Its own close-request socket accepts callers (it listens there only
    // once it is the single instance); with databasesToo, start-up has also
    // passed the databases.
    bool waitUntilListening(QProcess* process, bool databasesToo = true) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (process->state() != QProcess::Running)
                return false;
            // The files are made empty just before they are opened; their tables give them content.
            const bool databases =
                QFileInfo(dataPath() + "/user.db").size() > 0 && QFileInfo(dataPath() + "/zavuzeduvad.db").size() > 0;
            if (accepts(closeRequestSocket(process)) && (!databasesToo || databases))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Start-up is over: it answered "Raise" from its event loop, which it
    // enters only once its windows exist.
    bool waitUntilRunning(QProcess* process) { return waitUntilListening(process) && run({}) == 0; }

    QString closeRequestSocket(QProcess* process) const
    {
        const QString suffix = "-" + QString::number(process->processId());
        for (const QString& name : runtimeEntries())
            if (name.startsWith("kvu3-") && name.endsWith(suffix))
                return m_processRuntime->path() + "/" + name;
        return QString();
    }

    static bool accepts(const QString& path)
    {
        if (path.isEmpty())
            return false;
        QLocalSocket socket;
        socket.connectToServer(path);
        const bool connected = socket.waitForConnected(200);
        socket.abort();
        return connected;
    }

    // Files left behind by an instance that was ended by force do not count.
    int acceptingSockets() const
    {
        int accepting = 0;
        for (const QString& name : runtimeEntries())
            accepting += accepts(m_processRuntime->path() + "/" + name);
        return accepting;
    }

    // Connections to the listeners of the processes started here that are
    // still waiting to be accepted, as the system lists them (under the path
    // the listener was bound to, which Qt renames into place); -1 where the
    // system lists none.
    int queuedConnections() const
    {
        QFile table("/proc/net/unix");
        if (!table.open(QIODevice::ReadOnly))
            return -1;
        int count = 0;
        const QByteArray directory = QFile::encodeName(m_processRuntime->path()) + "/";
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            const bool connecting = fields.size() == 8 && fields[5] == "02";
            if (connecting && fields[7].startsWith(directory))
                ++count;
        }
        return count;
    }

    QStringList runtimeEntries() const
    {
        return QDir(m_processRuntime->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    // The single-instance lock file, which stays for the next instance.
    static bool isLockFile(const QString& name) { return name.startsWith("qtsingleapp-") && name.endsWith(".lock"); }

    // What an instance that ended in order left besides its lock file.
    QStringList leftBehind() const
    {
        QStringList entries = runtimeEntries();
        entries.removeIf(isLockFile);
        return entries;
    }

    // Runs the program to its end; returns the exit code, -1000 when it did not end.
    int run(const QStringList& arguments, int waitMs = 15000, const QString& program = ZV_PROGRAM_PATH)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            return -1000;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    }

    static bool endedNormally(QProcess* process, int exitCode)
    {
        return process->waitForFinished(15000) && process->exitStatus() == QProcess::NormalExit &&
               process->exitCode() == exitCode;
    }

    void requireTranslationBesideProgram()
    {
        if (!QFile::exists(programDir() + "/qt_de.qm"))
            QSKIP("qt_de.qm is not beside the program; its warning would wait for an answer");
    }

    // Waits until process has made the new file of a copy in the data folder
    // and stops it there, as slow storage would hold it; the new file's
    // path, empty when the process got past its copy first.
    QString stopInsideCopy(QProcess* process)
    {
        const QDir data(dataPath());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && process->state() == QProcess::Running) {
            const QStringList made = data.entryList({".*.new-??????"}, QDir::Files | QDir::Hidden);
            if (!made.isEmpty()) {
                ::kill(pid_t(process->processId()), SIGSTOP);
                const QString path = data.filePath(made.first());
                return QFileInfo::exists(path) ? path : QString();
            }
            QThread::usleep(500);
        }
        return QString();
    }

    static ino_t inode(const QString& path)
    {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

    // A second start while the first is stopped inside its copy: it does
    // not take the first one's place, and leaves its copy alone; once the
    // first goes on and answers, the second ends with 0.
    void startBesideStoppedCopy(QProcess* first, const QString& newFile)
    {
        const ino_t held = inode(newFile);
        QVERIFY(held != 0);
        QProcess* second = start();
        QVERIFY(second);
        // Longer than one "Raise" goes unanswered.
        QTest::qWait(7000);
        QCOMPARE(second->state(), QProcess::Running);
        QCOMPARE(inode(newFile), held);
        QCOMPARE(::kill(pid_t(first->processId()), SIGCONT), 0);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
    }

private Q_SLOTS:
    void initTestCase()
    {
        initTestEnvironment();
        // This process's own hidden windows listen in a directory of their own.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    void init()
    {
        rpMessageBox::clear();
        g_quitting = false;
        m_dir = std::make_unique<QTemporaryDir>();
        m_processRuntime = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        endProcesses(m_processes);
        for (const char* name : s_u3Variables)
            qunsetenv(name);
        g_quitting = false;
    }

    // --- command line --------------------------------------------------------

    void commandLine_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<int>("option");
        const int none = int(CommandLineOption::None);
        QTest::newRow("no argument") << QList<QByteArray>{} << none;
        QTest::newRow("-exit") << QList<QByteArray>{"-exit"} << int(CommandLineOption::Exit);
        QTest::newRow("-cleanup") << QList<QByteArray>{"-cleanup"} << int(CommandLineOption::Cleanup);
        QTest::newRow("-exit with more") << QList<QByteArray>{"-exit", "x"} << int(CommandLineOption::Exit);
        QTest::newRow("-Exit") << QList<QByteArray>{"-Exit"} << none;
        QTest::newRow("-exit and a blank") << QList<QByteArray>{"-exit "} << none;
        QTest::newRow("--exit") << QList<QByteArray>{"--exit"} << none;
        QTest::newRow("-cleanup second") << QList<QByteArray>{"x", "-cleanup"} << none;
        QTest::newRow("empty first") << QList<QByteArray>{"", "-exit"} << none;
    }

    void commandLine()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(int, option);
        QList<const char*> argv{"zavuzeduvad"};
        for (const QByteArray& argument : arguments)
            argv << argument.constData();
        argv << nullptr;
        QCOMPARE(int(commandLineOption(int(argv.size() - 1), argv.constData())), option);
    }

    // --- directories and settings ----------------------------------------------

    void directories_data()
    {
        QTest::addColumn<QStringList>("values"); // "<unset>" leaves the variable out
        QTest::addColumn<QStringList>("expected");
        const QString program = QCoreApplication::applicationDirPath();
        const QStringList fallback{program, program, program + "/data"};
        QTest::newRow("unset") << QStringList{"<unset>", "<unset>", "<unset>"} << fallback;
        QTest::newRow("empty counts as unset") << QStringList{"", "", ""} << fallback;
        QTest::newRow("windows paths") << QStringList{"E:\\System\\", "F:\\Lib", "G:\\Daten\\Praxis Müller"}
                                       << QStringList{"E:/System/", "F:/Lib", "G:/Daten/Praxis Müller"};
        QTest::newRow("only the data directory")
            << QStringList{"<unset>", "", "/media/u3/data"} << QStringList{program, program, "/media/u3/data"};
    }

    void directories()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        for (int i = 0; i < 3; ++i) {
            if (values[i] == "<unset>")
                qunsetenv(s_u3Variables[i]);
            else
                qputenv(s_u3Variables[i], values[i].toLocal8Bit());
        }
        settleDirectories(readU3Environment());
        QCOMPARE(QStringList({hostExecPath(), deviceExecPath(), appDataPath()}), expected);
    }

    void settingsUnderTheDataDirectory()
    {
        qputenv("U3_APP_DATA_PATH", QDir::toNativeSeparators(m_dir->path()).replace('/', '\\').toLocal8Bit());
        const U3Environment environment = readU3Environment();
        QCOMPARE(environment.appDataPath, m_dir->path());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        applySettingsLocation(environment);
        QSettings settings;
        settings.setValue("mainwindow/probe", 1);
        settings.sync();
        QCOMPARE(settings.format(), QSettings::IniFormat);
        QCOMPARE(settings.fileName(), m_dir->path() + "/Brelvane/Zavuzeduvad.ini");
        QVERIFY(QFile::exists(settings.fileName()));
        resetTestSettings();
    }

    void settingsLeftAloneWithoutDataDirectory()
    {
        qputenv("U3_APP_DATA_PATH", "");
        const QString before = QSettings().fileName();
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        applySettingsLocation(readU3Environment());
        QCOMPARE(QSettings::defaultFormat(), QSettings::NativeFormat);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QCOMPARE(QSettings().fileName(), before);
        resetTestSettings();
    }

    // --- translation -------------------------------------------------------------

    void translation()
    {
        requireTranslationBesideProgram();
        U3Environment environment;
        environment.hostExecPath = programDir();
        settleDirectories(environment);
        QTranslator translator;
        QVERIFY(loadTranslation(translator));
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));
        QCoreApplication::removeTranslator(&translator);
    }

    void missingTranslationWarns()
    {
        U3Environment environment;
        environment.hostExecPath = m_dir->path();
        settleDirectories(environment);
        QTranslator translator;
        QVERIFY(!loadTranslation(translator));
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.hadParent);
        QCOMPARE(box.title, QString("Zavuzeduvad"));
        QCOMPARE(box.text, QString("Das Wörterbuch wurde nicht gefunden."));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.defaultButton, QMessageBox::NoButton);
        QCoreApplication::removeTranslator(&translator);
    }

    // --- event loop ----------------------------------------------------------------

    void exceptionInTheLoopIsReportedAndTheLoopGoesOn()
    {
        int afterwards = 0;
        QTimer::singleShot(0, [] { throw std::runtime_error("escaped"); });
        QTimer::singleShot(20, [] { throw std::bad_alloc(); });
        QTimer::singleShot(40, [&afterwards] {
            ++afterwards;
            QCoreApplication::exit(7);
        });
        QCOMPARE(runEventLoop(), 7);
        QCOMPARE(afterwards, 1);
        QCOMPARE(rpMessageBox::count(), 2);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().title, QString("Zavuzeduvad"));
        QCOMPARE(rpMessageBox::last().text, QString("Es ist ein unbekannter Fehler aufgetreten."));
        QVERIFY(!rpMessageBox::last().hadParent);
    }

    void loopNotEnteredAfterCloseRequestDuringStartUp()
    {
        g_quitting = true;
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!ran);
        QCoreApplication::processEvents();
    }

    // --- the process as started --------------------------------------------------

    void runsAsStarted_data()
    {
        QTest::addColumn<QString>("tunables");
        QTest::newRow("no tunables") << QString();
        QTest::newRow("the user's tunables") << "glibc.malloc.arena_max=2";
    }

    // The program runs in the process it was started in: it does not start
    // itself again (which would rename the process after the file it was
    // started from anew) and hands on the environment it was given, nothing
    // added, to whatever it starts in turn.
    void runsAsStarted()
    {
        QFETCH(QString, tunables);
        QProcessEnvironment env = environment();
        env.remove("GLIBC_TUNABLES");
        if (!tunables.isNull())
            env.insert("GLIBC_TUNABLES", tunables);
        QProcess* process = start({}, env);
        QVERIFY(process);
        QVERIFY(waitUntilRunning(process));
        const QString proc = QString("/proc/%1/").arg(process->processId());
        QFile comm(proc + "comm");
        QVERIFY(comm.open(QIODevice::ReadOnly));
        // The system keeps the first 15 bytes of the name.
        QCOMPARE(QString::fromLocal8Bit(comm.readAll().trimmed()),
                 QFileInfo(QStringLiteral(ZV_PROGRAM_PATH)).fileName().left(15));
        QFile environ(proc + "environ");
        QVERIFY(environ.open(QIODevice::ReadOnly));
        QStringList given;
        for (const QByteArray& entry : environ.readAll().split('\0'))
            if (!entry.isEmpty())
                given << QString::fromLocal8Bit(entry);
        QStringList expected = env.toStringList();
        given.sort();
        expected.sort();
        QCOMPARE(given, expected);
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(process, 0));
    }

    // --- hidden window and close sequence ----------------------------------------

    void hiddenWindowIsDisposedOfOnce()
    {
        kvShutdownRecord record;
        QPointer<kvU3Killer> window = new kvU3Killer(&record);
        record.hiddenWindow = window;
        QCOMPARE(window->windowTitle(), QCoreApplication::applicationFilePath() + "-U3");
        QVERIFY(!window->isVisible());
        QVERIFY(window->isListening());
        shutdownCleanup(&record);
        QVERIFY(window.isNull());
        QVERIFY(record.done);
        shutdownCleanup(&record);
        QVERIFY(record.done);
    }

    void closeRequestClosesEverything()
    {
        kvShutdownRecord record;
        QPointer<kvU3Killer> window = new kvU3Killer(&record);
        record.hiddenWindow = window;
        const QString serverName =
            kvU3Killer::serverNameForTitle(window->windowTitle(), quint32(QCoreApplication::applicationPid()));
        QVERIFY(QFile::exists(serverName));

        TestDatabases databases;
        QVERIFY(databases.isOpen());
        auto patientManagement = std::make_unique<rpPatientManagement>();
        patientManagement->show();
        patientManagement->openZavuzeduvad();
        QPointer<rpZavuzeduvad> repertoryWindow = g_zavuzeduvad;
        QVERIFY(repertoryWindow);

        // Two dialogs, one opened from the other; the request arrives in the inner loop.
        QDialog outer;
        QPointer<QDialog> inner = new QDialog(&outer);
        inner->setAttribute(Qt::WA_DeleteOnClose);
        qint64 result = -1;
        bool handled = false;
        QTimer::singleShot(0, &outer, [&] {
            QTimer::singleShot(0, window, [&] { handled = window->handleMessage(u3CloseMessage, &result); });
            inner->exec();
        });
        outer.exec();

        QVERIFY(handled);
        QCOMPARE(result, qint64(0));
        QVERIFY(!outer.isVisible());
        QVERIFY(g_quitting);
        QVERIFY(!patientManagement->isVisible());
        QVERIFY(g_patientManagement); // hidden, not deleted
        QVERIFY(record.done);
        QVERIFY(!record.hiddenWindow);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("Closing..."));
        QVERIFY(!window->isListening());
        QVERIFY(!QFile::exists(serverName));
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY(inner.isNull());
        QTRY_VERIFY(repertoryWindow.isNull());
        QVERIFY(!g_zavuzeduvad);
        shutdownCleanup(&record); // after the loop: nothing left to do

        patientManagement.reset();
        resetAfterCloseRequest();
    }

    void dialogThatRefusesIsAskedOnce()
    {
        kvShutdownRecord record;
        QPointer<kvU3Killer> window = new kvU3Killer(&record);
        record.hiddenWindow = window;
        rpPatientManagement patientManagement;
        patientManagement.show();

        StubbornDialog stubborn;
        qint64 result = -1;
        QTimer::singleShot(0, window, [&] { window->handleMessage(u3CloseMessage, &result); });
        stubborn.exec(); // returns because every loop is told to end

        QCOMPARE(stubborn.closeRequests, 1);
        QVERIFY(g_quitting);
        QVERIFY(!patientManagement.isVisible());
        QVERIFY(record.done);
        QTRY_VERIFY(window.isNull());
        stubborn.hide();
        resetAfterCloseRequest();
    }

    void otherMessagesAreLeftAlone()
    {
        kvShutdownRecord record;
        record.hiddenWindow = new kvU3Killer(&record);
        qint64 result = 0;
        QVERIFY(!record.hiddenWindow->handleMessage(u3CloseMessage + 1, &result));
        QVERIFY(!g_quitting);
        QVERIFY(record.hiddenWindow->isListening());
        shutdownCleanup(&record);
    }

    void callerLearnsTheListenersProcessId()
    {
        kvShutdownRecord record;
        record.hiddenWindow = new kvU3Killer(&record);
        QLocalSocket socket;
        socket.connectToServer(
            kvU3Killer::serverNameForTitle(kvU3Killer::expectedTitle(), quint32(QCoreApplication::applicationPid())));
        QVERIFY(socket.waitForConnected(1000));
        QTRY_COMPARE(socket.bytesAvailable(), qint64(4));
        const QByteArray id = socket.readAll();
        QCOMPARE(qFromBigEndian<quint32>(id.constData()), quint32(QCoreApplication::applicationPid()));
        shutdownCleanup(&record);
    }

    // Someone else holding the name (where there is no private runtime
    // directory) announces a process id of ours; it must not get it ended.
    void otherUsersListenerIsNotObeyed()
    {
        if (::getuid() != 0)
            QSKIP("needs root to listen as another user");
        QProcess victim;
        victim.start("sleep", {"60"});
        QVERIFY(victim.waitForStarted(5000));
        const quint32 announced = qToBigEndian(quint32(victim.processId()));
        QString path;
        const pid_t listener = forkListener(
            [announced](int client) {
                (void)::write(client, &announced, sizeof(announced));
                char message[4];
                (void)::read(client, message, sizeof(message));
                ::pause(); // never answers
            },
            true, &path);
        QVERIFY(listener > 0);

        stopRunningInstance();
        const int listenerEndedBy = endChild(listener, path);
        victim.terminate();
        QVERIFY(victim.waitForFinished(5000));
        QCOMPARE(victim.exitCode(), SIGTERM);
        QCOMPARE(listenerEndedBy, SIGTERM);
    }

    // An instance that is closing ends the connections it does not answer
    // any more; that is its answer, not a sign that it hangs.
    void listenerThatClosesWithoutAnswerIsNotEnded()
    {
        QString path;
        const pid_t listener = forkListener(
            [](int client) {
                char message[4];
                (void)::read(client, message, sizeof(message));
            },
            false, &path);
        QVERIFY(listener > 0);
        stopRunningInstance();
        QCOMPARE(endChild(listener, path), SIGTERM);
    }

    // A name where nobody listens any more goes once its process is gone;
    // while the process lives it may be about to listen there.
    void nameLeftBehind_data()
    {
        QTest::addColumn<bool>("processLives");
        QTest::newRow("process gone") << false;
        QTest::newRow("process lives") << true;
    }

    void nameLeftBehind()
    {
        QFETCH(bool, processLives);
        quint32 owner = quint32(QCoreApplication::applicationPid());
        if (!processLives) {
            QProcess ended;
            ended.start("sleep", {"60"});
            QVERIFY(ended.waitForStarted(5000));
            owner = quint32(ended.processId());
            ended.kill();
            QVERIFY(ended.waitForFinished(5000));
        }
        const QString path = kvU3Killer::serverNameForTitle(kvU3Killer::expectedTitle(), owner);
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(descriptor); // bound, never listened: the file stays, callers are refused
        QCOMPARE(kvU3Killer::serverNamesForTitle(kvU3Killer::expectedTitle()), QStringList{path});

        stopRunningInstance();
        QCOMPARE(QFile::exists(path), processLives);
        QFile::remove(path);
    }

    // --- the program itself ---------------------------------------------------------

    void optionEndsAtOnce_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-cleanup") << QStringList{"-cleanup"};
        QTest::newRow("-exit with nothing running") << QStringList{"-exit"};
        QTest::newRow("-exit with more arguments") << QStringList{"-exit", "-cleanup", "x"};
    }

    void optionEndsAtOnce()
    {
        QFETCH(QStringList, arguments);
        QCOMPARE(run(arguments), 0);
        // Nothing listens, nothing was read or created.
        QVERIFY(runtimeEntries().isEmpty());
        QVERIFY(!QFileInfo::exists(dataPath()));
    }

    void notTheOptionStartsTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-Exit") << QStringList{"-Exit"};
        QTest::newRow("-exit and a blank") << QStringList{"-exit "};
        QTest::newRow("-CLEANUP") << QStringList{"-CLEANUP"};
        QTest::newRow("-cleanup second") << QStringList{"x", "-cleanup"};
    }

    void notTheOptionStartsTheProgram()
    {
        requireTranslationBesideProgram();
        QFETCH(QStringList, arguments);
        QProcess* first = start(arguments);
        QVERIFY(first);
        QVERIFY(waitUntilListening(first));

        // Not an option for a second start either: it raises the first and ends.
        QCOMPARE(run(arguments), 0);
        QCOMPARE(first->state(), QProcess::Running);

        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));
        QCOMPARE(leftBehind(), QStringList());
    }

    void secondStartRaisesTheFirst()
    {
        requireTranslationBesideProgram();
        QProcess* first = start();
        QVERIFY(first);
        QVERIFY(waitUntilListening(first));
        QCOMPARE(run({}), 0);
        QCOMPARE(run({"--any", "thing"}), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));
    }

    void exitFromAnotherCopyDoesNotReachTheRunningOne()
    {
        requireTranslationBesideProgram();
        const QString copy = m_dir->path() + "/zavuzeduvad";
        QVERIFY(QFile::copy(ZV_PROGRAM_PATH, copy));
        QProcess* first = start();
        QVERIFY(first);
        QVERIFY(waitUntilListening(first));
        QCOMPARE(run({"-exit"}, 15000, copy), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));
    }

    void hungInstanceIsEndedByForce()
    {
        requireTranslationBesideProgram();
        QProcess* hung = start();
        QVERIFY(hung);
        QVERIFY(waitUntilListening(hung));
        QCOMPARE(::kill(pid_t(hung->processId()), SIGSTOP), 0);

        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(hung->waitForFinished(5000));
        QCOMPARE(hung->exitStatus(), QProcess::CrashExit);

        // What it left behind does not keep the next start from listening.
        QProcess* next = start();
        QVERIFY(next);
        QVERIFY(waitUntilListening(next));
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(next, 0));
    }

    // A later start takes over the single-instance name of one that hangs;
    // "-exit" still finds the hung one and ends it once the budget has run
    // out, while the later one closes in order.
    void hungInstanceTakenOverIsEndedByExit()
    {
        requireTranslationBesideProgram();
        QProcess* hung = start();
        QVERIFY(hung);
        QVERIFY(waitUntilRunning(hung));
        QCOMPARE(::kill(pid_t(hung->processId()), SIGSTOP), 0);
        // Data of its own, so that no lock the hung one holds can keep it from answering.
        QProcessEnvironment env = environment();
        env.insert("U3_APP_DATA_PATH", m_dir->path() + "/next");
        // Without its single-instance socket and lock file the hung one
        // counts as absent at once, instead of after the hung time (a
        // minute); its close-request socket stays.
        int removed = 0;
        for (const QString& entry : runtimeEntries())
            if (entry.startsWith("qtsingleapp-"))
                removed += QFile::remove(m_processRuntime->path() + "/" + entry);
        QCOMPARE(removed, 2);
        QProcess* next = start({}, env);
        QVERIFY(next);
        QVERIFY(waitUntilListening(next, false));

        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(hung->waitForFinished(5000));
        QCOMPARE(hung->exitStatus(), QProcess::CrashExit);
        QVERIFY(endedNormally(next, 0));
        QCOMPARE(acceptingSockets(), 0);
    }

    // Two launchers at once: once the instance closes, the connection of the
    // one it does not answer ends, and that must not get it ended by force,
    // which would cut its shutdown short. Every other run holds the instance
    // until both wait at its socket, so that it closes with one still queued.
    void twoExitsAtOnceLetTheInstanceCloseInOrder()
    {
        requireTranslationBesideProgram();
        for (int round = 0; round < 10; ++round) {
            m_dir = std::make_unique<QTemporaryDir>();
            QProcess* instance = start();
            QVERIFY(instance);
            QVERIFY(waitUntilRunning(instance));
            const pid_t pid = pid_t(instance->processId());
            const bool held = round % 2 == 0;
            if (held)
                QCOMPARE(::kill(pid, SIGSTOP), 0);
            QProcess* first = start({"-exit"});
            QProcess* second = start({"-exit"});
            QVERIFY(first && second);
            if (held) {
                QElapsedTimer clock;
                clock.start();
                while (queuedConnections() >= 0 && queuedConnections() < 2 && clock.elapsed() < 3000)
                    QTest::qWait(2);
                QCOMPARE(::kill(pid, SIGCONT), 0);
            }
            QVERIFY(endedNormally(first, 0));
            QVERIFY(endedNormally(second, 0));
            QVERIFY2(endedNormally(instance, 0), qPrintable(QString("round %1").arg(round)));
            // Written by the repertory window when it is deleted on the way out.
            const QSettings settings(dataPath() + "/Brelvane/Zavuzeduvad.ini", QSettings::IniFormat);
            QVERIFY2(settings.contains("zavuzeduvad/geometry"), qPrintable(QString("round %1").arg(round)));
        }
    }

    void closeRequestWhileStartUpWarningIsOpen()
    {
        // No translation file: the start-up warning waits for an answer when the request comes.
        QProcessEnvironment env = environment();
        env.insert("U3_HOST_EXEC_PATH", m_dir->path());
        QProcess* first = start({}, env);
        QVERIFY(first);
        QVERIFY(waitUntilListening(first, false));
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));
        QCOMPARE(leftBehind(), QStringList());
    }

    // The start-up conversion of an older repertory file keeps the first
    // instance's one thread busy; a second start meanwhile waits for it.
    void startBesideAConversionWaits()
    {
        requireTranslationBesideProgram();
        QVERIFY(QDir().mkpath(dataPath()));
        const QString repertory = dataPath() + "/zavuzeduvad.db";
        QVERIFY(execOnFile(
            repertory,
            {"CREATE TABLE T_Symptoms (oid STRING, number INTEGER, chapter STRING, category STRING, "
             "subCategory1 STRING, subCategory2 STRING, subCategory3 STRING, subCategory4 STRING, author STRING, "
             "zavuzeduvad STRING, drugs BLOB, UNIQUE (oid))",
             "CREATE TABLE T_Configuration (key STRING, data STRING, UNIQUE (key))",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
             "INSERT INTO T_Symptoms SELECT '{' || i || '}', i, 'Kapitel ' || (i / 1000), 'Rubrik ' || (i / 10), "
             "'Symptom ' || i, NULL, NULL, NULL, 'Kent', 'Rep', randomblob(120) FROM n"}));
        QProcess* first = start();
        QVERIFY(first);
        const QString newFile = stopInsideCopy(first);
        QVERIFY2(!newFile.isEmpty(), "the first start was not caught inside its conversion");
        QVERIFY(newFile.contains(".zavuzeduvad.db.new-"));
        startBesideStoppedCopy(first, newFile);
        if (QTest::currentTestFailed())
            return;

        // One instance, with the file converted whole.
        QVERIFY(waitUntilRunning(first));
        QCOMPARE(singleText(repertory, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'"), QString("0"));
        QCOMPARE(singleText(repertory, "SELECT count(*) FROM T_Symptoms"), QString("200000"));
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));
        QCOMPARE(QDir(dataPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"user.db", "zavuzeduvad.db"}));
    }

    // A restore keeps the first instance busy in the same way.
    void startBesideARestoreWaits()
    {
        requireTranslationBesideProgram();
        const QString backup = m_dir->path() + "/backup.db";
        const int patients = 100000;
        QVERIFY(execOnFile(backup, userSchemaStatements() +
                                       QStringList(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                                           "FROM n WHERE i < %1) INSERT INTO T_Patients (oid, name, "
                                                           "remarks) SELECT '{' || i || '}', 'Neu ' || i, "
                                                           "printf('%.400c', 'r') FROM n")
                                                       .arg(patients))));
        auto first = new QProcess(this);
        m_processes << first;
        first->setProcessEnvironment(environment());
        first->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first->start(QCoreApplication::applicationFilePath(), {"--restoring-instance", dataPath(), backup});
        QVERIFY(first->waitForStarted(10000));
        QByteArray out;
        while (!out.contains("restoring\n") && first->waitForReadyRead(30000))
            out += first->readAllStandardOutput();
        QVERIFY(out.contains("restoring\n"));
        const QString newFile = stopInsideCopy(first);
        QVERIFY2(!newFile.isEmpty(), "the first instance was not caught inside its restore");
        QVERIFY(newFile.contains(".user.db.new-"));
        startBesideStoppedCopy(first, newFile);
        if (QTest::currentTestFailed())
            return;

        while (!(out.contains("restored\n") && out.contains("raised\n")) && first->waitForReadyRead(30000))
            out += first->readAllStandardOutput();
        QVERIFY2(out.contains("restored\n"), out.constData());
        QVERIFY(out.contains("raised\n"));
        QCOMPARE(singleText(dataPath() + "/user.db", "SELECT count(*) FROM T_Patients WHERE length(remarks) = 400"),
                 QString::number(patients));
        QCOMPARE(QDir(dataPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"user.db", "zavuzeduvad.db"}));
    }

    // --- files of the patient records -------------------------------------------------

    void firstStartMakesEverythingTheOwnersAlone_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("nativeStore"); // no drive: data beside the program, settings in the user's config
        QTest::newRow("umask 022") << 022 << false;
        QTest::newRow("umask 000") << 0 << false;
        QTest::newRow("umask 022, settings in the native store") << 022 << true;
    }

    void firstStartMakesEverythingTheOwnersAlone()
    {
        requireTranslationBesideProgram();
        QFETCH(int, umask);
        QFETCH(bool, nativeStore);
        const ScopedUmask scopedUmask(umask);
        QProcessEnvironment env = environment();
        QString program = ZV_PROGRAM_PATH;
        QString settingsDir = dataPath();
        QStringList dataEntries;
        if (nativeStore) {
            // A copy of the program in the temporary directory keeps its "/data" there.
            program = m_dir->path() + "/zavuzeduvad";
            QVERIFY(QFile::copy(ZV_PROGRAM_PATH, program));
            QVERIFY(QFile::copy(programDir() + "/qt_de.qm", m_dir->path() + "/qt_de.qm"));
            settingsDir = m_dir->path() + "/config";
            env.remove("U3_APP_DATA_PATH");
            env.insert("XDG_CONFIG_HOME", settingsDir);
        } else {
            dataEntries << "Brelvane 700"
                        << "Brelvane/Zavuzeduvad.ini 600";
        }
        dataEntries << "user.db 600"
                    << "zavuzeduvad.db 600";

        QProcess* first = start({}, env, program);
        QVERIFY(first);
        QVERIFY(waitUntilListening(first));
        QCOMPARE(run({"-exit"}, 15000, program), 0);
        QVERIFY(endedNormally(first, 0));

        QCOMPARE(fileMode(dataPath()), QString("700"));
        QCOMPARE(fileModesBelow(dataPath()), dataEntries);
        const QString settingsFile = nativeStore ? "Zavuzeduvad.conf" : "Zavuzeduvad.ini";
        if (nativeStore)
            QCOMPARE(fileModesBelow(settingsDir), QStringList({"Brelvane 700", "Brelvane/" + settingsFile + " 600"}));
        // Written at shutdown into the file made at start-up, keeping its mode.
        QVERIFY(QFileInfo(settingsDir + "/Brelvane/" + settingsFile).size() > 0);
    }

    void olderInstallationOnlyLosesReadableUserFile()
    {
        requireTranslationBesideProgram();
        const ScopedUmask scopedUmask(022);
        QVERIFY(QDir().mkpath(dataPath() + "/Brelvane"));
        const QList<QPair<QString, int>> entries = {{"", 0755},
                                                    {"/Brelvane", 0755},
                                                    {"/Brelvane/Zavuzeduvad.ini", 0644},
                                                    {"/user.db", 0644},
                                                    {"/zavuzeduvad.db", 0644}};
        for (const auto& [name, mode] : entries) {
            const QString path = dataPath() + name;
            if (!QFileInfo(path).isDir()) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly)); // an empty file is an empty database
            }
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        }

        QProcess* first = start();
        QVERIFY(first);
        QVERIFY(waitUntilListening(first));
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 0));

        QCOMPARE(fileMode(dataPath()), QString("755"));
        QCOMPARE(fileModesBelow(dataPath()),
                 QStringList({"Brelvane 755", "Brelvane/Zavuzeduvad.ini 644", "user.db 600", "zavuzeduvad.db 644"}));
        QVERIFY(QFileInfo(dataPath() + "/Brelvane/Zavuzeduvad.ini").size() > 0);
    }

    void databaseFailureEndsWithMinusOne()
    {
        requireTranslationBesideProgram();
        // The data directory cannot be made: a file stands in its place.
        QFile blocker(dataPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess* first = start();
        QVERIFY(first);
        QVERIFY(waitUntilListening(first, false));
        // Its messages wait for an answer; the close request answers them.
        QCOMPARE(run({"-exit"}), 0);
        QVERIFY(endedNormally(first, 255));
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--restoring-instance") == 0)
        return runRestoringInstance(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_startup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
