#include "userDatabaseBackup.h"

#include "HiddenCopy.h"
#include "databases.h"
#include "pageCopy.h"
#include "rowCopy.h"

#include <QFile>
#include <QFileInfo>

namespace
{
// The file a backup is written to: the one a link names, so that the link
// stays a link (a user may keep one that leads to a backup drive). Empty for
// a link that leads nowhere.
QString writtenFile(const QString& target)
{
    const QFileInfo info(target);
    return info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
}
} // namespace

QString suggestedBackupFile(const QString& folder, const QDate& today)
{
    return folder + QLatin1Char('/') + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("-Datensicherung.db");
}

bool writeBackupFile(const QString& databaseFile, const QString& target)
{
    if (databaseFile.isEmpty() || target.isEmpty() || !QFileInfo(databaseFile).isFile())
        return false;
    const QString written = writtenFile(target);
    if (written.isEmpty() || QFileInfo(written).isDir())
        return false;
    HiddenCopy copy;
    return copy.create(written, HiddenCopy::Purpose::NewFile, nullptr) && writePageCopy(databaseFile, copy.path()) &&
           copy.renameTo(written);
}

bool restoreBackupFile(const QString& backupFile, const QString& databaseFile)
{
    if (backupFile.isEmpty() || databaseFile.isEmpty())
        return false;
    return writeRowsInto(backupFile, RowSource::Chosen, databaseFile, userRowCopySchema(PatientsTable::Required));
}
