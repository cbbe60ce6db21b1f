#pragma once

// Makes flock(2) in this process fail as it does where the file system keeps
// no locks, for the life of the object; a test program that uses it has its
// own flock, which otherwise forwards to the system's.
class LocksUnavailable
{
public:
    enum class Kind {
        NotKept,            // every lock fails with ENOLCK
        WritableDescriptor, // an exclusive lock on a descriptor opened read-only fails with EBADF, as on NFS
    };

    explicit LocksUnavailable(Kind kind);
    // A test program started with this variable set (to any value) keeps
    // no locks from its start, as NotKept.
    static const char* environmentVariable();
    ~LocksUnavailable();
    LocksUnavailable(const LocksUnavailable&) = delete;
    LocksUnavailable& operator=(const LocksUnavailable&) = delete;
};
