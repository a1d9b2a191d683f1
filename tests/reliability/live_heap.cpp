// Replacement operators new and delete that count the live blocks and their bytes. Every
// ordinary form is replaced here, so a sanitizer's own replacements are not linked in
// beside them; over-aligned allocations are not counted (the program makes none).
#include "live_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "process_figures.h"

namespace tbr::reliability {
namespace {

std::atomic<std::size_t> liveBlocks{0};
std::atomic<std::size_t> liveBytes{0};

void* Allocate(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(UsableSize(block), std::memory_order_relaxed);
  }
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(UsableSize(block), std::memory_order_relaxed);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

LiveHeap CurrentLiveHeap() {
  return {liveBlocks.load(), liveBytes.load()};
}

}  // namespace tbr::reliability

using tbr::reliability::Allocate;
using tbr::reliability::AllocateOrThrow;
using tbr::reliability::Release;

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  Release(block);
}
void operator delete[](void* block) noexcept {
  Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
