#pragma once

#include <QStringList>

// Records, for the life of the object, the renames and the syncs of folders
// that this process makes, in order: "rename <new name>" and "sync <folder>",
// each with the path as the system resolves it. A test program that uses it
// has its own rename and fsync, which otherwise forward to the system's.
class FileSyncs
{
public:
    FileSyncs();
    ~FileSyncs();
    FileSyncs(const FileSyncs&) = delete;
    FileSyncs& operator=(const FileSyncs&) = delete;

    QStringList events() const;
};
