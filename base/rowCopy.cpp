#include "rowCopy.h"

#include "fileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The new file's name beside the file it replaces; removeLeftoverCopies
// knows it, and the older builds' ".restore-" copies as well.
const QString s_newInfix = QStringLiteral(".new-");
const QString s_olderInfix = QStringLiteral(".restore-");
const QStringList s_sideFiles = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

struct Failure
{
    QString text;
};

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// The text encoding of an SQLite file, from its header; empty for a file
// that is not one. The new file must have the same, or SQLite refuses to
// attach the source (and texts would not keep their bytes).
QString textEncoding(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QString();
    switch (header.at(59)) {
    case 2:
        return QStringLiteral("UTF-16le");
    case 3:
        return QStringLiteral("UTF-16be");
    default:
        return QStringLiteral("UTF-8"); // 0 in a file without tables yet
    }
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString sourceUri(const QString& path, RowSource kind)
{
    // A chosen file is read as one nobody changes: SQLite then makes no
    // journal, WAL index or lock beside it. The program's own file (or the
    // private copy of a chosen one with its WAL) is opened for writing,
    // though nothing is written: a connection that can write removes the WAL
    // and WAL index it made once it is the last to close, where a read-only
    // one would leave them for good.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
           (kind == RowSource::Chosen ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=rw"));
}

bool writable(const QString& path)
{
    // The effective rights, as a write would meet them.
    return ::faccessat(AT_FDCWD, encoded(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool syncFolder(const QString& path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void removeSideFiles(const QString& path)
{
    for (const QString& suffix : s_sideFiles)
        QFile::remove(path + suffix);
}

qint64 sizeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(encoded(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

// The file a path names, every link followed; a path where nothing is yet
// stands for itself. Empty for a link that leads nowhere.
QString resolved(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat status = {};
    if (::lstat(encoded(absolute).constData(), &status) != 0)
        return errno == ENOENT ? absolute : QString();
    char* real = ::realpath(encoded(absolute).constData(), nullptr);
    if (!real)
        return QString();
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

// Whether the descriptor still holds the file that bears the name.
bool holdsNamedFile(int fd, const QString& path)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(encoded(path).constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Another connection's write that is not finished: its journal, or a WAL
// whose transactions are not all in the file yet. A rename now would let
// SQLite read them over the new file.
bool beingWritten(const QString& path)
{
    return sizeOf(path + QStringLiteral("-journal")) > 0 || sizeOf(path + QStringLiteral("-wal")) > 0;
}

// The new file beside the one it replaces, locked from the moment it is made
// until it has been renamed or removed, so that a start of the program meanwhile
// (removeLeftoverCopies) leaves it alone.
class NewFile
{
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { remove(); }

    void create(const QString& beside, mode_t mode)
    {
        const QFileInfo target(beside);
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() + s_newInfix;
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
            // Made the owner's alone before SQLite writes into it.
            const int fd = ::open(encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                throw Failure{QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)))};
            }
            // A start that swept the folder between the creation and the lock
            // has taken the file away: try another name. Where the file
            // system has no such locks the file goes unlocked.
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if ((!locked && errno == EWOULDBLOCK) || !holdsNamedFile(fd, name)) {
                ::close(fd);
                continue;
            }
            m_fd = fd;
            m_path = name;
            if (::fchmod(fd, mode) != 0)
                throw Failure{QStringLiteral("the mode of %1 cannot be set").arg(name)};
            return;
        }
        throw Failure{QStringLiteral("no new file beside %1").arg(beside)};
    }

    QString path() const { return m_path; }

    void renameOver(const QString& target)
    {
        if (::fsync(m_fd) != 0 || ::rename(encoded(m_path).constData(), encoded(target).constData()) != 0)
            throw Failure{QStringLiteral("%1 cannot be replaced").arg(target)};
        m_path.clear();
        ::close(m_fd); // the lock goes with it, and the file is the target now
        m_fd = -1;
    }

    void remove()
    {
        if (m_fd < 0)
            return;
        removeSideFiles(m_path);
        QFile::remove(m_path);
        m_path.clear();
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QString m_path;
};

// A folder of this process's own for the copy of a chosen file and its WAL,
// neither in the chosen file's folder nor in the target's: the copy must
// not appear beside either. Removed with all it holds.
std::unique_ptr<QTemporaryDir> privateFolder(const QStringList& avoided)
{
    QStringList avoid;
    for (const QString& path : avoided)
        avoid.append(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath());
    // The runtime folder is asked for only when needed: Qt makes one when there is none.
    for (const auto& base : {+[] { return QDir::tempPath(); },
                             +[] { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); },
                             +[] { return QDir::homePath(); }}) {
        const QString canonical = QFileInfo(base()).canonicalFilePath();
        if (canonical.isEmpty() || avoid.contains(canonical))
            continue;
        // mkdtemp: the owner's alone.
        auto folder = std::make_unique<QTemporaryDir>(canonical + QStringLiteral("/zavuzeduvad-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    throw Failure{QStringLiteral("no private folder for the copy")};
}

void copyPrivately(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !copyContents(in, out))
        throw Failure{QStringLiteral("%1 cannot be copied").arg(from)};
}

class Copy
{
public:
    explicit Copy(QSqlDatabase db) : m_db(std::move(db)) {}

    void exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query = prepared(statement);
        execute(query, values);
    }

    QList<QVariantList> rows(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query = prepared(statement);
        execute(query, values);
        QList<QVariantList> result;
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < columns; ++i)
                row.append(query.value(i));
            result.append(row);
        }
        if (query.lastError().isValid())
            throw Failure{query.lastError().text()};
        return result;
    }

    void checkIntegrity()
    {
        QStringList findings;
        for (const QVariantList& row : rows(QStringLiteral("PRAGMA src.integrity_check")))
            findings.append(row.value(0).toString());
        if (findings != QStringList(QStringLiteral("ok")))
            throw Failure{findings.join(QLatin1Char('\n'))};
    }

    void copyTable(const RowCopyTable& table)
    {
        exec(table.createStatement);
        const QString name = quoted(table.name);
        // Names and declared types of the new table, as its statement has them.
        QStringList columns;
        QStringList textColumns;
        for (const QVariantList& column : rows(QStringLiteral("PRAGMA main.table_info(%1)").arg(name))) {
            columns.append(column.value(1).toString());
            if (column.value(2).toString().compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0)
                textColumns.append(column.value(1).toString());
        }
        if (columns.isEmpty())
            throw Failure{QStringLiteral("%1 was not made").arg(table.name)};

        // Only an ordinary rowid table of the source is read. A view or a
        // virtual table could give rows as well, but what they give is
        // another statement's or module's idea of the table, and a module
        // this program lacks fails every read; such a file is refused. So is
        // a table without rowids, since the copy keeps each row's rowid.
        bool found = false;
        for (const QVariantList& entry : rows(QStringLiteral("PRAGMA src.table_list"))) {
            if (entry.value(1).toString().compare(table.name, Qt::CaseInsensitive) != 0)
                continue;
            found = true;
            if (entry.value(2).toString() != QLatin1String("table") || entry.value(4).toInt() != 0)
                throw Failure{QStringLiteral("%1 is not an ordinary table").arg(table.name)};
        }
        if (!found) {
            if (table.required)
                throw Failure{QStringLiteral("%1 is missing").arg(table.name)};
            return; // comes out empty
        }
        QStringList present;
        for (const QVariantList& column : rows(QStringLiteral("PRAGMA src.table_info(%1)").arg(name)))
            present.append(column.value(1).toString().toLower());
        for (const QString& column : std::as_const(columns))
            if (!present.contains(column.toLower()))
                throw Failure{QStringLiteral("%1.%2 is missing").arg(table.name, column)};
        // A column of that name hides the rowid under it; one of its other
        // names still reaches it.
        QString rowid;
        for (const char* alias : {"rowid", "_rowid_", "oid"})
            if (!present.contains(QLatin1String(alias))) {
                rowid = QLatin1String(alias);
                break;
            }
        if (rowid.isEmpty())
            throw Failure{QStringLiteral("the rowids of %1 are hidden by its columns").arg(table.name)};

        // SQLite copies the values as stored, bytes of texts and blobs
        // included; NOT INDEXED keeps every value to the table itself, since
        // an index of the source may disagree with it. The new table's unique
        // columns refuse a repeated value.
        QStringList quotedColumns;
        for (const QString& column : std::as_const(columns))
            quotedColumns.append(quoted(column));
        const QString list = quotedColumns.join(QStringLiteral(", "));
        exec(QStringLiteral("INSERT INTO main.%1 (rowid, %2) SELECT %3, %2 FROM src.%1 NOT INDEXED")
                 .arg(name, list, rowid));

        // A REAL copied into a TEXT column would be written with 15
        // significant digits; the program has always shown such a value as
        // Qt's text of the double ("inf", "0.30000000000000004"), and a
        // repertory's key is made from those texts.
        for (const QString& column : std::as_const(textColumns)) {
            const QString quotedColumn = quoted(column);
            const QList<QVariantList> reals =
                rows(QStringLiteral("SELECT %3, %1 FROM src.%2 NOT INDEXED WHERE typeof(%1) = 'real'")
                         .arg(quotedColumn, name, rowid));
            if (reals.isEmpty())
                continue;
            QSqlQuery update =
                prepared(QStringLiteral("UPDATE main.%1 SET %2 = :0 WHERE rowid = :1").arg(name, quotedColumn));
            for (const QVariantList& real : reals)
                execute(update, {real.value(1).toString(), real.value(0)});
        }

        const QString counted = QStringLiteral("SELECT count(*) FROM %1.%2 NOT INDEXED");
        const qlonglong copied = rows(counted.arg(QStringLiteral("main"), name)).value(0).value(0).toLongLong();
        const qlonglong stored = rows(counted.arg(QStringLiteral("src"), name)).value(0).value(0).toLongLong();
        if (copied != stored)
            throw Failure{QStringLiteral("%1: %2 of %3 rows copied").arg(table.name).arg(copied).arg(stored)};
    }

private:
    QSqlQuery prepared(const QString& statement)
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            throw Failure{query.lastError().text()};
        return query;
    }

    static void execute(QSqlQuery& query, const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            throw Failure{query.lastError().text()};
    }

    QSqlDatabase m_db;
};

void buildFile(const QString& path, const QString& encoding, const QString& source, RowSource kind,
               const RowCopySchema& schema)
{
    const QString connection = QStringLiteral("zavuzeduvad-row-copy-") + QUuid::createUuid().toString();
    try {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            // ATTACH takes the source's URI only on a connection opened for URIs.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            if (!db.open())
                throw Failure{db.lastError().text()};
            Copy copy(db);
            copy.exec(QStringLiteral("PRAGMA encoding = '%1'").arg(encoding));
            copy.exec(QStringLiteral("ATTACH DATABASE :0 AS src"), {sourceUri(source, kind)});
            copy.checkIntegrity();
            if (!db.transaction())
                throw Failure{db.lastError().text()};
            try {
                for (const RowCopyTable& table : schema.tables)
                    copy.copyTable(table);
                for (const QString& statement : schema.afterwards)
                    copy.exec(statement);
            } catch (const Failure&) {
                db.rollback();
                throw;
            }
            if (!db.commit())
                throw Failure{db.lastError().text()};
            copy.exec(QStringLiteral("DETACH DATABASE src"));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    } catch (const Failure&) {
        QSqlDatabase::removeDatabase(connection);
        throw;
    }
}
} // namespace

bool copyRowsOver(const QString& source, RowSource kind, const QString& target, const RowCopySchema& schema,
                  QString* error)
{
    NewFile newFile;
    std::unique_ptr<QTemporaryDir> privateCopy;
    QString replaced;
    try {
        // A link is left as it is; the file it names is replaced.
        replaced = resolved(target);
        QString read = resolved(source);
        if (replaced.isEmpty())
            throw Failure{QStringLiteral("%1 leads nowhere").arg(target)};
        if (read.isEmpty() || !QFileInfo(read).isFile())
            throw Failure{QStringLiteral("%1 is not a file").arg(source)};
        const QString encoding = textEncoding(read);
        if (encoding.isEmpty())
            throw Failure{QStringLiteral("%1 is not a database").arg(source)};
        struct stat targetStat = {};
        const bool targetExists = ::stat(encoded(replaced).constData(), &targetStat) == 0;
        // A file the user or the system made read-only is left as it is,
        // though the folder would allow a rename over it.
        if (targetExists && !writable(replaced))
            throw Failure{QStringLiteral("%1 is read-only").arg(target)};
        if (beingWritten(replaced))
            throw Failure{QStringLiteral("%1 is being written").arg(target)};

        if (kind == RowSource::Chosen && sizeOf(read + QStringLiteral("-wal")) > 0) {
            // Transactions another connection committed into the WAL belong
            // to the file; SQLite reads them from a copy of both, where it
            // may make what it needs.
            privateCopy = privateFolder({read, replaced});
            const QString copy = privateCopy->filePath(QStringLiteral("backup.db"));
            copyPrivately(read + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
            copyPrivately(read, copy);
            read = copy;
            kind = RowSource::Own;
        }

        newFile.create(replaced, schema.ownerOnly || !targetExists ? mode_t(0600) : targetStat.st_mode & 07777);
        buildFile(newFile.path(), encoding, read, kind, schema);

        // Checked again: another connection may have begun meanwhile.
        if (beingWritten(replaced))
            throw Failure{QStringLiteral("%1 is being written").arg(target)};
        newFile.renameOver(replaced);
    } catch (const Failure& failure) {
        newFile.remove();
        if (error)
            *error = failure.text;
        return false;
    }
    // The rename is done; a failed sync of the folder only leaves it to the
    // system when it reaches the disk.
    syncFolder(QFileInfo(replaced).absolutePath());
    return true;
}

namespace
{
void removeLeftoversOf(const QString& target)
{
    const QFileInfo info(target);
    const QRegularExpression leftover(QStringLiteral("^\\.%1(%2|%3)[A-Za-z0-9]{6}(-journal|-wal|-shm)?$")
                                          .arg(QRegularExpression::escape(info.fileName()),
                                               QRegularExpression::escape(s_newInfix),
                                               QRegularExpression::escape(s_olderInfix)));
    const QDir dir(info.absolutePath());
    // Each side file with the file it belongs to.
    QList<QPair<QString, QString>> sideFiles;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        if (match.hasCaptured(2)) {
            sideFiles.append({path, dir.filePath(name.left(match.capturedStart(2)))});
            continue;
        }
        // A copy under way holds its file locked; a killed one's lock went
        // with its process.
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status = {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            holdsNamedFile(fd, path)) {
            removeSideFiles(path);
            QFile::remove(path);
        }
        ::close(fd);
    }
    // A journal goes with its file; one whose file is gone is left over.
    for (const auto& [path, file] : std::as_const(sideFiles)) {
        struct stat status = {};
        if (::lstat(encoded(file).constData(), &status) != 0 && errno == ENOENT)
            QFile::remove(path);
    }
}
} // namespace

void removeLeftoverCopies(const QStringList& targets)
{
    for (const QString& target : targets) {
        removeLeftoversOf(target);
        const QString file = resolved(target);
        if (!file.isEmpty() && file != QFileInfo(target).absoluteFilePath())
            removeLeftoversOf(file);
    }
}
