#include "HiddenCopy.h"

#include "fileLocks.h"
#include "fileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const s_sideFiles[] = {"-journal", "-wal", "-shm"};
} // namespace

QString HiddenCopy::infix(Purpose purpose)
{
    return purpose == Purpose::NewFile ? QStringLiteral(".new-") : QStringLiteral(".read-");
}

bool HiddenCopy::create(const QString& beside, Purpose purpose, QString* error)
{
    remove();
    const QFileInfo target(beside);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() + infix(purpose);
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        const int fd =
            ::open(encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (error)
                *error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // A start that swept the folder between the creation and the lock has
        // taken the file away, or holds it: try another name. Where the file
        // system keeps no locks the file goes unlocked.
        if (tryLockFile(fd) == FileLock::HeldElsewhere || !holdsNamedFile(fd, name)) {
            ::close(fd);
            continue;
        }
        // Whatever the umask took from it; a file system without modes keeps none.
        ::fchmod(fd, 0600);
        m_fd = fd;
        m_path = name;
        return true;
    }
    if (error)
        *error = QStringLiteral("no hidden file beside %1").arg(beside);
    return false;
}

bool HiddenCopy::renameTo(const QString& name)
{
    if (m_fd < 0 || ::fsync(m_fd) != 0 || ::rename(encoded(m_path).constData(), encoded(name).constData()) != 0)
        return false;
    // The new name is in the folder's own data; a file system that cannot
    // sync a folder keeps it all the same.
    syncFolderOf(name);
    m_path.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void HiddenCopy::removeWithSideFiles(const QString& path)
{
    for (const char* suffix : s_sideFiles)
        QFile::remove(path + QLatin1String(suffix));
    QFile::remove(path);
}

void HiddenCopy::remove()
{
    if (m_fd < 0)
        return;
    removeWithSideFiles(m_path);
    m_path.clear();
    ::close(m_fd); // the lock goes last, once nothing is left
    m_fd = -1;
}
