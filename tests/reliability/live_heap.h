#pragma once

#include <cstddef>

namespace tbr::reliability {

// What the program holds through operator new at this moment: the blocks not yet
// deleted and their usable bytes. Counted by the replacement operators in live_heap.cpp,
// so it is exact and free of the allocator's caches and slack (linked only into the soak).
struct LiveHeap {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};
LiveHeap CurrentLiveHeap();

}  // namespace tbr::reliability
