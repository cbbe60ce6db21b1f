#include "kvU3Killer.h"
#include "rpMessageBox.h"
#include "TestDatabases.h"
#include "rpPatientManagement.h"
#include "rpZavuzeduvad.h"
#include "startup.h"
#include "testSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <csignal>
#include <cstring>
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

// Undoes the effect of a close request on the process: every event loop was
// told to end, which sticks until the application's own loop has run once.
void resetAfterCloseRequest()
{
    g_quitting = false;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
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

    // Both sockets accept callers; with databasesToo, start-up has also passed the databases.
    bool waitUntilListening(QProcess* process, bool databasesToo = true) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (process->state() != QProcess::Running)
                return false;
            // The files are made empty just before they are opened; their tables give them content.
            const bool databases = QFileInfo(dataPath() + "/user.db").size() > 0 &&
                                   QFileInfo(dataPath() + "/zavuzeduvad.db").size() > 0;
            if (acceptingSockets() == 2 && (!databasesToo || databases))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Files left behind by an instance that was ended by force do not count.
    int acceptingSockets() const
    {
        int accepting = 0;
        for (const QString& name : runtimeEntries()) {
            QLocalSocket socket;
            socket.connectToServer(m_processRuntime->path() + "/" + name);
            if (socket.waitForConnected(200))
                ++accepting;
            socket.abort();
        }
        return accepting;
    }

    QStringList runtimeEntries() const
    {
        return QDir(m_processRuntime->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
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
        for (QProcess* process : std::as_const(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGCONT);
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        m_processes.clear();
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
        const QString serverName = kvU3Killer::serverNameForTitle(window->windowTitle());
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
        socket.connectToServer(kvU3Killer::serverNameForTitle(kvU3Killer::expectedTitle()));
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

        const QByteArray path = QFile::encodeName(kvU3Killer::serverNameForTitle(kvU3Killer::expectedTitle()));
        QFile::remove(QFile::decodeName(path));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(descriptor >= 0);
        QCOMPARE(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        quint32 announced = qToBigEndian(quint32(victim.processId()));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t listener = ::fork();
        if (listener == 0) {
            // The peer's credentials are those in effect when it listens.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(descriptor, 8) != 0)
                ::_exit(1);
            (void)::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(descriptor, nullptr, nullptr);
                if (client < 0)
                    ::_exit(1);
                (void)::write(client, &announced, sizeof(announced));
            }
        }
        ::close(descriptor);
        ::close(ready[1]);
        char byte = 0;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        QVERIFY(listener > 0);
        QVERIFY(listening);

        stopRunningInstance();
        const bool victimLives = victim.state() == QProcess::Running && !victim.waitForFinished(200);
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
        QFile::remove(QFile::decodeName(path));
        victim.kill();
        victim.waitForFinished(5000);
        QVERIFY(victimLives);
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
        QVERIFY(runtimeEntries().isEmpty());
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
        QVERIFY(runtimeEntries().isEmpty());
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
            dataEntries << "Brelvane 700" << "Brelvane/Zavuzeduvad.ini 600";
        }
        dataEntries << "user.db 600" << "zavuzeduvad.db 600";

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
        const QList<QPair<QString, int>> entries = {
            {"", 0755}, {"/Brelvane", 0755}, {"/Brelvane/Zavuzeduvad.ini", 0644},
            {"/user.db", 0644}, {"/zavuzeduvad.db", 0644}};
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
        QCOMPARE(fileModesBelow(dataPath()), QStringList({"Brelvane 755", "Brelvane/Zavuzeduvad.ini 644",
                                                           "user.db 600", "zavuzeduvad.db 644"}));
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

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
