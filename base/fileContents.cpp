/*
 * Copies a file's remaining bytes into another device in 1 MiB blocks, failing at a read error or
 * a short write.
 */
#include "fileContents.h"

#include <QByteArray>
#include <QFile>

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
