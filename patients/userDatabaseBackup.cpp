#include "userDatabaseBackup.h"

#include "HiddenCopy.h"
#include "SqliteConnection.h"
#include "databases.h"
#include "rowCopy.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace
{
// SQLite's online backup of the file into the new one: the state of its
// last commit, a WAL's transactions included.
bool backUp(const QString& databaseFile, const QString& copy)
{
    // For writing: a hot journal is rolled back before anything is read.
    SqliteConnection source;
    SqliteConnection into;
    if (!source.open(QFile::encodeName(databaseFile), SQLITE_OPEN_READWRITE) ||
        !into.open(QFile::encodeName(copy), SQLITE_OPEN_READWRITE))
        return false;
    source.setBusyTimeout();
    // The pages of a file in WAL mode say so; a backup is a file of its own,
    // which a reader opens without making a WAL beside it.
    return into.copyPagesFrom(source) && into.exec("PRAGMA journal_mode = DELETE");
}
} // namespace

QString suggestedBackupFile(const QString& folder, const QDate& today)
{
    return folder + QLatin1Char('/') + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("-Datensicherung.db");
}

bool writeBackupFile(const QString& databaseFile, const QString& target)
{
    if (databaseFile.isEmpty() || target.isEmpty() || QFileInfo(target).isDir() || !QFileInfo(databaseFile).isFile())
        return false;
    HiddenCopy copy;
    return copy.create(target, HiddenCopy::Purpose::NewFile, nullptr) && backUp(databaseFile, copy.path()) &&
           copy.renameTo(target);
}

bool restoreBackupFile(const QString& backupFile, const QString& databaseFile)
{
    if (backupFile.isEmpty() || databaseFile.isEmpty())
        return false;
    return copyRowsOver(backupFile, RowSource::Chosen, databaseFile, userRowCopySchema(PatientsTable::Required));
}
