#include "platform.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

QString privateLocalServerName(const QString& kind, const QString& key)
{
    // Hashed so that titles with slashes fit, and short enough for the
    // length limit of socket paths.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    // The runtime directory belongs to this user alone (mode 0700), so no
    // other user can listen under the name or reach the socket.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + kind + QLatin1Char('-') + hash;
    return QDir::tempPath() + QLatin1Char('/') + kind + QLatin1Char('-') + QString::number(::getuid()) +
           QLatin1Char('-') + hash;
}

QString privateLocalServerName(const QString& kind, const QString& key, quint32 processId)
{
    return privateLocalServerName(kind, key) + QLatin1Char('-') + QString::number(processId);
}

QStringList privateLocalServerNames(const QString& kind, const QString& key)
{
    const QFileInfo base(privateLocalServerName(kind, key));
    const QString prefix = base.fileName() + QLatin1Char('-');
    const QDir directory = base.dir();
    QStringList names;
    const QStringList entries =
        directory.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QStringView id = QStringView(entry).mid(prefix.size());
        if (id.isEmpty() || !std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        const QString path = directory.filePath(entry);
        // Outside a private runtime directory other users can place names here too.
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
            status.st_uid != ::getuid())
            continue;
        names << path;
    }
    return names;
}

namespace
{
#if defined(SO_PEERCRED)
bool peerCredentials(const QLocalSocket& socket, ucred* credentials)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    socklen_t length = sizeof(*credentials);
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, credentials, &length) == 0;
}
#endif
} // namespace

quint32 localPeerProcessId(const QLocalSocket& socket)
{
#if defined(SO_PEERCRED)
    ucred credentials{};
    if (!peerCredentials(socket, &credentials) || credentials.uid != ::getuid() || credentials.pid <= 0)
        return 0;
    return quint32(credentials.pid);
#else
    Q_UNUSED(socket);
    return 0;
#endif
}

bool localPeerIsOtherUser(const QLocalSocket& socket)
{
#if defined(SO_PEERCRED)
    ucred credentials{};
    return peerCredentials(socket, &credentials) && credentials.uid != ::getuid();
#else
    Q_UNUSED(socket);
    return false;
#endif
}

bool killProcess(quint32 processId, bool enableDebugPrivilege)
{
    Q_UNUSED(enableDebugPrivilege); // no such right to ask for here
    const pid_t pid = pid_t(processId);
    // 0 and negative ids would signal whole process groups or every process of the user.
    if (pid <= 1 || pid == ::getpid())
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool processExists(quint32 processId)
{
    const pid_t pid = pid_t(processId);
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

qintptr openInstanceLockFile(const QString& path)
{
    // No link is followed, so none can make the start create or lock a file
    // elsewhere; a FIFO put in its place must not block the start either.
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (file < 0)
        return -1;
    // Outside a private runtime directory another user can have made it, and
    // could then hold its lock to keep every start waiting.
    struct stat status = {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
        ::close(file);
        return -1;
    }
    return file;
}

void closeLockFile(qintptr file)
{
    ::close(int(file));
}

namespace
{
QString systemError(const char* step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

bool fileOfSocket(const QByteArray& path, LocalSocketFile* file)
{
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    file->device = quint64(status.st_dev);
    file->inode = quint64(status.st_ino);
    file->changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

bool sameFile(const LocalSocketFile& a, const LocalSocketFile& b)
{
    return a.device == b.device && a.inode == b.inode && a.changedNs == b.changedNs;
}
} // namespace

qintptr listenAtPrivateName(const QString& name, LocalSocketFile* made, QString* error)
{
    *made = LocalSocketFile();
    const QByteArray target = QFile::encodeName(name);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (target.size() >= int(sizeof(address.sun_path))) {
        *error = QStringLiteral("the name is too long for a local socket");
        return -1;
    }
    // Made and given its mode in a folder of its own that only this user can
    // enter, then renamed into place: no one can connect before it is
    // private, and a name left behind is replaced without a moment in which
    // a start finds none.
    QByteArray folder = QFile::encodeName(QFileInfo(name).absolutePath()) + "/.sXXXXXX";
    if (folder.size() + 2 >= int(sizeof(address.sun_path))) {
        *error = QStringLiteral("the name is too long for a local socket");
        return -1;
    }
    if (!::mkdtemp(folder.data())) {
        *error = systemError("mkdtemp");
        return -1;
    }
    const QByteArray bound = folder + "/s";
    std::memcpy(address.sun_path, bound.constData(), size_t(bound.size()) + 1);
    LocalSocketFile boundFile;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const char* failed = nullptr;
    if (socket < 0)
        failed = "socket";
    else if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        failed = "bind";
    else if (::chmod(bound.constData(), S_IRWXU) != 0 || !fileOfSocket(bound, &boundFile))
        failed = "chmod";
    else if (::listen(socket, 50) != 0)
        failed = "listen";
    else if (::rename(bound.constData(), target.constData()) != 0)
        failed = "rename";
    if (failed)
        *error = systemError(failed);
    // Read back from the name, as the rename has left it: when another start
    // has replaced it in the meantime, no file there is ours.
    LocalSocketFile placed;
    if (!failed && fileOfSocket(target, &placed) && placed.device == boundFile.device &&
        placed.inode == boundFile.inode)
        *made = placed;
    ::unlink(bound.constData());
    ::rmdir(folder.constData());
    if (failed) {
        if (socket >= 0)
            ::close(socket);
        return -1;
    }
    return socket;
}

void removeOwnSocketFile(const QString& name, const LocalSocketFile& made)
{
    const QByteArray path = QFile::encodeName(name);
    LocalSocketFile present;
    if (made.isSet() && fileOfSocket(path, &present) && sameFile(present, made))
        ::unlink(path.constData());
}

#endif
