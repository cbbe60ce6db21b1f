/*
 * Encodes paths for system calls, and makes a folder's entries durable by fsyncing a read-only
 * descriptor of it, which is closed whatever the result.
 */
#include "fileNames.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool syncFolderOf(const QString& path)
{
    const int folder =
        ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}
