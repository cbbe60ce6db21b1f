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

// The user database's tables, created with TEXT where text is kept, so that a
// postal code "01234" or a telephone number keeps its leading zero or plus.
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
// tables in one transaction, keeping every row. A table whose columns differ
// from the expected ones is left as it is. Returns false, with the driver's
// text in *error, when the conversion failed and was rolled back.
bool convertUserTables(const QString& connectionName, QString* error);

// Creates the user tables a file lacks, then converts old tables where that
// succeeds; a failed conversion leaves the old tables in use. Returns false
// after a failure to create a table has been shown to the user.
bool completeUserSchema(const QString& connectionName);
