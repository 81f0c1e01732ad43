#pragma once

// How the process's allocator treats the memory it frees.
//
// glibc hands a block of 128 KB or more out as a mapping of its own and returns the top of
// the heap to the system as soon as 128 KB lie free there; only as the process frees large
// mappings do those thresholds grow. Until then every large buffer is memory fresh from the
// system, whose pages are faulted in and zeroed on first touch: tens of microseconds a page
// on a virtual machine. A visit to a 100 KB address (SQLite copies the address several
// times) or a 2 MB paste into the palette then pays for fresh pages at every step, and what
// it costs depends on what the process happened to free before.
//
// The browser keeps freed memory for reuse instead: blocks under 32 MB come from the heap,
// and the heap's top is returned only once 64 MB lie free there. Called by the executable
// (and the benchmark programs, so they measure what the browser runs) before anything else.
// Header-only, so a program can set it before it loads any library of its own.
//
// The heap's first part is also marked for transparent huge pages (where the kernel gives
// them on request, its "madvise" mode): a page fault there brings in 2 MB at once instead
// of 4 KB. On a virtual machine each fault is costly, and the window's first frame alone
// touches tens of megabytes of fresh heap (the window's surfaces, styles and text).

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace tavrin::ProcessMemory {

inline constexpr int largestHeapBlock = 32 * 1024 * 1024;
inline constexpr int freeTopKept = 64 * 1024 * 1024;

// The part of the heap marked for huge pages: less than `freeTopKept`, so that it stays
// the heap's once given back, and made of two blocks under `largestHeapBlock`, so that both
// come from the heap.
inline constexpr std::size_t hugePageHeapPart = 48 * 1024 * 1024;

inline void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, freeTopKept);
}

// Grows the heap by `hugePageHeapPart` (address space only: nothing is touched but the
// blocks' headers), marks it for huge pages and hands it back to the allocator, whose later
// blocks come from it. Call after keepFreedMemoryForReuse(). Without huge pages in the
// kernel it changes nothing; the memory the process uses grows by at most a huge page a
// block.
inline void backHeapWithHugePages()
{
    void* first = std::malloc(hugePageHeapPart / 2);
    void* second = first ? std::malloc(hugePageHeapPart / 2) : nullptr;
    // From the page that holds the first block, so that the advice reaches no mapping
    // below the heap; the kernel itself keeps huge pages to the 2 MB-aligned part.
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(first) & ~(pageSize - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (second && to > from) {
        // An error (no huge pages in this kernel) changes nothing.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    std::free(second);
    std::free(first);
}

} // namespace tavrin::ProcessMemory
