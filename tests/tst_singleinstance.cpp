#include "LocksUnavailable.h"
#include "QtSingleApplication.h"
#include "testSupport.h"
#include "userDatabaseFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

// This program is also its own peer: started with "--listen <id>" it becomes
// the listening instance and prints every message it receives.
// "--send <id> <answer timeout> [<hung time>]" hands what it reads from stdin
// to the running instance as a start does, and exits 0 when that confirmed
// it, 1 when this process would become the instance instead.
// "--start <id> <answer timeout> <hung time>" starts as the program does: it
// says "ready", waits until stdin is closed (so that several can be let go at
// once), ends with 0 when it reached a running instance with "Raise" and else
// listens as "--listen" does.
// A listener goes on when it cannot listen, as the program does. "quit" on
// the stdin of "--listen" ends its event loop; it then handles events as the
// program's boxes after its loop do, and ends once stdin is closed.
// With LocksUnavailable's variable set, flock fails as on a file system that
// keeps no locks.

namespace
{
void printLine(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QString readStandardInput()
{
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll());
}

int listen(QtSingleApplication& app)
{
    printLine(app.initialize() ? "listening" : "not listening");
    QObject::connect(&app, &QtSingleApplication::messageReceived,
                     [](const QString& message) { printLine("received:" + message.toUtf8().toBase64()); });
    return app.exec();
}

int runListener(int argc, char** argv)
{
    QtSingleApplication app(QString::fromLocal8Bit(argv[2]), argc, argv);
    // After its loop the program can still show boxes, each with a loop of its own.
    QEventLoop shutdown;
    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (size <= 0) {
            inputClosed = true;
            input.setEnabled(false);
            shutdown.quit();
            app.quit();
        } else if (QByteArray(buffer, int(size)).contains("quit")) {
            app.quit();
        }
    });
    const int result = listen(app);
    app.stopListening();
    printLine("loop ended");
    if (!inputClosed)
        shutdown.exec();
    return result;
}

int runSender(int argc, char** argv)
{
    const QString id = QString::fromLocal8Bit(argv[2]);
    const int answerTimeout = std::atoi(argv[3]);
    const int hungAfter = argc >= 5 ? std::atoi(argv[4]) : 60000;
    QtSingleApplication app(id, argc, argv);
    return app.reachRunningInstance(readStandardInput(), answerTimeout, hungAfter) ? 0 : 1;
}

int runStart(int argc, char** argv)
{
    const QString id = QString::fromLocal8Bit(argv[2]);
    QtSingleApplication app(id, argc, argv);
    printLine("ready");
    readStandardInput();
    if (app.reachRunningInstance(QStringLiteral("Raise"), std::atoi(argv[3]), std::atoi(argv[4])))
        return 0;
    return listen(app);
}

// What a start finds at the lock file: "missing", "link", "held" or "free".
QByteArray lockState(const QString& path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return errno == ELOOP ? "link" : "missing";
    const bool free = ::flock(file, LOCK_EX | LOCK_NB) == 0;
    ::close(file);
    return free ? "free" : "held";
}
} // namespace

class tst_singleinstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_id;
    QList<QProcess*> m_processes;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QProcess* startPeer(const QStringList& arguments) { return startPeer(arguments, environment()); }
    QProcess* startPeer(const QStringList& arguments, const QProcessEnvironment& env)
    {
        auto process = new QProcess(this);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(), arguments);
        m_processes << process;
        return process->waitForStarted(5000) ? process : nullptr;
    }

    static bool readLine(QProcess* process, const QByteArray& expected)
    {
        while (!process->canReadLine())
            if (!process->waitForReadyRead(15000))
                return false;
        return process->readLine().trimmed() == expected;
    }

    QProcess* startListener(const QString& id)
    {
        QProcess* process = startPeer({"--listen", id});
        return process && readLine(process, "listening") ? process : nullptr;
    }

    // A start as the program makes it; it goes on once its stdin is closed.
    QProcess* startReady(int answerTimeoutMs, int hungAfterMs)
    {
        return startReady(answerTimeoutMs, hungAfterMs, environment());
    }
    QProcess* startReady(int answerTimeoutMs, int hungAfterMs, const QProcessEnvironment& env)
    {
        QProcess* process =
            startPeer({"--start", m_id, QString::number(answerTimeoutMs), QString::number(hungAfterMs)}, env);
        return process && readLine(process, "ready") ? process : nullptr;
    }

    // What such a start came to: "reached" (it ended with 0), "listening",
    // "ended <code>", or "undecided" when neither happened within waitMs.
    static QByteArray outcome(QProcess* start, int waitMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            if (start->canReadLine())
                return start->readLine().trimmed();
            if (start->state() == QProcess::NotRunning) {
                if (start->exitStatus() == QProcess::NormalExit && start->exitCode() == 0)
                    return "reached";
                return "ended " + QByteArray::number(start->exitCode());
            }
            QTest::qWait(20);
        }
        return "undecided";
    }

    // Runs a sender to completion; returns its exit code, or -1 when it did
    // not end within waitMs.
    int send(const QString& id, const QByteArray& message, int answerTimeoutMs, int waitMs = 15000,
             int hungAfterMs = 60000)
    {
        QProcess sender;
        sender.setProcessEnvironment(environment());
        sender.setProcessChannelMode(QProcess::ForwardedChannels);
        sender.start(QCoreApplication::applicationFilePath(),
                     {"--send", id, QString::number(answerTimeoutMs), QString::number(hungAfterMs)});
        if (!sender.waitForStarted(5000))
            return -1;
        sender.write(message);
        sender.closeWriteChannel();
        if (!sender.waitForFinished(waitMs)) {
            sender.kill();
            sender.waitForFinished();
            return -1;
        }
        return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    }

    static QByteArray nextReceived(QProcess* listener)
    {
        while (!listener->canReadLine())
            if (!listener->waitForReadyRead(5000))
                return "<nothing>";
        QByteArray line = listener->readLine().trimmed();
        if (!line.startsWith("received:"))
            return "<unexpected " + line + ">";
        return QByteArray::fromBase64(line.mid(9));
    }

    // The next message other than the "Raise" of tries that had queued up.
    static QByteArray nextReceivedBesidesRaise(QProcess* listener)
    {
        QByteArray message;
        do
            message = nextReceived(listener);
        while (message == "Raise");
        return message;
    }

    QStringList socketFiles() const
    {
        QStringList sockets;
        const QDir directory(m_runtime->path());
        for (const QFileInfo& entry : directory.entryInfoList(QDir::System | QDir::Files | QDir::Hidden))
            if (!entry.isFile() && !entry.isSymLink())
                sockets << entry.fileName();
        return sockets;
    }

    // The lock file beside the socket: the one regular file there.
    QString lockFile() const
    {
        const QStringList files = QDir(m_runtime->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        return files.size() == 1 ? m_runtime->path() + "/" + files.first() : QString();
    }

    static bool waitForLockState(const QString& path, const QByteArray& state)
    {
        QElapsedTimer clock;
        clock.start();
        while (lockState(path) != state)
            if (clock.elapsed() > 15000)
                return false;
            else
                QTest::qWait(100);
        return true;
    }

    // The lock file a listener that crashed left behind.
    QString lockFileOfCrashedListener()
    {
        QProcess* crashed = startListener(m_id);
        if (!crashed)
            return QString();
        crashed->kill();
        return crashed->waitForFinished(5000) ? lockFile() : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        m_id = "tst-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanup()
    {
        endProcesses(m_processes);
        m_runtime.reset();
    }

    void messageReachesListener_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("raise") << QByteArray("Raise");
        QTest::newRow("umlauts and line breaks") << QString("Grüße\nÖffne ...\r\n").toUtf8();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("larger than a socket buffer") << QByteArray(300000, 'x');
    }

    void messageReachesListener()
    {
        QFETCH(QByteArray, message);
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, message, 5000), 0);
        QCOMPARE(nextReceived(listener), message);
    }

    void everySecondStartReachesTheSameListener()
    {
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
    }

    void noListenerFailsAtOnce()
    {
        // A long time-out that the sender must not wait for.
        QCOMPARE(send(m_id, "Raise", 60000, 20000), 1);
    }

    void otherIdentifierIsNotReached()
    {
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id + "-other", "Raise", 60000, 20000), 1);
    }

    void socketAndLockFileArePrivateToTheUser()
    {
        // Nothing the umask takes away: the modes are the program's own.
        const ScopedUmask openUmask(0);
        QVERIFY(startListener(m_id));
        const QStringList files = socketFiles();
        QCOMPARE(files.size(), 1);
        const QFileInfo socket(m_runtime->path() + "/" + files.first());
        QCOMPARE(socket.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFileInfo(m_runtime->path()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        const QString lock = lockFile();
        QCOMPARE(fileMode(lock), QString("600"));
        QCOMPARE(QFileInfo(lock).ownerId(), ::getuid());
        QCOMPARE(lockState(lock), QByteArray("held"));
    }

    // Its thread busy for seconds, as in a restore or a conversion: the start
    // waits for it instead of becoming a second instance on the same files.
    void busyListenerIsWaitedFor()
    {
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(::kill(pid_t(listener->processId()), SIGSTOP), 0);
        QProcess* start = startReady(5000, 60000);
        QVERIFY(start);
        start->closeWriteChannel();
        QTest::qWait(7000); // past the first answer time-out
        QCOMPARE(::kill(pid_t(listener->processId()), SIGCONT), 0);

        QCOMPARE(outcome(start), QByteArray("reached"));
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
        // Still the one listening.
        QCOMPARE(send(m_id, "later", 5000), 0);
        QCOMPARE(nextReceivedBesidesRaise(listener), QByteArray("later"));
    }

    // The system let go of its lock: the next start does not wait out the hung time.
    void staleNameOfCrashedListenerIsTakenOver()
    {
        const QString lock = lockFileOfCrashedListener();
        QCOMPARE(socketFiles().size(), 1); // left behind
        QCOMPARE(lockState(lock), QByteArray("free"));

        QCOMPARE(send(m_id, "Raise", 5000, 20000, 60000), 1);
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(lockState(lock), QByteArray("held"));
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
    }

    // Holding the lock but answering nothing for the hung time: the start
    // gives up, and a new listener takes the name over without the lock.
    void hungListenerCountsAsAbsent()
    {
        QProcess* hung = startListener(m_id);
        QVERIFY(hung);
        QCOMPARE(::kill(pid_t(hung->processId()), SIGSTOP), 0);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(send(m_id, "Raise", 1000, 30000, 6000), 1);
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString("gave up after %1 ms").arg(clock.elapsed())));
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
    }

    // One took over from a hung one. The hung one goes on and ends in
    // order: the one that took over keeps its name and holds the lock from
    // then on. Or it is killed while the one that took over is busy, before
    // that one has taken the lock: a start then finds the lock free but a
    // living instance listening. Either way a later start waits for the busy
    // one and reaches it instead of becoming a second instance on the same
    // files.
    void instanceThatTookOverStaysTheOnlyOne_data()
    {
        QTest::addColumn<bool>("hungEndsInOrder");
        QTest::newRow("the hung one ends in order") << true;
        QTest::newRow("the hung one killed while the other is busy") << false;
    }

    void instanceThatTookOverStaysTheOnlyOne()
    {
        QFETCH(bool, hungEndsInOrder);
        QProcess* hung = startListener(m_id);
        QVERIFY(hung);
        const QString lock = lockFile();
        QCOMPARE(::kill(pid_t(hung->processId()), SIGSTOP), 0);
        QProcess* next = startReady(1000, 3000);
        QVERIFY(next);
        next->closeWriteChannel();
        QCOMPARE(outcome(next), QByteArray("listening"));
        if (hungEndsInOrder) {
            QCOMPARE(::kill(pid_t(hung->processId()), SIGCONT), 0);
            hung->write("quit\n");
            hung->closeWriteChannel();
            QVERIFY(hung->waitForFinished(15000));
            QCOMPARE(hung->exitStatus(), QProcess::NormalExit);
            QCOMPARE(socketFiles().size(), 1);
            QCOMPARE(send(m_id, "Raise", 5000), 0);
            QCOMPARE(nextReceived(next), QByteArray("Raise"));
            QVERIFY(waitForLockState(lock, "held"));
            QCOMPARE(::kill(pid_t(next->processId()), SIGSTOP), 0);
        } else {
            QCOMPARE(::kill(pid_t(next->processId()), SIGSTOP), 0);
            hung->kill();
            QVERIFY(hung->waitForFinished(15000));
            QCOMPARE(lockState(lock), QByteArray("free"));
        }

        QProcess* third = startReady(1000, 60000);
        QVERIFY(third);
        third->closeWriteChannel();
        QCOMPARE(outcome(third, 6000), QByteArray("undecided")); // waits for the busy one
        QCOMPARE(::kill(pid_t(next->processId()), SIGCONT), 0);
        QCOMPARE(outcome(third), QByteArray("reached"));
        QCOMPARE(nextReceived(next), QByteArray("Raise"));
        QCOMPARE(socketFiles().size(), 1);
        QVERIFY(waitForLockState(lock, "held"));
        QCOMPARE(send(m_id, "later", 5000), 0);
        QCOMPARE(nextReceivedBesidesRaise(next), QByteArray("later"));
    }

    // A runtime folder too deep for a socket path: the instance cannot
    // listen, and later starts are not kept waiting for the hung time.
    void instanceThatCannotListenKeepsNoOneWaiting()
    {
        const QString runtime = m_runtime->path() + "/" + QString(100, 'r');
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = environment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess* first = startPeer({"--listen", m_id}, env);
        QVERIFY(first);
        QVERIFY(readLine(first, "not listening"));

        QProcess* next = startReady(1000, 60000, env);
        QVERIFY(next);
        next->closeWriteChannel();
        QCOMPARE(outcome(next, 20000), QByteArray("not listening"));
    }

    // Past its event loop an instance still has its windows' ends before
    // it: a start then is not answered by it, but waits and becomes the
    // instance once the other has ended.
    void startAfterTheLoopWaitsForTheEnd()
    {
        QProcess* ending = startListener(m_id);
        QVERIFY(ending);
        // One that had connected and not yet sent its whole text by then.
        QLocalSocket early;
        early.connectToServer(m_runtime->path() + "/" + socketFiles().value(0));
        QVERIFY(early.waitForConnected(5000));
        early.write(QByteArray(2, '\0'));
        QVERIFY(early.waitForBytesWritten(5000));
        QTest::qWait(500); // time to accept it
        ending->write("quit\n");
        QVERIFY(readLine(ending, "loop ended"));
        early.write(QByteArray("\0\5Raise", 7));
        early.waitForBytesWritten(1000);
        QVERIFY(!early.waitForReadyRead(3000));
        QCOMPARE(early.bytesAvailable(), 0);
        QProcess* next = startReady(1000, 60000);
        QVERIFY(next);
        next->closeWriteChannel();
        QCOMPARE(outcome(next, 4000), QByteArray("undecided"));
        ending->closeWriteChannel();
        QVERIFY(ending->waitForFinished(15000));
        QCOMPARE(outcome(next), QByteArray("listening"));
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(next), QByteArray("Raise"));
    }

    // Where the file system keeps no locks, a living listener that does not
    // answer is waited for all the same; one that has crashed counts as
    // absent at once.
    void withoutLocksOnlyALivingListenerIsWaitedFor()
    {
        QProcessEnvironment env = environment();
        env.insert(LocksUnavailable::environmentVariable(), "1");
        QProcess* first = startPeer({"--listen", m_id}, env);
        QVERIFY(first);
        QVERIFY(readLine(first, "listening"));
        QCOMPARE(lockState(lockFile()), QByteArray("free"));
        QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);

        QProcess* next = startReady(1000, 60000, env);
        QVERIFY(next);
        next->closeWriteChannel();
        QCOMPARE(outcome(next, 4000), QByteArray("undecided"));
        QCOMPARE(::kill(pid_t(first->processId()), SIGCONT), 0);
        QCOMPARE(outcome(next), QByteArray("reached"));
        QCOMPARE(nextReceived(first), QByteArray("Raise"));

        first->kill();
        QVERIFY(first->waitForFinished(15000));
        QProcess* after = startReady(1000, 60000, env);
        QVERIFY(after);
        after->closeWriteChannel();
        QCOMPARE(outcome(after, 20000), QByteArray("listening"));
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(after), QByteArray("Raise"));
    }

    void startsAtTheSameMomentMakeOneInstance()
    {
        QList<QProcess*> starts;
        for (int i = 0; i < 4; ++i) {
            starts << startReady(5000, 60000);
            QVERIFY(starts.last());
        }
        for (QProcess* start : std::as_const(starts))
            start->closeWriteChannel();
        QByteArrayList outcomes;
        for (QProcess* start : std::as_const(starts))
            outcomes << outcome(start);
        std::sort(outcomes.begin(), outcomes.end());
        QCOMPARE(outcomes.join(' '), QByteArray("listening reached reached reached"));
    }

    // Whatever stands in the lock file's place is not used: nothing is
    // created, changed or locked through it. A living listener that does not
    // answer is waited for up to the hung time, and no longer.
    void unusableLockFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("placed");
        QTest::newRow("link to nothing") << "link to nothing";
        QTest::newRow("link to a file") << "link to a file";
        QTest::newRow("another user's file") << "another user's file";
    }

    void unusableLockFileIsLeftAlone()
    {
        QFETCH(QString, placed);
        const QString lock = lockFileOfCrashedListener();
        QVERIFY(!lock.isEmpty());
        QString target = m_runtime->path() + "/target";
        if (placed == "another user's file") {
            if (::getuid() != 0)
                QSKIP("only root can give a file to another user");
            QCOMPARE(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0);
            target = lock;
        } else {
            QVERIFY(QFile::remove(lock));
            if (placed == "link to a file") {
                QFile file(target);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("kept");
                file.close();
                QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            }
            QVERIFY(QFile::link(target, lock));
        }
        const QString mode = fileMode(target);
        const QByteArray contents = userDatabaseFiles::contents(target);

        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
        QCOMPARE(fileMode(target), mode);
        QCOMPARE(userDatabaseFiles::contents(target), contents);
        QVERIFY(lockState(target) != "held");

        QCOMPARE(::kill(pid_t(listener->processId()), SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(send(m_id, "Raise", 1000, 20000, 3000), 1);
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString("gave up after %1 ms").arg(clock.elapsed())));
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--listen") == 0)
        return runListener(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--send") == 0)
        return runSender(argc, argv);
    if (argc >= 5 && qstrcmp(argv[1], "--start") == 0)
        return runStart(argc, argv);
    QCoreApplication app(argc, argv);
    tst_singleinstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
