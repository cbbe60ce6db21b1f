#include "ownerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace
{
constexpr QFileDevice::Permissions s_ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions s_ownerDirectory = s_ownerFile | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions s_othersRights = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

bool makeOwnerOnlyPath(const QString& directory)
{
    QString level = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(level)) {
        missing.prepend(level);
        const int slash = level.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        level.truncate(slash);
    }
    for (const QString& path : std::as_const(missing)) {
        // Created with the final mode; set again because the umask may have
        // taken some of the owner's rights.
        if (!QDir().mkdir(path, s_ownerDirectory) && !QFileInfo(path).isDir())
            return false;
        QFile::setPermissions(path, s_ownerDirectory);
    }
    return QFileInfo(directory).isDir();
}

bool createOwnerOnlyFile(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, s_ownerFile))
        return false;
    file.setPermissions(s_ownerFile);
    return true;
}

bool restrictToOwner(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QFileDevice::Permissions permissions = info.permissions();
    if (!(permissions & s_othersRights))
        return true;
    // Only the owner's bits are kept: the "user" ones describe this process's
    // access, which for root would add rights the owner never had.
    return QFile::setPermissions(path, permissions & s_ownerDirectory);
}
