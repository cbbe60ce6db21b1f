#include "userDatabaseBackup.h"

#include "databases.h"
#include "fileContents.h"
#include "rowCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes a copy of source to target atomically: a temporary file beside
// target, private to the owner, renamed over target when complete.
bool replaceWithCopy(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile gives the new file the permissions of the one it replaces,
    // or the umask's; patient records are the owner's alone.
    if (!out.setPermissions(ownerOnly) || !copyContents(in, out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
} // namespace

QString suggestedBackupFile(const QString& folder, const QDate& today)
{
    return folder + QLatin1Char('/') + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("-Datensicherung.db");
}

bool writeBackupFile(const QString& databaseFile, const QString& target)
{
    if (databaseFile.isEmpty() || target.isEmpty() || QFileInfo(target).isDir())
        return false;
    return replaceWithCopy(databaseFile, target);
}

bool restoreBackupFile(const QString& backupFile, const QString& databaseFile)
{
    if (backupFile.isEmpty() || databaseFile.isEmpty())
        return false;
    return copyRowsOver(backupFile, RowSource::Chosen, databaseFile, userRowCopySchema(PatientsTable::Required));
}
