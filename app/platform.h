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
// Its lock is taken by base/fileLocks' rule.
qintptr openInstanceLockFile(const QString& path);

// Closes the file, and with it lets go of its lock.
void closeLockFile(qintptr file);

// The file a listening socket was made as: a later listener can put its own
// file under the same name, and that one must not be removed with ours.
struct LocalSocketFile
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool isSet() const { return inode != 0; }
};

// Makes a socket that listens at name and that only this user's processes
// can reach; a file already there (left by an instance that crashed or
// hangs) is replaced in one step. Returns its descriptor for
// QLocalServer::listen(qintptr), and in made the file it lies in; -1 with
// the reason in error when it cannot listen there (a name too long for a
// socket, a folder that cannot be written).
qintptr listenAtPrivateName(const QString& name, LocalSocketFile* made, QString* error);

// Removes the socket file at name only while it is still the one made.
void removeOwnSocketFile(const QString& name, const LocalSocketFile& made);
