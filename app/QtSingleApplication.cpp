#include "QtSingleApplication.h"

#include "localSockets.h"
#include "platform.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

namespace
{
// A message travels as its length (4 bytes, big-endian) and its UTF-8 text;
// the listener answers with one byte once it has the whole text.
const char s_acknowledgement = '\x06';
const quint32 s_maximumMessageSize = 16 * 1024 * 1024;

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
    delete m_server;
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

bool QtSingleApplication::initialize()
{
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    // Whoever still holds the name did not answer (it crashed or hangs): take it over.
    if (!listenTakingOver(m_server, m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::acceptConnections);
    return true;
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
