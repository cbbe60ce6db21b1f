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
    // A file the user chose: only read, and nothing is written beside it. The
    // committed transactions of a -wal beside it count; they are read from a
    // private copy of the two files.
    Chosen,
    // One of the program's own files, read as any reader does (a journal of
    // an interrupted write is honoured); reading it leaves no WAL or
    // WAL index behind.
    Own,
};

// Builds a new file of the schema beside target, copies into it the rows of
// each known table of source (every column of the declaration, keeping rowids,
// values as stored; a REAL that lands in a TEXT column as the program showed
// it), checks it and renames it over target in one step. Where target is a
// symbolic link, the file it names is replaced and the link stays. source must
// pass SQLite's integrity check; a table that is not an ordinary rowid table,
// lacks a column of the declaration or repeats a unique value refuses it, and
// so does a target that cannot be written or that another connection is
// writing (a -journal or -wal with content beside it). The new file is held
// locked while it exists (see removeLeftoverCopies). On failure target is
// untouched and the new file is gone; false, with the reason in *error where
// given.
bool copyRowsOver(const QString& source, RowSource kind, const QString& target, const RowCopySchema& schema,
                  QString* error = nullptr);

// Removes what a killed copy onto one of the targets left beside it (beside
// the file a link names as well): a new file that no live process holds
// locked, with its journal, and a journal whose file is gone; also the copies
// older builds made. Nothing else is touched, and a copy still being written
// stays.
void removeLeftoverCopies(const QStringList& targets);
