#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A database file rebuilt from another file's rows: the restore of a backup
// over the user database, the conversion of a file with older declarations.
// Only the rows of the known tables are taken, never the other file's schema:
// its triggers, indexes, views, constraints and column types stay behind.

struct RowCopyTable
{
    QString name;
    QString createStatement; // the program's own declaration
    bool required = false;   // a source without it is refused; otherwise the table comes out empty
};

struct RowCopySchema
{
    QList<RowCopyTable> tables;
    QStringList afterwards; // the program's own indexes, made once the rows are in
    bool ownerOnly = false; // the new file is the owner's alone; otherwise it takes the replaced file's mode
};

enum class RowSource {
    // A file the user chose: only read, and nothing is written beside it. A
    // -wal or a hot -journal beside it counts as SQLite counts it; it is read
    // from a private copy of the two files (see copyForReading).
    Chosen,
    // One of the program's own files, read as any reader does through a
    // connection that can write (a journal of an interrupted write is rolled
    // back first); reading it leaves no WAL or WAL index behind.
    Own,
};

// Builds a new file of the schema (with target's page size, in a hidden file
// beside target, see HiddenCopy), copies into it the rows of each known table
// of source (every column of the declaration, keeping rowids, values as
// stored; a REAL that lands in a TEXT column as the program showed it),
// checks it, and writes it into target through SQLite's online backup, in one
// write transaction on a connection to target: other connections open on
// target see the new data at their next read, and a kill leaves SQLite's
// journal, which rolls back to the old data. target is written through a link
// it may be; a missing one is made. source must pass SQLite's integrity check;
// a table that is not an ordinary rowid table, lacks a column of the
// declaration or repeats a unique value refuses it, and so does a target that
// cannot be written or on which another connection holds a transaction
// longer than a few seconds. On failure target is untouched and the hidden
// files are gone; false, with the reason in *error where given.
bool writeRowsInto(const QString& source, RowSource kind, const QString& target, const RowCopySchema& schema,
                   QString* error = nullptr);
