#include <dirent.h>
#include <malloc.h>

#include <cstring>
#include <thread>

#include "process_figures.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TBR_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TBR_SANITIZER_HEAP 1
#endif
#ifdef TBR_SANITIZER_HEAP
// Declared here, not through <sanitizer/allocator_interface.h>: Debian's GCC 12 ships the
// runtime but not that header. The sanitizer runtimes of both compilers define it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tbr::reliability {
namespace {

int CountEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(dir);
  return count - (std::strcmp(folder, "/proc/self/fd") == 0 ? 1 : 0);  // the DIR's own
}

}  // namespace

int ThreadCount() {
  // ThreadSanitizer starts a helper thread of its own at the process's first thread
  // creation; make that happen before anything is counted, so it never reads as a leak.
  static const bool runtimeThreadsStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadsStarted;
  return CountEntries("/proc/self/task");
}

int OpenFdCount() {
  return CountEntries("/proc/self/fd");
}

std::size_t HeapInUse() {
#ifdef TBR_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t UsableSize(void* block) {
  return malloc_usable_size(block);
}

}  // namespace tbr::reliability
