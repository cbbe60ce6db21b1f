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
#include <QSet>
#include <QtEndian>

#include <memory>
#include <optional>
#include <vector>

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

QString kvU3Killer::serverNameForTitle(const QString& title, quint32 processId)
{
    return privateLocalServerName(QStringLiteral("kvu3"), title, processId);
}

QStringList kvU3Killer::serverNamesForTitle(const QString& title)
{
    return privateLocalServerNames(QStringLiteral("kvu3"), title);
}

bool kvU3Killer::isListening() const
{
    return m_server && m_server->isListening();
}

void kvU3Killer::listen()
{
    // A name of its own: a later start never takes it over, so "-exit" still
    // reaches an instance that hangs while another one runs.
    const QString name = serverNameForTitle(windowTitle(), quint32(QCoreApplication::applicationPid()));
    m_server = new QLocalServer(this);
    // A name with this process id still there was left behind by an ended process.
    if (!listenTakingOver(m_server, name))
        return;
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
}

void kvU3Killer::stopListening()
{
    // Closing removes the socket file, so a later search finds nothing, and
    // ends the connections not yet accepted, which their callers count as
    // an answer.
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
    answerMessages(socket);
    if (m_handlingRequest)
        releaseCallers();
}

void kvU3Killer::answerMessages(QLocalSocket* socket)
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

// Once closing, no caller is kept waiting until this process has ended (one
// that waits too long ends it by force): each gets the answer to what it
// sent, and its connection is closed.
void kvU3Killer::releaseCallers()
{
    if (!m_server)
        return;
    const QList<QLocalSocket*> sockets = m_server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly);
    for (QLocalSocket* socket : sockets) {
        answerMessages(socket);
        socket->disconnectFromServer();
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

namespace
{
// One instance asked to close: the connection that waits for its answer.
struct CloseCall
{
    std::unique_ptr<QLocalSocket> socket;
    quint32 processId = 0;
};

// Connects to the listener at name and sends the close request. None when
// nobody listens there (a name left behind is removed once its process is
// gone) or when the listener belongs to another user: such a listener is not
// one of this user's instances, and its process id is not to be taken from it.
std::optional<CloseCall> askToClose(const QString& name, const QElapsedTimer& clock)
{
    CloseCall call;
    call.socket = std::make_unique<QLocalSocket>();
    QLocalSocket& socket = *call.socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(sendTimeout(clock))) {
        const quint32 owner = name.section(QLatin1Char('-'), -1).toUInt();
        if (socket.error() == QLocalSocket::ConnectionRefusedError && owner != 0 && !processExists(owner))
            QLocalServer::removeServer(name);
        return std::nullopt;
    }
    if (localPeerIsOtherUser(socket))
        return std::nullopt;
    // The system names the listener even when it is too hung to speak.
    call.processId = localPeerProcessId(socket);
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(u3CloseMessage, message.data());
    socket.write(message);
    socket.flush();
    return call;
}

// Waits for the answer within the rest of the budget. A connection the
// instance closed counts as an answer: it has begun closing (or has ended)
// and must not be cut short. Only one that stays open unanswered is hung.
void awaitAnswer(CloseCall& call, const QElapsedTimer& clock)
{
    QLocalSocket& socket = *call.socket;
    const qint64 announcementAndAnswer = 4 + 8;
    const bool answered = waitForBytes(socket, announcementAndAnswer, sendTimeout(clock)) ||
                          socket.state() == QLocalSocket::UnconnectedState;
    // Where the system cannot name the listener, its own announcement does.
    if (call.processId == 0 && socket.bytesAvailable() >= 4) {
        char bytes[4];
        socket.read(bytes, 4);
        call.processId = qFromBigEndian<quint32>(bytes);
    }
    if (!answered && call.processId != 0)
        killProcess(call.processId, true);
    socket.abort();
}
} // namespace

void stopRunningInstance()
{
    const QString title = kvU3Killer::expectedTitle();
    QElapsedTimer clock;
    clock.start();

    // Every instance found is asked before any answer is awaited, so that
    // one that hangs does not use up the budget of the others. A name still
    // there after it was dealt with did not close, or could not be ended.
    QSet<QString> dealtWith;
    for (;;) {
        std::vector<CloseCall> calls;
        bool foundNew = false;
        for (const QString& name : kvU3Killer::serverNamesForTitle(title)) {
            if (dealtWith.contains(name))
                continue;
            dealtWith.insert(name);
            foundNew = true;
            if (std::optional<CloseCall> call = askToClose(name, clock))
                calls.push_back(std::move(*call));
        }
        if (!foundNew)
            return;
        for (CloseCall& call : calls)
            awaitAnswer(call, clock);
    }
}
