#include "rowCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <fcntl.h>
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

QString sourceUri(const QString& path, RowSource kind)
{
    // A chosen file is read as one nobody changes: SQLite then makes no
    // journal, WAL index or lock beside it, also for a backup in WAL mode. The
    // program's own file is read as any reader does, so that a journal left
    // by an interrupted write is honoured.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
           (kind == RowSource::Chosen ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=ro"));
}

bool writable(const QString& path)
{
    // The effective rights, as a write would meet them.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void removeWithSideFiles(const QString& path)
{
    QFile::remove(path);
    for (const QString& suffix : s_sideFiles)
        QFile::remove(path + suffix);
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

        // Only an ordinary table of the source is read. A view or a virtual
        // table could give rows as well, but what they give is another
        // statement's or module's idea of the table, and a module this
        // program lacks fails every read; such a file is refused. So is a
        // table without rowids, since the copy keeps each row's rowid.
        const QList<QVariantList> kinds =
            rows(QStringLiteral("SELECT type, sql FROM src.sqlite_master WHERE type IN ('table', 'view') AND "
                                "name = :0 COLLATE NOCASE"),
                 {table.name});
        if (kinds.isEmpty()) {
            if (table.required)
                throw Failure{QStringLiteral("%1 is missing").arg(table.name)};
            return; // comes out empty
        }
        if (kinds.first().value(0).toString() != QLatin1String("table") ||
            kinds.first().value(1).toString().simplified().startsWith(QLatin1String("CREATE VIRTUAL"),
                                                                      Qt::CaseInsensitive))
            throw Failure{QStringLiteral("%1 is not an ordinary table").arg(table.name)};
        QStringList present;
        for (const QVariantList& column : rows(QStringLiteral("PRAGMA src.table_info(%1)").arg(name)))
            present.append(column.value(1).toString().toLower());
        for (const QString& column : std::as_const(columns))
            if (!present.contains(column.toLower()))
                throw Failure{QStringLiteral("%1.%2 is missing").arg(table.name, column)};

        // SQLite copies the values as stored, bytes of texts and blobs
        // included; NOT INDEXED keeps every value to the table itself, since
        // an index of the source may disagree with it. The new table's unique
        // columns refuse a repeated value.
        QStringList quotedColumns;
        for (const QString& column : std::as_const(columns))
            quotedColumns.append(quoted(column));
        const QString list = quotedColumns.join(QStringLiteral(", "));
        exec(
            QStringLiteral("INSERT INTO main.%1 (rowid, %2) SELECT rowid, %2 FROM src.%1 NOT INDEXED").arg(name, list));

        // A REAL copied into a TEXT column would be written with 15
        // significant digits; the program has always shown such a value as
        // Qt's text of the double ("inf", "0.30000000000000004"), and a
        // repertory's key is made from those texts.
        for (const QString& column : std::as_const(textColumns)) {
            const QString quotedColumn = quoted(column);
            const QList<QVariantList> reals =
                rows(QStringLiteral("SELECT rowid, %1 FROM src.%2 NOT INDEXED WHERE typeof(%1) = 'real'")
                         .arg(quotedColumn, name));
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
    const QFileInfo targetInfo(target);
    QString newFile;
    try {
        if (!QFileInfo(source).isFile())
            throw Failure{QStringLiteral("%1 is not a file").arg(source)};
        const QString encoding = textEncoding(source);
        if (encoding.isEmpty())
            throw Failure{QStringLiteral("%1 is not a database").arg(source)};
        struct stat targetStat = {};
        const bool targetExists = ::stat(QFile::encodeName(target).constData(), &targetStat) == 0;
        // A file the user or the system made read-only is left as it is,
        // though the folder would allow a rename over it.
        if (targetExists && !writable(target))
            throw Failure{QStringLiteral("%1 is read-only").arg(target)};

        {
            // Made the owner's alone before SQLite writes into it.
            QTemporaryFile file(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + s_newInfix +
                                QStringLiteral("XXXXXX"));
            if (!file.open())
                throw Failure{file.errorString()};
            file.setAutoRemove(false);
            newFile = file.fileName();
        }
        if (!schema.ownerOnly && targetExists &&
            ::chmod(QFile::encodeName(newFile).constData(), targetStat.st_mode & 07777) != 0)
            throw Failure{QStringLiteral("the mode of %1 cannot be kept").arg(target)};

        buildFile(newFile, encoding, source, kind, schema);

        // A journal of the target's own interrupted write would be played
        // back into the new file.
        if (QFileInfo(target + QStringLiteral("-journal")).size() > 0)
            throw Failure{QStringLiteral("%1 has a journal").arg(target)};
        if (!syncPath(newFile, false) ||
            ::rename(QFile::encodeName(newFile).constData(), QFile::encodeName(target).constData()) != 0)
            throw Failure{QStringLiteral("%1 cannot be replaced").arg(target)};
    } catch (const Failure& failure) {
        if (!newFile.isEmpty())
            removeWithSideFiles(newFile);
        if (error)
            *error = failure.text;
        return false;
    }
    // The rename is done; a failed sync of the folder only leaves it to the
    // system when it reaches the disk.
    syncPath(targetInfo.absolutePath(), true);
    return true;
}

void removeLeftoverCopies(const QString& folder, const QStringList& targetNames)
{
    QStringList names;
    for (const QString& name : targetNames)
        names.append(QRegularExpression::escape(name));
    const QRegularExpression leftover(QStringLiteral("^\\.(%1)(%2|%3)[A-Za-z0-9]{6}(-journal|-wal|-shm)?$")
                                          .arg(names.join(QLatin1Char('|')), QRegularExpression::escape(s_newInfix),
                                               QRegularExpression::escape(s_olderInfix)));
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (leftover.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
}
