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
    Chosen, // a file the user chose: read as a file nobody changes, so nothing is written beside it
    Own,    // one of the program's own files: read-only, its journal honoured
};

// Builds a new file of the schema beside target, copies into it the rows of
// each known table of source (every column of the declaration, keeping rowids,
// values as stored; a REAL that lands in a TEXT column as the program showed
// it), checks it and renames it over target in one step. source must pass
// SQLite's integrity check; a table that is not an ordinary table, lacks a
// column of the declaration or repeats a unique value refuses it, and so does
// a target that cannot be written. On failure target is untouched and the new
// file is gone; false, with the reason in *error where given.
bool copyRowsOver(const QString& source, RowSource kind, const QString& target, const RowCopySchema& schema,
                  QString* error = nullptr);

// Removes from folder what a killed copy onto one of the named files left
// there: the new file and its journal, and the copies older builds made
// beside the user database. Nothing else is touched.
void removeLeftoverCopies(const QString& folder, const QStringList& targetNames);
