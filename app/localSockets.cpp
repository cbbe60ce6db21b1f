/*
 * Two helpers on Qt local sockets: listening at a name while replacing one left behind, and
 * waiting within a deadline until enough bytes have arrived.
 */
#include "localSockets.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

bool listenTakingOver(QLocalServer* server, const QString& name)
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(name);
    // Only a name already in use is removed and retried; any other listen error fails at once.
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        listening = server->listen(name);
    }
    if (!listening)
        qWarning("cannot listen at %s: %s", qPrintable(name), qPrintable(server->errorString()));
    return listening;
}

bool waitForBytes(QLocalSocket& socket, qint64 count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesAvailable() < count) {
        const int rest = timeoutMs - int(clock.elapsed());
        // Each wait gets only what is left of the timeout: for 12 bytes within 1000 ms, if 4
        // arrive at 300 ms, the next wait gets 700 ms.
        if (rest <= 0 || !socket.waitForReadyRead(rest))
            return socket.bytesAvailable() >= count;
    }
    return true;
}
