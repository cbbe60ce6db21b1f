/*
 * Runs the test executable again as a child process that holds an SQLite file in a set state while
 * a test checks it: an exclusive flock, committed rows left in the write-ahead log, an open
 * transaction, a reader in WAL mode, or a backup restore paused at a chosen write. The test side
 * uses the FileHolder factories, which start the child with a role flag and block until it prints
 * its ready word. The child side is runFileHolder, which the executable must call with its own
 * arguments; it picks the role by flag and argument count. Each role reports on stdout and then
 * waits on stdin. Closing stdin in the destructor is what lets the child finish.
 */
#include "FileHolder.h"

#include "userDatabaseBackup.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// Role flags used on both sides: the factories pass them as argv[1] and runFileHolder matches
// them.
const char s_lockRole[] = "--hold-lock";
const char s_walRole[] = "--hold-wal";
const char s_walReaderRole[] = "--read-in-wal-mode";
const char s_transactionRole[] = "--hold-transaction";
const char s_stalledRestoreRole[] = "--stalled-restore";

// The flush is needed because stdout to a pipe is fully buffered, and the parent's
// waitForReadyRead would not see the word while the child blocks.
void report(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Until the test closes the channel.
void waitForRelease()
{
    // Input is discarded. The loop ends on end of file (read returns 0) or on an error.
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int holdLock(const char* path)
{
    // There is no O_CREAT, so a missing file gives exit code 2. LOCK_EX blocks until the lock is
    // granted, and the lock is kept until the close after release.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 2;
    report("held");
    waitForRelease();
    ::close(fd);
    return 0;
}

// The holder's one connection to the file, as another tool would open it.
QSqlDatabase openHolderConnection(const QString& path)
{
    // The connection is named "holder". Each role opens it inside an inner block so that db and
    // its queries are gone before removeDatabase runs.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(path);
    db.open();
    return db;
}

int holdWriteAhead(int argc, char** argv, const QString& path, int patients)
{
    // The application object must exist before any connection, because Qt's SQL driver loading
    // needs one.
    QCoreApplication application(argc, argv);
    {
        QSqlDatabase db = openHolderConnection(path);
        if (!db.isOpen())
            return 2;
        QSqlQuery query(db);
        // No checkpoint until the connection closes: the rows stay in the WAL.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) || !db.transaction())
            return 3;
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO T_Patients (oid, name) VALUES (:0, :1)"));
        // Rows get oids "{w0}", "{w1}" and so on. patients 0 inserts nothing.
        for (int i = 0; i < patients; ++i) {
            insert.bindValue(0, QStringLiteral("{w%1}").arg(i));
            insert.bindValue(1, QStringLiteral("Anders %1").arg(i));
            if (!insert.exec())
                return 4;
        }
        if (!db.commit())
            return 5;
        report("written");
        waitForRelease();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    return 0;
}

// One line from the test.
bool waitForLine()
{
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1)
        if (c == '\n')
            return true;
    return false;
}

int readInWalMode(int argc, char** argv, const QString& path)
{
    QCoreApplication application(argc, argv);
    {
        QSqlDatabase db = openHolderConnection(path);
        if (!db.isOpen())
            return 2;
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next() ||
            query.value(0).toString() != QLatin1String("wal") ||
            !query.exec(QStringLiteral("SELECT count(*) FROM T_Patients")) || !query.next())
            return 3;
        query.finish();
        report("read");
        // Only a full line from commitAfterwards triggers the insert. If stdin closes first, the
        // child exits without writing.
        if (waitForLine()) {
            const bool committed =
                query.exec(QStringLiteral("INSERT INTO T_Patients (oid, name) VALUES ('{after}', 'Danach')"));
            report(committed ? "committed" : "refused");
            waitForRelease();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    return 0;
}

int holdTransaction(int argc, char** argv, const QString& path, const QByteArray& kind)
{
    QCoreApplication application(argc, argv);
    {
        QSqlDatabase db = openHolderConnection(path);
        if (!db.isOpen())
            return 2;
        QSqlQuery query(db);
        // Only "writing-wal" switches the journal mode. Every kind other than "reading" runs the
        // UPDATE.
        if (kind == "writing-wal" && !query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return 3;
        // A one-page cache means the transaction's changed pages cannot all be kept in memory.
        if (!query.exec(QStringLiteral("PRAGMA cache_size=1")) || !db.transaction())
            return 3;
        if (kind == "reading") {
            if (!query.exec(QStringLiteral("SELECT count(*) FROM T_Patients")) || !query.next())
                return 4;
            // The read the SELECT began lasts until the rollback, even after finish().
            query.finish();
        } else if (!query.exec(QStringLiteral("UPDATE T_Patients SET name = name || ' (geändert)'"))) {
            return 4;
        }
        report("inside");
        waitForRelease();
        // The rollback leaves the file's content as it was before.
        db.rollback();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    return 0;
}

// SQLite's own writes of the stalled restore, through its table of system calls.
QRegularExpression s_stalledFile;
// Set to write - 1 by stalledRestore. The post-decrement makes the stall happen on that numbered
// write to a matching file: for write 3 it goes 2, then 1, then stall. Once negative, every later
// matching write calls waitForRelease too, which returns at once after stdin is closed.
int s_writesBeforeStall = 0; // into a watched file
using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
using Pwrite64 = ssize_t (*)(int, const void*, size_t, off64_t);
using Write = ssize_t (*)(int, const void*, size_t);
Pwrite s_pwrite = nullptr;
Pwrite64 s_pwrite64 = nullptr;
Write s_write = nullptr;

void stallOnWatchedFile(int fd)
{
    char link[4096];
    // The descriptor is resolved through /proc to its path, and only the part after the last '/'
    // is matched. readlink does not terminate the buffer, so length bounds it.
    const ssize_t length =
        ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), link, sizeof link - 1);
    if (length <= 0)
        return;
    const QString name = QFile::decodeName(QByteArray(link, int(length))).section(QLatin1Char('/'), -1);
    if (!s_stalledFile.match(name).hasMatch() || s_writesBeforeStall-- > 0)
        return;
    report("stalled");
    waitForRelease();
}

ssize_t stallingPwrite(int fd, const void* data, size_t size, off_t offset)
{
    stallOnWatchedFile(fd);
    return s_pwrite(fd, data, size, offset);
}

ssize_t stallingPwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    stallOnWatchedFile(fd);
    return s_pwrite64(fd, data, size, offset);
}

ssize_t stallingWrite(int fd, const void* data, size_t size)
{
    stallOnWatchedFile(fd);
    return s_write(fd, data, size);
}

int stalledRestore(int argc, char** argv, const QString& backup, const QString& target, const QString& pattern,
                   int write)
{
    QCoreApplication application(argc, argv);
    s_stalledFile.setPattern(pattern);
    // A write of 0, such as an unparsable number, gives -1, which stalls at the first matching
    // write.
    s_writesBeforeStall = write - 1;
    // The wrappers go into the default VFS before restoreBackupFile opens any file. xGetSystemCall
    // returns null for calls this build does not have, and those are left alone.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    s_pwrite = reinterpret_cast<Pwrite>(vfs->xGetSystemCall(vfs, "pwrite"));
    s_pwrite64 = reinterpret_cast<Pwrite64>(vfs->xGetSystemCall(vfs, "pwrite64"));
    s_write = reinterpret_cast<Write>(vfs->xGetSystemCall(vfs, "write"));
    if (s_pwrite)
        vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(stallingPwrite));
    if (s_pwrite64)
        vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(stallingPwrite64));
    if (s_write)
        vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(stallingWrite));
    // The outcome travels as the printed word and the exit code stays 0. If no matching write
    // happens, "stalled" never appears and the parent's m_holds ends false.
    report(restoreBackupFile(backup, target) ? "restored" : "refused");
    return 0;
}
} // namespace

bool runFileHolder(int argc, char** argv, int* code)
{
    // Arity must match exactly. Returning false tells the caller that argv names no role.
    if (argc == 3 && qstrcmp(argv[1], s_lockRole) == 0) {
        *code = holdLock(argv[2]);
        return true;
    }
    if (argc == 4 && qstrcmp(argv[1], s_walRole) == 0) {
        *code = holdWriteAhead(argc, argv, QFile::decodeName(argv[2]), QByteArray(argv[3]).toInt());
        return true;
    }
    if (argc == 3 && qstrcmp(argv[1], s_walReaderRole) == 0) {
        *code = readInWalMode(argc, argv, QFile::decodeName(argv[2]));
        return true;
    }
    if (argc == 4 && qstrcmp(argv[1], s_transactionRole) == 0) {
        *code = holdTransaction(argc, argv, QFile::decodeName(argv[2]), argv[3]);
        return true;
    }
    if (argc == 6 && qstrcmp(argv[1], s_stalledRestoreRole) == 0) {
        *code = stalledRestore(argc, argv, QFile::decodeName(argv[2]), QFile::decodeName(argv[3]),
                               QString::fromUtf8(argv[4]), QByteArray(argv[5]).toInt());
        return true;
    }
    return false;
}

std::unique_ptr<FileHolder> FileHolder::lock(const QString& path)
{
    // Each ready word includes its newline, so a partial line does not count.
    return std::unique_ptr<FileHolder>(new FileHolder({QLatin1String(s_lockRole), path}, "held\n"));
}

std::unique_ptr<FileHolder> FileHolder::writeAhead(const QString& path, int patients)
{
    return std::unique_ptr<FileHolder>(
        new FileHolder({QLatin1String(s_walRole), path, QString::number(patients)}, "written\n"));
}

std::unique_ptr<FileHolder> FileHolder::readInWalMode(const QString& path)
{
    return std::unique_ptr<FileHolder>(new FileHolder({QLatin1String(s_walReaderRole), path}, "read\n"));
}

std::unique_ptr<FileHolder> FileHolder::inTransaction(const QString& path, const QString& kind)
{
    return std::unique_ptr<FileHolder>(new FileHolder({QLatin1String(s_transactionRole), path, kind}, "inside\n"));
}

std::unique_ptr<FileHolder> FileHolder::stalledRestore(const QString& backup, const QString& target,
                                                       const QString& fileNamePattern, int write,
                                                       const QProcessEnvironment& environment)
{
    return std::unique_ptr<FileHolder>(
        new FileHolder({QLatin1String(s_stalledRestoreRole), backup, target, fileNamePattern, QString::number(write)},
                       "stalled\n", environment));
}

FileHolder::FileHolder(const QStringList& arguments, const QByteArray& ready, const QProcessEnvironment& environment)
    : m_process(new QProcess)
{
    // Only stdout is read as the protocol, and the child's stderr goes straight to the test's
    // stderr.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProcessEnvironment(environment);
    m_process->start(QCoreApplication::applicationFilePath(), arguments);
    // The constructor blocks until the child reports or the wait gives up.
    m_holds = waitFor(ready);
}

bool FileHolder::waitFor(const QByteArray& text)
{
    // m_out keeps all output so far. Each wait lasts up to 30 s, and the loop also stops once the
    // child has ended. The last read picks up data that arrived after the final wait.
    while (!m_out.contains(text) && m_process->waitForReadyRead(30000))
        m_out += m_process->readAllStandardOutput();
    m_out += m_process->readAllStandardOutput();
    return m_out.contains(text);
}

bool FileHolder::commitAfterwards()
{
    // This sends the line that readInWalMode's waitForLine expects, then waits for either answer.
    m_process->write("commit\n");
    m_process->waitForBytesWritten(30000);
    while (!m_out.contains("committed\n") && !m_out.contains("refused\n") && m_process->waitForReadyRead(30000))
        m_out += m_process->readAllStandardOutput();
    return m_out.contains("committed\n");
}

void FileHolder::kill()
{
    // This ends the child wherever it is, for example mid-restore, without any of its own cleanup.
    m_process->kill();
    m_process->waitForFinished(30000);
}

FileHolder::~FileHolder()
{
    // Closing stdin gives end of file to waitForRelease and waitForLine, so the child releases its
    // hold and exits. It is killed only if that takes longer than 30 s.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(30000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
}
