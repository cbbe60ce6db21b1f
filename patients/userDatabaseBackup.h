#pragma once

#include <QDate>
#include <QString>

#include <memory>

class QSqlDatabase;
class QTemporaryFile;

// Copies of the user database file: the backup the user keeps, and the restore
// of one over the user database. Both work on closed files; the caller closes
// the database connection around them.

// The name a new backup is offered under: "<folder>/yyyyMMdd-Datensicherung.db".
QString suggestedBackupFile(const QString& folder, const QDate& today);

// Copies the database file to target. The copy is written under a temporary
// name beside target and takes target's name (replacing a file there) only
// once it is complete, readable and writable by the owner alone. On failure
// target is as it was and no temporary file is left.
bool writeBackupFile(const QString& databaseFile, const QString& target);

// An SQLite database that passes its integrity check and holds T_Patients,
// each of its user tables an ordinary table, unique on its oid, with every
// column of the current declarations (or of the older ones, which have the
// same names). Leaves nothing behind.
bool isSoundUserDatabase(const QString& path);

// Replaces the database file by a copy of backupFile. The copy is made beside
// the database file and checked first; the database file is replaced only
// when the copy is a sound user database, and then becomes the owner's alone
// and writable whatever backupFile's permissions. Returns false, the database
// file untouched, otherwise.
bool restoreBackupFile(const QString& backupFile, const QString& databaseFile);

// A copy of file beside it, the owner's alone, removed with the object; null
// when it cannot be made. The restore keeps the earlier database file so until
// the restored one has shown it can be used.
std::unique_ptr<QTemporaryFile> keepCopy(const QString& file);

// Whether the patients of the database can be read as the patient list reads
// them: its statement, and every row of it.
bool patientsReadable(const QSqlDatabase& db);
