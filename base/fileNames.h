#pragma once

#include <QByteArray>
#include <QString>

// What the program asks of the file system by name.

// The path as the system takes it.
QByteArray encoded(const QString& path);

// Makes the folder that holds path durable as it is now, so that a name just
// given in it (by a rename) outlives a power cut. False where the folder
// cannot be opened or its file system refuses; the name is then no less there.
bool syncFolderOf(const QString& path);
