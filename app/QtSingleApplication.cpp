#include "QtSingleApplication.h"

#include "fileLocks.h"
#include "localSockets.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace
{
// A message travels as its length (4 bytes, big-endian) and its UTF-8 text;
// the listener answers with one byte once it has the whole text.
const char s_acknowledgement = '\x06';
const quint32 s_maximumMessageSize = 16 * 1024 * 1024;
// A holder of the lock that does not listen yet refuses at once; it is asked
// again after this pause, not in a busy loop.
const int s_retryPauseMs = 300;
// How often an instance that listens without the lock asks for it again.
const int s_lockRetryMs = 1000;

int remainingMs(const QElapsedTimer& clock, int timeoutMs)
{
    return qMax(0, int(timeoutMs - clock.elapsed()));
}
} // namespace

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), m_id(id), m_serverName(privateLocalServerName(QStringLiteral("qtsingleapp"), id))
{
}

QtSingleApplication::~QtSingleApplication()
{
    // The socket file goes first, so that the next start finds no one to
    // ask and then the lock free.
    stopListening();
    delete m_server;
    letGoOfLock();
}

bool QtSingleApplication::isListening() const
{
    return m_server && m_server->isListening();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    return deliver(message, timeoutMs) == Delivery::Confirmed;
}

QtSingleApplication::Delivery QtSingleApplication::deliver(const QString& message, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(remainingMs(clock, timeoutMs)) || localPeerIsOtherUser(socket))
        return Delivery::NoListener;
    // The system accepts a connection on behalf of a listener whose thread is
    // busy; the listener's process is the peer that the system reports.
    const quint32 peer = localPeerProcessId(socket);
    const Delivery unanswered = peer != 0 && processExists(peer) ? Delivery::Unanswered : Delivery::NoListener;

    const QByteArray text = message.toUtf8();
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), frame.data());
    frame += text;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        const int rest = remainingMs(clock, timeoutMs);
        if (rest == 0 || !socket.waitForBytesWritten(rest))
            return unanswered;
    }
    if (!waitForBytes(socket, 1, remainingMs(clock, timeoutMs)))
        return unanswered;
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == s_acknowledgement ? Delivery::Confirmed : unanswered;
}

bool QtSingleApplication::reachRunningInstance(const QString& message, int answerTimeoutMs, int hungAfterMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 triedAt = clock.elapsed();
        const Delivery delivery = deliver(message, answerTimeoutMs);
        if (delivery == Delivery::Confirmed)
            return true;
        if (clock.elapsed() >= hungAfterMs)
            return false;
        // A living instance that listens is busy, whether or not it holds the
        // lock at this moment (one that took over from a hung one takes it
        // only later). Where none listens, taking the lock decides: of two
        // starts at the same moment one gets it.
        if (delivery == Delivery::NoListener && takeLock() != Lock::HeldElsewhere)
            return false;
        const qint64 pause = triedAt + s_retryPauseMs - clock.elapsed();
        if (pause > 0)
            QThread::msleep(quint64(pause));
    }
}

bool QtSingleApplication::initialize()
{
    if (m_server)
        return m_server->isListening();
    // Taken before listening, so that a start that reaches no one yet waits.
    const Lock lock = takeLock();
    m_server = new QLocalServer(this);
    // Whoever still holds the name did not answer (it crashed or hangs): take it over.
    QString error;
    const qintptr socket = listenAtPrivateName(m_serverName, &m_socketFile, &error);
    // Qt closes the server by removing the name it was bound to, which lies
    // in a folder that is gone by now; our own file is removed by inode.
    if (socket < 0 || !m_server->listen(socket)) {
        qWarning("cannot listen at %s: %s", qPrintable(m_serverName),
                 qPrintable(socket < 0 ? error : m_server->errorString()));
        // Held by one that no start can reach, the lock would keep each of
        // them waiting for the hung time.
        letGoOfLock();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::acceptConnections);
    if (lock == Lock::HeldElsewhere) {
        // The hung one keeps the lock while it lives; once it has ended,
        // this instance is the one that later starts wait for.
        m_lockRetry = new QTimer(this);
        connect(m_lockRetry, &QTimer::timeout, this, &QtSingleApplication::retryLock);
        m_lockRetry->start(s_lockRetryMs);
    }
    return true;
}

void QtSingleApplication::stopListening()
{
    if (m_lockRetry)
        m_lockRetry->stop();
    if (!m_server || !m_server->isListening())
        return;
    removeOwnSocketFile(m_serverName, m_socketFile);
    m_server->close();
    // A start whose text has not been confirmed yet is let go of too: it
    // then finds the lock held and waits for this instance's end.
    const QList<QLocalSocket*> connections = m_server->findChildren<QLocalSocket*>();
    for (QLocalSocket* connection : connections) {
        connection->disconnect(this);
        connection->abort();
    }
}

QtSingleApplication::Lock QtSingleApplication::takeLock()
{
    if (!m_lockFileOpened) {
        m_lockFileOpened = true;
        const QString path = m_serverName + QStringLiteral(".lock");
        m_lockFile = openInstanceLockFile(path);
        if (m_lockFile < 0)
            qWarning("cannot use the lock file %s: a busy instance is not told apart", qPrintable(path));
    }
    if (m_lockFile < 0)
        return Lock::Unusable;
    if (m_holdsLock)
        return Lock::Taken;
    switch (tryLockFile(int(m_lockFile))) {
    case FileLock::Taken:
        m_holdsLock = true;
        return Lock::Taken;
    case FileLock::HeldElsewhere:
        return Lock::HeldElsewhere;
    case FileLock::NotKept:
        break;
    }
    // Without locks the lock tells nothing: where nobody listens, a start
    // goes on as the instance, as it did before there were any.
    letGoOfLock();
    return Lock::Unusable;
}

void QtSingleApplication::letGoOfLock()
{
    if (m_lockFile >= 0)
        closeLockFile(m_lockFile);
    m_lockFile = -1;
    m_holdsLock = false;
}

void QtSingleApplication::retryLock()
{
    if (takeLock() != Lock::HeldElsewhere)
        m_lockRetry->stop();
}

void QtSingleApplication::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readMessage(socket);
    }
}

void QtSingleApplication::readMessage(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    socket->peek(header, 4);
    const quint32 size = qFromBigEndian<quint32>(header);
    if (size > s_maximumMessageSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(size));
    // Confirm before handing the text on: a slot that opens a dialog must not
    // make the sender wait for it.
    socket->putChar(s_acknowledgement);
    socket->flush();
    Q_EMIT messageReceived(message);
}
