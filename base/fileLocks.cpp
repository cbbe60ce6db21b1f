#include "fileLocks.h"

#include "fileNames.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

FileLock tryLockFile(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return FileLock::Taken;
    // EWOULDBLOCK alone tells of a holder; ENOLCK, EOPNOTSUPP, EINVAL and the
    // like tell only that nothing can be learnt from locks here.
    return errno == EWOULDBLOCK ? FileLock::HeldElsewhere : FileLock::NotKept;
}

int openFileToLock(const QString& path)
{
    return ::open(encoded(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool holdsNamedFile(int fd, const QString& path)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(encoded(path).constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}
