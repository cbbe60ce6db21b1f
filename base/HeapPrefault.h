#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Brings fresh heap memory into the process ahead of a thread that fills it
// with many small blocks (a tree of a quarter of a million nodes takes some
// 200 MB): a helper thread has the kernel map the pages just grown at the
// heap's end and reads each page once, so that the filling thread does not
// stop at a page fault for every 4 KiB it touches first. The pages are the
// ordinary small ones; nothing is mapped that the heap did not ask for.
//
// While one lives, the heap grows in steps of `s_step` and is never trimmed
// (the helper reads only memory that stays mapped); both settings return to
// glibc's defaults when it goes (glibc then no longer adapts its threshold
// for mapping large blocks, as after any mallopt). Where the heap is not
// glibc's (another allocator, a sanitizer) or cannot grow in place, it does
// nothing.
//
// Made and polled on the thread that allocates. One works at a time: one
// made while another lives does nothing. Nothing may call malloc_trim
// meanwhile (the program never does).
class HeapPrefault
{
public:
    HeapPrefault();
    ~HeapPrefault();
    HeapPrefault(const HeapPrefault&) = delete;
    HeapPrefault& operator=(const HeapPrefault&) = delete;

    // Hands what the heap has grown by since the last call to the helper;
    // cheap enough to call for every block made.
    void poll();

private:
    void run();

    std::thread m_helper;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    char* m_grown = nullptr; // the heap's end as last seen
    char* m_done = nullptr;  // the helper has brought in everything below this
    bool m_stop = false;
    bool m_active = false;
};
