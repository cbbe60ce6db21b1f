#pragma once

#include <QString>

class QLocalServer;
class QLocalSocket;

// What the single-instance channel and the close request share on top of
// Qt's local sockets.

// Listens at name for this user's processes only. A name left behind by a
// process that ended without closing it (or that hangs) is taken over.
bool listenTakingOver(QLocalServer* server, const QString& name);

// Waits until at least count bytes can be read, for at most timeoutMs.
bool waitForBytes(QLocalSocket& socket, qint64 count, int timeoutMs);
