#include "QtSingleApplication.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

// This program is also its own peer: started with "--listen <id>" it becomes
// the listening instance and prints every message it receives; started with
// "--send <id> <timeout>" it sends what it reads from stdin and exits 0 when
// the listener confirmed it, 1 otherwise.

namespace
{
int runListener(int argc, char** argv)
{
    const QString id = QString::fromLocal8Bit(argv[2]);
    QtSingleApplication app(id, argc, argv);
    if (!app.initialize())
        return 2;
    QObject::connect(&app, &QtSingleApplication::messageReceived, [](const QString& message) {
        std::printf("received:%s\n", message.toUtf8().toBase64().constData());
        std::fflush(stdout);
    });
    std::printf("listening\n");
    std::fflush(stdout);
    return app.exec();
}

int runSender(int argc, char** argv)
{
    const QString id = QString::fromLocal8Bit(argv[2]);
    const int timeout = std::atoi(argv[3]);
    QtSingleApplication app(id, argc, argv);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const QString message = QString::fromUtf8(in.readAll());
    return app.sendMessage(message, timeout) ? 0 : 1;
}
} // namespace

class tst_singleinstance : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_id;
    QList<QProcess*> m_listeners;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QProcess* startListener(const QString& id)
    {
        auto process = new QProcess(this);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(), {"--listen", id});
        m_listeners << process;
        if (!process->waitForStarted(5000))
            return nullptr;
        while (!process->canReadLine())
            if (!process->waitForReadyRead(5000))
                return nullptr;
        if (process->readLine() != "listening\n")
            return nullptr;
        return process;
    }

    // Runs a sender to completion; returns its exit code, or -1 when it did
    // not end within waitMs.
    int send(const QString& id, const QByteArray& message, int timeoutMs, int waitMs = 15000)
    {
        QProcess sender;
        sender.setProcessEnvironment(environment());
        sender.setProcessChannelMode(QProcess::ForwardedChannels);
        sender.start(QCoreApplication::applicationFilePath(), {"--send", id, QString::number(timeoutMs)});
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

    QStringList socketFiles() const { return QDir(m_runtime->path()).entryList(QDir::System | QDir::Files); }

  private Q_SLOTS:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        m_id = "tst-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanup()
    {
        endProcesses(m_listeners);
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

    void socketIsPrivateToTheUser()
    {
        QVERIFY(startListener(m_id));
        const QStringList files = socketFiles();
        QCOMPARE(files.size(), 1);
        const QFileInfo socket(m_runtime->path() + "/" + files.first());
        QCOMPARE(socket.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFileInfo(m_runtime->path()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                               QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    void staleNameOfCrashedListenerIsTakenOver()
    {
        QProcess* crashed = startListener(m_id);
        QVERIFY(crashed);
        crashed->kill();
        QVERIFY(crashed->waitForFinished(5000));
        QCOMPARE(socketFiles().size(), 1); // left behind

        QCOMPARE(send(m_id, "Raise", 60000, 20000), 1);
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
    }

    void hungListenerCountsAsAbsent()
    {
        QProcess* hung = startListener(m_id);
        QVERIFY(hung);
        QCOMPARE(::kill(pid_t(hung->processId()), SIGSTOP), 0);

        QCOMPARE(send(m_id, "Raise", 300), 1);
        QProcess* listener = startListener(m_id);
        QVERIFY(listener);
        QCOMPARE(send(m_id, "Raise", 5000), 0);
        QCOMPARE(nextReceived(listener), QByteArray("Raise"));
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--listen") == 0)
        return runListener(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--send") == 0)
        return runSender(argc, argv);
    QCoreApplication app(argc, argv);
    tst_singleinstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
