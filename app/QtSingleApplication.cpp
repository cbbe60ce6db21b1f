#include "QtSingleApplication.h"

#include "localSockets.h"
#include "platform.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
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
    // Closing removes the socket file, so the next start listens at once.
    // The lock goes after it: let go of before, a start could take it and
    // listen at the name, and that start's socket file would be removed.
    delete m_server;
    if (m_lockFile >= 0)
        closeLockFile(m_lockFile);
}

bool QtSingleApplication::isListening() const
{
    return m_server && m_server->isListening();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(remainingMs(clock, timeoutMs)) || localPeerIsOtherUser(socket))
        return false;

    const QByteArray text = message.toUtf8();
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), frame.data());
    frame += text;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        const int rest = remainingMs(clock, timeoutMs);
        if (rest == 0 || !socket.waitForBytesWritten(rest))
            return false;
    }
    if (!waitForBytes(socket, 1, remainingMs(clock, timeoutMs)))
        return false;
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == s_acknowledgement;
}

bool QtSingleApplication::reachRunningInstance(const QString& message, int answerTimeoutMs, int hungAfterMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 triedAt = clock.elapsed();
        if (sendMessage(message, answerTimeoutMs))
            return true;
        // Taking the lock decides: of two starts at the same moment one gets it.
        if (takeLock() != Lock::HeldElsewhere || clock.elapsed() >= hungAfterMs)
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
    takeLock();
    m_server = new QLocalServer(this);
    // Whoever still holds the name did not answer (it crashed or hangs): take it over.
    if (!listenTakingOver(m_server, m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::acceptConnections);
    return true;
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
    if (!m_holdsLock)
        m_holdsLock = tryLockFile(m_lockFile);
    return m_holdsLock ? Lock::Taken : Lock::HeldElsewhere;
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
