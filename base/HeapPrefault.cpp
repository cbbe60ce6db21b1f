#include "HeapPrefault.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define ZV_HEAP_PREFAULT 1
#endif

namespace
{
#ifdef ZV_HEAP_PREFAULT
constexpr std::uintptr_t s_page = 4096;
// How far the heap grows at a time, and how much the helper brings in at a
// time, so that the filling thread soon finds pages ready.
constexpr int s_step = 32 << 20;
constexpr std::uintptr_t s_chunk = 2 << 20;
// glibc's defaults for both settings.
constexpr int s_defaultTopPad = 128 * 1024;
constexpr int s_defaultTrimThreshold = 128 * 1024;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

char* pageDown(char* address)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(s_page - 1));
}

char* pageUp(char* address)
{
    return pageDown(address + s_page - 1);
}

char* heapEnd()
{
    return static_cast<char*>(sbrk(0));
}

// Only one works at a time: a second one, while the first's helper reads,
// must not turn trimming back on when it goes.
std::atomic<bool> s_working{false};
#endif
} // namespace

HeapPrefault::HeapPrefault()
{
#ifdef ZV_HEAP_PREFAULT
    if (s_working.exchange(true))
        return;
    char* const end = heapEnd();
    if (end == reinterpret_cast<char*>(-1)) {
        s_working = false;
        return;
    }
    // Without trimming nothing below the heap's end is ever unmapped, so the
    // helper can read up to it. Where the allocator is not glibc's, mallopt
    // refuses and nothing is started.
    if (mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1) {
        s_working = false;
        return;
    }
    mallopt(M_TOP_PAD, s_step);
    m_grown = end;
    m_done = pageUp(end);
    m_active = true;
    m_helper = std::thread([this] { run(); });
#endif
}

HeapPrefault::~HeapPrefault()
{
#ifdef ZV_HEAP_PREFAULT
    if (!m_active)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_helper.join();
    mallopt(M_TOP_PAD, s_defaultTopPad);
    mallopt(M_TRIM_THRESHOLD, s_defaultTrimThreshold);
    s_working = false;
#endif
}

void HeapPrefault::poll()
{
#ifdef ZV_HEAP_PREFAULT
    if (!m_active)
        return;
    char* const end = heapEnd();
    if (end <= m_grown)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_grown = end;
    }
    m_wake.notify_one();
#endif
}

void HeapPrefault::run()
{
#ifdef ZV_HEAP_PREFAULT
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || pageDown(m_grown) > m_done; });
        if (m_stop)
            return;
        char* const from = m_done;
        char* const to = std::min(pageDown(m_grown), from + s_chunk);
        lock.unlock();
        // The kernel maps the pages in one call, then one read of each makes
        // the mapping known to this address space's page tables in full (on a
        // virtual machine that shadows them, the read is what spares the
        // filling thread a fault of its own). The content does not change:
        // fresh pages are zero, and a page the filling thread already uses
        // keeps what it wrote.
        madvise(from, std::size_t(to - from), MADV_POPULATE_WRITE);
        for (char* page = from; page < to; page += s_page)
            (void)__atomic_load_n(reinterpret_cast<const unsigned char*>(page), __ATOMIC_RELAXED);
        lock.lock();
        m_done = to;
    }
#endif
}
