#pragma once

#include "rowCopy.h"

#include <QString>
#include <QStringList>

class QSqlDatabase;

// The repertory database's connection; the user database uses Qt's default one.
const QString zavuzeduvadConnectionName = QStringLiteral("ZavuzeduvadDB");

// Opens or creates both databases and their tables in appDataPath(), after
// removing what a killed copy left beside them (removeLeftoverCopies). A
// journal a killed write left is SQLite's: it rolls a hot one back, and
// removes one whose header was not yet final at a write transaction that is
// rolled back. A file whose tables still have the older STRING declarations
// (numeric affinity) is rebuilt from its rows once, with TEXT, when it passes
// SQLite's integrity check, and the rebuilt rows are written into it through
// SQLite (see writeRowsInto); a file that fails, or that another connection
// keeps in a transaction, is used as it is, and nothing here writes into it.
// Returns false after the failure has been shown to the user.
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
// cannot be made (read-only, or an older file left as it is because it fails
// SQLite's integrity check) is read all the same, only more slowly. Returns
// whether the index exists afterwards.
bool createRepertoryIndex(const QSqlDatabase& db);

// The user tables as a rebuilt file takes them (see writeRowsInto), the
// owner's alone. A restored backup must hold T_Patients; an older file of the
// program's own gets the table when it lacks it, as a new file does.
enum class PatientsTable { Required, MadeWhenMissing };
RowCopySchema userRowCopySchema(PatientsTable patients);
