/*
 * Interposes rename and fsync for the whole test program. Each call goes on to the next definition
 * that dlsym(RTLD_NEXT) finds, and an event is appended to one shared list only when the call
 * succeeded and a FileSyncs object is recording. The constructor empties the list and starts
 * recording, and the destructor stops and empties it, so events() sees only what happened while
 * one object lived.
 */
#include "FileSyncs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Guards both the flag and the list, since rename and fsync may run on any thread.
QMutex s_mutex;
bool s_recording = false;
QStringList s_events;

void record(const QString& event)
{
    const QMutexLocker locker(&s_mutex);
    if (s_recording)
        s_events.append(event);
}

bool recording()
{
    const QMutexLocker locker(&s_mutex);
    return s_recording;
}
} // namespace

// Take the place of the C library's for the whole test program.
extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    // Looked up once, on the first call; RTLD_NEXT skips this definition, so the call does not
    // come back here.
    static const Rename system = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = system(from, to);
    if (result == 0 && recording()) {
        // errno is kept across the bookkeeping so the caller sees what the system call left.
        const int saved = errno;
        const QFileInfo named(QFile::decodeName(to));
        record(QStringLiteral("rename ") + QDir(named.absolutePath()).canonicalPath() + QLatin1Char('/') +
               named.fileName());
        errno = saved;
    }
    return result;
}

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = system(fd);
    struct stat status = {};
    // Only folders are recorded; the fsync of an ordinary file passes unnoted.
    if (result == 0 && recording() && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        const int saved = errno;
        char link[4096];
        const ssize_t length =
            ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), link, sizeof link - 1);
        if (length > 0)
            record(QStringLiteral("sync ") + QFile::decodeName(QByteArray(link, int(length))));
        errno = saved;
    }
    return result;
}

FileSyncs::FileSyncs()
{
    const QMutexLocker locker(&s_mutex);
    s_events.clear();
    s_recording = true;
}

FileSyncs::~FileSyncs()
{
    const QMutexLocker locker(&s_mutex);
    s_recording = false;
    s_events.clear();
}

QStringList FileSyncs::events() const
{
    const QMutexLocker locker(&s_mutex);
    return s_events;
}
