#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cstdlib>

namespace
{
QString s_hostExecPath;
QString s_deviceExecPath;
QString s_appDataPath;
} // namespace

QString hostExecPath()
{
    return s_hostExecPath;
}

QString deviceExecPath()
{
    return s_deviceExecPath;
}

QString appDataPath()
{
    return s_appDataPath;
}

QString readU3Variable(const char* name)
{
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(std::getenv(name)));
}

U3Environment readU3Environment()
{
    U3Environment environment;
    environment.hostExecPath = readU3Variable("U3_HOST_EXEC_PATH");
    environment.deviceExecPath = readU3Variable("U3_DEVICE_EXEC_PATH");
    environment.appDataPath = readU3Variable("U3_APP_DATA_PATH");
    return environment;
}

void settleDirectories(const U3Environment& environment)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    s_hostExecPath = environment.hostExecPath.length() ? environment.hostExecPath : programDir;
    s_deviceExecPath = environment.deviceExecPath.length() ? environment.deviceExecPath : programDir;
    s_appDataPath = environment.appDataPath.length() ? environment.appDataPath : programDir + "/data";
}

void applySettingsLocation(const U3Environment& environment)
{
    if (!environment.appDataPath.length())
        return;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, environment.appDataPath);
}
