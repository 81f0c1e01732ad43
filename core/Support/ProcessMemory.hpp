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

#include <malloc.h>

namespace tavrin::ProcessMemory {

inline constexpr int largestHeapBlock = 32 * 1024 * 1024;
inline constexpr int freeTopKept = 64 * 1024 * 1024;

inline void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, freeTopKept);
}

} // namespace tavrin::ProcessMemory
