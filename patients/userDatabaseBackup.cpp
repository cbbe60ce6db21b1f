#include "userDatabaseBackup.h"

#include "databases.h"
#include "rpPatientList.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

namespace
{
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool copyContents(QFile& source, QFileDevice& target)
{
    QByteArray buffer;
    while (!source.atEnd()) {
        buffer = source.read(1 << 20);
        if (buffer.isEmpty() && source.error() != QFileDevice::NoError)
            return false;
        if (target.write(buffer) != buffer.size())
            return false;
    }
    return source.error() == QFileDevice::NoError;
}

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
// A complete copy of source in a hidden temporary file beside besideFile,
// private to the owner and closed; null when it cannot be made.
std::unique_ptr<QTemporaryFile> copyBeside(const QString& source, const QString& besideFile)
{
    const QFileInfo target(besideFile);
    auto copy = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                                 QStringLiteral(".restore-XXXXXX"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !copy->open() || !copy->setPermissions(ownerOnly) ||
        !copyContents(in, *copy) || !copy->flush())
        return nullptr;
    copy->close();
    return copy;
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

bool isSoundUserDatabase(const QString& path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3\0", 16))
            return false;
    }
    const QString connection = QStringLiteral("zavuzeduvad-restore-check-") + QUuid::createUuid().toString();
    bool sound = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Read as a file nobody changes: SQLite then makes no journal, WAL or
        // shared-memory file beside it, also for a backup in WAL mode.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (db.open()) {
            QSqlQuery query(db);
            QStringList problems;
            if (query.exec(QStringLiteral("PRAGMA integrity_check"))) {
                while (query.next())
                    problems.append(query.value(0).toString());
                sound = problems == QStringList(QStringLiteral("ok"));
            }
            if (sound) {
                sound = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                  "name = 'T_Patients' COLLATE NOCASE")) &&
                        query.next() && query.value(0).toInt() == 1;
            }
            // A table of another program under one of our names would be
            // taken over, and the window's statements would fail on it. A
            // view or a virtual table refuses the writes, or every statement,
            // and a table without a unique oid gains a row at every save.
            if (sound)
                sound = unusableUserTables(db).isEmpty() && missingUserColumns(db).isEmpty();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return sound;
}

bool restoreBackupFile(const QString& backupFile, const QString& databaseFile)
{
    if (backupFile.isEmpty() || databaseFile.isEmpty() || QFileInfo(backupFile).isDir())
        return false;

    // The copy that is checked is the copy that is installed, so a file that
    // changes meanwhile cannot slip past the check.
    const std::unique_ptr<QTemporaryFile> staged = copyBeside(backupFile, databaseFile);
    if (!staged || !isSoundUserDatabase(staged->fileName()))
        return false;
    return replaceWithCopy(staged->fileName(), databaseFile);
}

std::unique_ptr<QTemporaryFile> keepCopy(const QString& file)
{
    if (file.isEmpty() || QFileInfo(file).isDir())
        return nullptr;
    return copyBeside(file, file);
}

bool patientsReadable(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(rpPatientList::patientsStatement()))
        return false;
    while (query.next()) {
    }
    // A row that cannot be read ends the walk as the last row would.
    return !query.lastError().isValid();
}
