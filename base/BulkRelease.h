#pragma once

// Makes deleting many small blocks in one go cheaper with glibc's heap: while
// one lives, each freed block is merged with its free neighbours at once
// instead of being parked in a "fast bin". Parked blocks are merged whenever
// a merged free area grows past 64 KiB, which during the deletion of a large
// tree happens again and again and made up most of its time. Afterwards the
// fast bins work as before (glibc's default size limit). Elsewhere it does
// nothing.
//
// Made on the thread that frees, around the deletion only.
class BulkRelease
{
public:
    BulkRelease();
    ~BulkRelease();
    BulkRelease(const BulkRelease&) = delete;
    BulkRelease& operator=(const BulkRelease&) = delete;

private:
    bool m_active = false;
};
