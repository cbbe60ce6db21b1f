/*
 * Clears hidden copies left beside the program's database files, and makes reading copies of
 * chosen SQLite files. removeLeftoverCopies scans each target's folder, and also the folder of its
 * canonical file where that path differs; removeLeftoversIn removes unlocked copies through
 * HiddenCopy, then side files whose copy is gone. copyForReading copies the first non-empty -wal
 * or -journal and then the main file into a HiddenCopy.
 */
#include "hiddenCopies.h"

#include "HiddenCopy.h"
#include "fileContents.h"
#include "fileLocks.h"
#include "fileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The copies of older builds, renamed over the target once complete.
const QString s_olderInfix = QStringLiteral(".restore-");

// Gets the size by stat, following links; it is -1 when stat fails, so a missing side file counts
// as empty in copyForReading.
qint64 sizeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(encoded(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

bool copyInto(const QString& from, QFileDevice& to)
{
    QFile in(from);
    return in.open(QIODevice::ReadOnly) && copyContents(in, to) && to.flush();
}

void removeLeftoversIn(const QString& folder, const QString& fileName)
{
    // For user.db, a match is ".user.db", then an infix, six letters or digits, and optionally
    // -journal, -wal or -shm; group 2 captures that side suffix.
    const QRegularExpression leftover(
        QStringLiteral("^\\.%1(%2|%3|%4)[A-Za-z0-9]{6}(-journal|-wal|-shm)?$")
            .arg(QRegularExpression::escape(fileName),
                 QRegularExpression::escape(HiddenCopy::infix(HiddenCopy::Purpose::NewFile)),
                 QRegularExpression::escape(HiddenCopy::infix(HiddenCopy::Purpose::ReadingCopy)),
                 QRegularExpression::escape(s_olderInfix)));
    const QDir dir(folder);
    // Each side file with the copy it belongs to.
    QList<QPair<QString, QString>> sideFiles;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        if (match.hasCaptured(2)) {
            // A side file is only recorded here, with its copy's name, and is judged after every
            // copy in the folder has been handled.
            sideFiles.append({path, dir.filePath(name.left(match.capturedStart(2)))});
            continue;
        }
        // A copy under way holds its file locked; a killed one's lock went
        // with its process.
        const int fd = openFileToLock(path);
        // A copy that cannot be opened, such as a link that O_NOFOLLOW refuses, is left alone.
        if (fd < 0)
            continue;
        struct stat status = {};
        // Removed only when it is a regular file whose lock no live process holds (NotKept counts
        // as free) and which still bears the name.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && tryLockFile(fd) != FileLock::HeldElsewhere &&
            holdsNamedFile(fd, path))
            HiddenCopy::removeWithSideFiles(path);
        ::close(fd);
    }
    for (const auto& [path, file] : std::as_const(sideFiles)) {
        struct stat status = {};
        // A side file goes only when its copy is proven absent (ENOENT); any other lstat error
        // keeps it.
        if (::lstat(encoded(file).constData(), &status) != 0 && errno == ENOENT)
            QFile::remove(path);
    }
}
} // namespace

bool copyForReading(const QString& chosen, const QString& target, HiddenCopy* copy, QString* error)
{
    QString side;
    // -wal is checked before -journal, and at most one side file is copied.
    for (const char* suffix : {"-wal", "-journal"})
        if (sizeOf(chosen + QLatin1String(suffix)) > 0) {
            side = QLatin1String(suffix);
            break;
        }
    if (side.isEmpty())
        return true;
    if (!copy->create(target, HiddenCopy::Purpose::ReadingCopy, error))
        return false;
    // The side file first: what a checkpoint moves into the file meanwhile
    // is then in both, never in neither.
    const int fd = ::open(encoded(copy->path() + side).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    QFile sideCopy;
    QFile fileCopy;
    if (fd < 0 || !sideCopy.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) ||
        !copyInto(chosen + side, sideCopy) ||
        !fileCopy.open(copy->descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !copyInto(chosen, fileCopy)) {
        // fd is closed by hand only if sideCopy never took it over; once sideCopy is open,
        // AutoCloseHandle closes it.
        if (fd >= 0 && !sideCopy.isOpen())
            ::close(fd);
        copy->remove();
        if (error)
            *error = QStringLiteral("%1 cannot be copied").arg(chosen);
        return false;
    }
    return true;
}

void removeLeftoverCopies(const QStringList& targets)
{
    for (const QString& target : targets) {
        const QFileInfo info(target);
        removeLeftoversIn(info.absolutePath(), info.fileName());
        // The file the target names, every link followed; empty where it names none.
        const QString file = info.canonicalFilePath();
        if (!file.isEmpty() && file != info.absoluteFilePath()) {
            const QFileInfo linked(file);
            removeLeftoversIn(linked.absolutePath(), linked.fileName());
        }
    }
}
