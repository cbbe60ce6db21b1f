#include "userDatabaseBackup.h"

#include "HiddenCopy.h"
#include "databases.h"
#include "rowCopy.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace
{
// Long enough for another connection's transaction of a user's edit to end.
const int s_busyTimeoutMs = 5000;

struct Connection
{
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    bool open(const QString& path)
    {
        return sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
};

// SQLite's online backup of the file into the new one: the state of its
// last commit, a WAL's transactions included.
bool backUp(const QString& databaseFile, const QString& copy)
{
    // For writing: a hot journal is rolled back before anything is read.
    Connection source;
    Connection into;
    if (!source.open(databaseFile) || !into.open(copy))
        return false;
    sqlite3_busy_timeout(source.db, s_busyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(into.db, "main", source.db, "main");
    if (!backup)
        return false;
    const int step = sqlite3_backup_step(backup, -1);
    if (sqlite3_backup_finish(backup) != SQLITE_OK || step != SQLITE_DONE)
        return false;
    // The pages of a file in WAL mode say so; a backup is a file of its own,
    // which a reader opens without making a WAL beside it.
    return sqlite3_exec(into.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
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
