#pragma once

#include <QString>
#include <QStringList>

class QLocalSocket;

// What the single-instance channel and the close request need from the
// operating system. platform_posix.cpp serves Linux and the other Unix
// systems; another system adds its own file with the same functions.

// Full name of a local socket that only this user's processes can reach:
// kind and key (an identifier, a window title) are turned into a short
// file name inside the user's private runtime directory.
QString privateLocalServerName(const QString& kind, const QString& key);

// The same name with a process id appended, for listeners of which each
// process keeps its own, so that no later process can take one over.
QString privateLocalServerName(const QString& kind, const QString& key, quint32 processId);

// The names of the second form for kind and key that exist at the moment
// and belong to this user, whether anyone still listens there or not.
QStringList privateLocalServerNames(const QString& kind, const QString& key);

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

// True while a process with this id exists (of any user, also one that has
// ended but was not yet waited for).
bool processExists(quint32 processId);

// Opens the file at path that a running instance keeps locked, creating it
// for this user alone; -1 when it cannot be used: a link, not a regular
// file, or another user's. Such a file tells nothing about an instance.
qintptr openInstanceLockFile(const QString& path);

// Takes the exclusive lock on a file opened above without waiting; false
// while another process holds it (true where the file system has no locks). The system lets go of the lock when its
// holder ends in whatever way, so one that crashed holds nothing.
bool tryLockFile(qintptr file);

// Closes the file, and with it lets go of its lock.
void closeLockFile(qintptr file);
