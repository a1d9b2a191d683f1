#pragma once

#include <cstddef>

// What the process holds, as the platform counts it: one file per platform.
namespace tbr::reliability {

// The number of this process's threads.
int ThreadCount();
// The number of this process's open file descriptors (on Windows: its handles).
int OpenFdCount();
// Bytes of heap in use (the sanitizer's allocator when there is one).
std::size_t HeapInUse();
// The usable size of a block from malloc.
std::size_t UsableSize(void* block);

}  // namespace tbr::reliability
