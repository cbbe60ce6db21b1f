#include "kvU3Killer.h"

#include "localSockets.h"
#include "platform.h"
#include "rpPatientManagement.h"
#include "rpZavuzeduvad.h"
#include "startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

// On the socket: the listener first sends its process id (4 bytes); each
// message is a 4-byte number, each answer an 8-byte result, all big-endian.

namespace
{
const int s_budgetMs = 4010;
const int s_minimumSendMs = 5;

int sendTimeout(const QElapsedTimer& clock)
{
    const int rest = s_budgetMs - int(clock.elapsed());
    return rest < 1 ? s_minimumSendMs : rest;
}

// Modal dialogs are asked once each; one that refuses to close ends the round.
void closeModalWidgets()
{
    QPointer<QWidget> previous;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == previous)
            break;
        previous = modal;
        modal->close();
    }
}

// The repertory window goes by deferred deletion, so that code of its own
// still running below this handler (a dialog, an import) returns first.
void disposeOfRepertoryWindow()
{
    if (g_zavuzeduvad)
        g_zavuzeduvad->deleteLater();
}
} // namespace

kvU3Killer::kvU3Killer(kvShutdownRecord* record) : QWidget(nullptr), m_record(record)
{
    setWindowTitle(expectedTitle());
    winId();
    listen();
}

QString kvU3Killer::expectedTitle()
{
    return QCoreApplication::applicationFilePath() + QStringLiteral("-U3");
}

QString kvU3Killer::serverNameForTitle(const QString& title)
{
    return privateLocalServerName(QStringLiteral("kvu3"), title);
}

bool kvU3Killer::isListening() const
{
    return m_server && m_server->isListening();
}

void kvU3Killer::listen()
{
    const QString name = serverNameForTitle(windowTitle());
    m_server = new QLocalServer(this);
    // A name still there was left behind by an instance that was ended by force.
    if (!listenTakingOver(m_server, name))
        return;
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

void kvU3Killer::stopListening()
{
    // Closing removes the socket file: a later search finds nothing, while
    // callers already connected still get their answer.
    if (m_server)
        m_server->close();
}

void kvU3Killer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QByteArray id(4, '\0');
        qToBigEndian<quint32>(quint32(QCoreApplication::applicationPid()), id.data());
        socket->write(id);
        socket->flush();
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readMessages(socket);
    }
}

void kvU3Killer::readMessages(QLocalSocket* socket)
{
    while (socket->bytesAvailable() >= 4) {
        char bytes[4];
        socket->read(bytes, 4);
        qint64 result = 0;
        handleMessage(qFromBigEndian<quint32>(bytes), &result);
        QByteArray answer(8, '\0');
        qToBigEndian<qint64>(result, answer.data());
        socket->write(answer);
        // The answer leaves before control returns to an event loop that
        // may already have been told to quit.
        socket->flush();
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(1000);
    }
}

bool kvU3Killer::handleMessage(quint32 message, qint64* result)
{
    if (message != u3CloseMessage)
        return false;
    if (!m_handlingRequest)
        closeProgram();
    *result = 0;
    return true;
}

void kvU3Killer::closeProgram()
{
    m_handlingRequest = true;
    setWindowTitle(QStringLiteral("Closing..."));
    stopListening();
    closeModalWidgets();
    disposeOfRepertoryWindow();
    g_quitting = true;
    if (g_patientManagement)
        g_patientManagement->close();
    shutdownCleanup(m_record);
    // Not quit(): that asks every window again and stops at one that refuses.
    QCoreApplication::exit(0);
}

void stopRunningInstance()
{
    const QString title = kvU3Killer::expectedTitle();
    QElapsedTimer clock;
    clock.start();
    const QString name = kvU3Killer::serverNameForTitle(title);

    bool dealtWithOne = false;
    quint32 previous = 0;
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        // Another user's listener (possible only where no private runtime
        // directory exists) is not a running instance, and its process id
        // is not to be taken from it.
        if (!socket.waitForConnected(sendTimeout(clock)) || localPeerIsOtherUser(socket))
            return;

        // The system names the listener even when it is too hung to speak;
        // otherwise its own announcement does.
        quint32 processId = localPeerProcessId(socket);
        bool announced = false;
        if (processId == 0 && waitForBytes(socket, 4, sendTimeout(clock))) {
            char bytes[4];
            socket.read(bytes, 4);
            processId = qFromBigEndian<quint32>(bytes);
            announced = true;
        }
        // Still there after it was dealt with: it did not close, or could not be ended.
        if (dealtWithOne && processId == previous)
            return;

        QByteArray message(4, '\0');
        qToBigEndian<quint32>(u3CloseMessage, message.data());
        socket.write(message);
        socket.flush();
        const qint64 expected = (announced ? 0 : 4) + 8;
        const bool answered = waitForBytes(socket, expected, sendTimeout(clock));
        if (!answered && processId != 0)
            killProcess(processId, true);

        dealtWithOne = true;
        previous = processId;
        socket.abort();
    }
}
