#include <windows.h>

#include <malloc.h>
#include <tlhelp32.h>

#include <thread>

#include "process_figures.h"

namespace tbr::reliability {

int ThreadCount() {
  // The threading runtime may keep a helper of its own from the first thread creation
  // on; make that happen before anything is counted, so it never reads as a leak.
  static const bool runtimeThreadsStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadsStarted;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == self ? 1 : 0;
  }
  CloseHandle(snapshot);
  return count;
}

int OpenFdCount() {
  DWORD handles = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &handles) ? static_cast<int>(handles) : -1;
}

std::size_t HeapInUse() {
  // The used blocks of the C runtime's heap.
  std::size_t bytes = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) {
      bytes += entry._size;
    }
  }
  return bytes;
}

std::size_t UsableSize(void* block) {
  return _msize(block);
}

}  // namespace tbr::reliability
