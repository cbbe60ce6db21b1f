/*
 * Holds the three program directories in file-level strings: setDirectories fills them, the
 * getters return copies, and each is empty until that call.
 */
#include "directories.h"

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

void setDirectories(const QString& hostExec, const QString& deviceExec, const QString& appData)
{
    s_hostExecPath = hostExec;
    s_deviceExecPath = deviceExec;
    s_appDataPath = appData;
}
