#include "rowCopy.h"

#include "HiddenCopy.h"
#include "SqliteConnection.h"
#include "fileNames.h"
#include "hiddenCopies.h"
#include "ownerOnlyFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <cerrno>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Failure
{
    QString text;
};

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString sourceUri(const QString& path, RowSource kind)
{
    // A chosen file is read as one nobody changes: SQLite then makes no
    // journal, WAL index or lock beside it. The program's own file (or the
    // private copy of a chosen one with its side file) is opened for writing,
    // though nothing is written: such a connection rolls a hot journal back
    // before it reads, and removes the WAL and WAL index it made once it is
    // the last to close, where a read-only one would leave them for good.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
           (kind == RowSource::Chosen ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=rw"));
}

bool writable(const QString& path)
{
    // The effective rights, as a write would meet them.
    return ::faccessat(AT_FDCWD, encoded(path).constData(), W_OK, AT_EACCESS) == 0;
}

// A connection of SQLite's own, opened or the copy fails.
void open(SqliteConnection& connection, const QString& name, int flags)
{
    if (!connection.open(encoded(name), flags))
        throw Failure{QStringLiteral("%1: %2").arg(name, connection.error())};
}

QString value(SqliteConnection& connection, const char* statement)
{
    QString result;
    if (!connection.value(statement, &result))
        throw Failure{connection.error()};
    return result;
}

// The text encoding of the source as SQLite reads it, a page 1 still in the
// WAL included. The new file must have the same, or SQLite refuses to attach
// the source (and texts would not keep their bytes).
QString textEncoding(const QString& source, RowSource kind)
{
    SqliteConnection connection;
    open(connection, sourceUri(source, kind),
         SQLITE_OPEN_URI | (kind == RowSource::Chosen ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE));
    return value(connection, "PRAGMA encoding");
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

void buildFile(const QString& path, const QString& encoding, int pageSize, const QString& source, RowSource kind,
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
            // Before the first table; SQLite copies into a target in WAL mode
            // only from a file of its page size.
            copy.exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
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
            // The target takes every page as it is here, free ones too.
            if (copy.rows(QStringLiteral("PRAGMA freelist_count")).value(0).value(0).toLongLong() > 0)
                copy.exec(QStringLiteral("VACUUM"));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    } catch (const Failure&) {
        QSqlDatabase::removeDatabase(connection);
        throw;
    }
}

// Every page of the new file into the target (see copyPagesFrom).
void writeInto(SqliteConnection& target, const QString& newFile)
{
    SqliteConnection source;
    open(source, newFile, SQLITE_OPEN_READWRITE);
    if (!target.copyPagesFrom(source))
        throw Failure{target.error()};
}
} // namespace

bool writeRowsInto(const QString& source, RowSource kind, const QString& target, const RowCopySchema& schema,
                   QString* error)
{
    bool targetMade = false;
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    try {
        HiddenCopy readingCopy;
        HiddenCopy newFile;
        struct stat status = {};
        if (::lstat(encoded(targetPath).constData(), &status) != 0) {
            // A file the program makes as it makes a new database.
            if (errno != ENOENT || !createOwnerOnlyFile(targetPath))
                throw Failure{QStringLiteral("%1 cannot be made").arg(target)};
            targetMade = true;
        } else if (::stat(encoded(targetPath).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            throw Failure{QStringLiteral("%1 leads nowhere").arg(target)};
        } else if (!writable(targetPath)) {
            // A file the user or the system made read-only is left as it is.
            throw Failure{QStringLiteral("%1 is read-only").arg(target)};
        }
        // Where source is a link, SQLite finds the side files beside the file it names.
        QString read = QFileInfo(source).canonicalFilePath();
        if (read.isEmpty() || !QFileInfo(read).isFile())
            throw Failure{QStringLiteral("%1 is not a file").arg(source)};

        // Opened first: SQLite rolls back what a killed write left in it.
        SqliteConnection into;
        open(into, targetPath, SQLITE_OPEN_READWRITE);
        into.setBusyTimeout();
        if (sqlite3_db_readonly(into.handle(), "main") != 0)
            throw Failure{QStringLiteral("%1 is read-only").arg(target)};
        const int pageSize = value(into, "PRAGMA page_size").toInt();

        if (kind == RowSource::Chosen) {
            QString failure;
            if (!copyForReading(read, targetPath, &readingCopy, &failure))
                throw Failure{failure};
            if (!readingCopy.path().isEmpty()) {
                read = readingCopy.path();
                kind = RowSource::Own;
            }
        }
        const QString encoding = textEncoding(read, kind);

        QString failure;
        if (!newFile.create(targetPath, HiddenCopy::Purpose::NewFile, &failure))
            throw Failure{failure};
        buildFile(newFile.path(), encoding, pageSize, read, kind, schema);
        writeInto(into, newFile.path());
    } catch (const Failure& failure) {
        if (targetMade)
            QFile::remove(targetPath);
        if (error)
            *error = failure.text;
        return false;
    }
    // Written through a link as well, onto the file it names.
    if (schema.ownerOnly)
        ::chmod(encoded(targetPath).constData(), 0600);
    return true;
}
