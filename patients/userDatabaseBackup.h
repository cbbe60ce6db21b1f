#pragma once

#include <QDate>
#include <QString>

// The backup the user keeps of the user database file, and the restore of one
// over it. Both go through SQLite, beside any other connection to the file.

// The name a new backup is offered under: "<folder>/yyyyMMdd-Datensicherung.db".
QString suggestedBackupFile(const QString& folder, const QDate& today);

// Writes SQLite's online backup of the database file to target: the state of
// its last commit, in any journal mode, waiting a few seconds for another
// connection's transaction. Where target is a link, the file it names is
// written and the link stays; a link that leads nowhere fails. The backup is
// made in a new file beside the file written, the owner's alone, and takes its
// name (replacing a file there) only once it is complete, the folder synced.
// On failure target is as it was and the new file is gone.
bool writeBackupFile(const QString& databaseFile, const QString& target);

// Writes into the database file a new file of the program's own schema that
// holds the rows of backupFile (see writeRowsInto): T_Patients must be there,
// T_Consultations and T_Calculations come out empty where they are not, and
// nothing of the backup's schema comes along. The database file takes the new
// data in one SQLite transaction and is the owner's alone afterwards; on
// failure (false) it is untouched. backupFile is only read, as SQLite reads
// it, and nothing is written beside it.
bool restoreBackupFile(const QString& backupFile, const QString& databaseFile);
