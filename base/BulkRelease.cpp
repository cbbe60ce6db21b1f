#include "BulkRelease.h"

#include <cstddef> // defines __GLIBC__ where the C library is glibc

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#define ZV_BULK_RELEASE 1
#endif

namespace
{
#ifdef ZV_BULK_RELEASE
// glibc's default limit of the fast bins: 64 * sizeof(size_t) / 4 bytes.
constexpr int s_defaultMaxFast = 64 * int(sizeof(size_t)) / 4;
#endif
} // namespace

BulkRelease::BulkRelease()
{
#ifdef ZV_BULK_RELEASE
    // Where the allocator is not glibc's (a sanitizer's, say), mallopt refuses.
    m_active = mallopt(M_MXFAST, 0) == 1;
#endif
}

BulkRelease::~BulkRelease()
{
#ifdef ZV_BULK_RELEASE
    if (m_active)
        mallopt(M_MXFAST, s_defaultMaxFast);
#endif
}
