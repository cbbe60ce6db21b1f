#pragma once

#include <QDate>
#include <QString>

// The backup the user keeps of the user database file, and the restore of one
// over it. Both work on closed files; the caller closes the database
// connection around them.

// The name a new backup is offered under: "<folder>/yyyyMMdd-Datensicherung.db".
QString suggestedBackupFile(const QString& folder, const QDate& today);

// Copies the database file to target. The copy is written under a temporary
// name beside target and takes target's name (replacing a file there) only
// once it is complete, readable and writable by the owner alone. On failure
// target is as it was and no temporary file is left.
bool writeBackupFile(const QString& databaseFile, const QString& target);

// Replaces the database file by a new file of the program's own schema that
// holds the rows of backupFile (see copyRowsOver): T_Patients must be there,
// T_Consultations and T_Calculations come out empty where they are not, and
// nothing of the backup's schema comes along. The database file is replaced
// in one rename, the owner's alone and writable whatever backupFile's
// permissions; until then it is untouched, and stays so on failure (false).
// backupFile is only read, and nothing is written beside it.
bool restoreBackupFile(const QString& backupFile, const QString& databaseFile);
