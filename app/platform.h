#pragma once

#include <QString>

class QLocalSocket;

// What the single-instance channel and the close request need from the
// operating system. platform_posix.cpp serves Linux and the other Unix
// systems; another system adds its own file with the same functions.

// Full name of a local socket that only this user's processes can reach:
// kind and key (an identifier, a window title) are turned into a short
// file name inside the user's private runtime directory.
QString privateLocalServerName(const QString& kind, const QString& key);

// Process id of the process listening at the other end of a connected
// socket, as the system reports it; 0 when the system cannot tell or when
// that process belongs to another user.
quint32 localPeerProcessId(const QLocalSocket& socket);

// True when the system reports that the process at the other end of a
// connected socket belongs to another user. Such a peer is not one of this
// user's instances, whatever it says about itself.
bool localPeerIsOtherUser(const QLocalSocket& socket);

// Ends another process by force. The flag asks for extended rights first
// where the system has such a notion. Refuses this process itself and the
// ids that address groups of processes.
bool killProcess(quint32 processId, bool enableDebugPrivilege);
