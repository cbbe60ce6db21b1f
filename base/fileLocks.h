#pragma once

#include <QString>

// The one rule by which the program reads a file lock (flock, exclusive, never
// waiting). A lock held elsewhere means a live process holds it: the system
// lets go of a lock when its holder ends in whatever way, so one that crashed
// holds nothing. Any other failure means the file system keeps no such locks;
// the caller then acts as it did before it took locks.
enum class FileLock {
    Taken,         // this descriptor holds it now (or held it already)
    HeldElsewhere, // a live process holds it
    NotKept,       // the file system keeps no locks here
};

// Takes the exclusive lock on an open file without waiting.
FileLock tryLockFile(int fd);

// Opens an existing file so that its lock can be taken: for writing, which an
// exclusive lock needs on some network file systems (NFS), without following
// a link and without blocking on a FIFO. -1 when it cannot be opened.
int openFileToLock(const QString& path);

// Whether the open file is still the one that bears the name: a lock taken
// on a file that was removed or replaced meanwhile guards nothing there.
bool holdsNamedFile(int fd, const QString& path);
