#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// The repertory database's connection; the user database uses Qt's default one.
const QString zavuzeduvadConnectionName = QStringLiteral("ZavuzeduvadDB");

// Opens or creates both databases and their tables in appDataPath(). Returns
// false after the failure has been shown to the user.
bool openDatabases();
void closeDatabases();

// The tables, created with TEXT where text is kept, so that a postal code
// "01234", a telephone number or a level "007" of a repertory keeps its
// leading zero or plus.
QStringList userSchemaStatements();
QStringList repertorySchemaStatements();

// The index that gives the symptom tree's load (one repertory, ordered by its
// six levels) its order without sorting every row. Made when the repertory
// database is opened, for older files too, and by the import; a file where it
// cannot be made (read-only) is read all the same, only more slowly. Returns
// whether the index exists afterwards.
bool createRepertoryIndex(const QSqlDatabase& db);

// Older files declared the user tables' text columns as STRING (numeric
// affinity). Rebuilds each such table once with the current declarations, all
// tables in one transaction, keeping every row; a number stored as REAL keeps
// the text the program showed for it. A table whose columns differ from the
// expected ones is left as it is, and so is a file that fails SQLite's quick
// check. After a conversion the file is compacted once; where that fails it
// stays converted. Returns false, with the driver's text (or the check's
// findings) in *error, when nothing was converted.
bool convertUserTables(const QString& connectionName, QString* error);

// The columns the user tables of the file lack, as "table.column": those of
// the current declarations (older files have the same names), for each table
// the file holds. A table the file does not hold is made when it is opened.
QStringList missingUserColumns(const QSqlDatabase& db);

// The user tables of the file that cannot hold the program's records: one that
// is not an ordinary table (a view, a virtual table, a shadow table of one), or
// one in which two rows may share an oid, since every write replaces the row of
// its oid. That takes a unique index over the column oid alone, whether the
// table declares it or it was made on its own, and for every row. A table the
// file does not hold is not named.
QStringList unusableUserTables(const QSqlDatabase& db);

// The same for the repertory tables, whose texts were STRING as well; the
// tree index goes with the old table and is made anew in the same transaction.
bool convertRepertoryTables(const QString& connectionName, QString* error);

// Creates the user tables a file lacks, then converts old tables where that
// succeeds; a failed conversion leaves the old tables in use. Returns false
// after a failure to create a table has been shown to the user.
bool completeUserSchema(const QString& connectionName);
