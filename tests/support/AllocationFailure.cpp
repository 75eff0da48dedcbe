#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> failAt{0};  // 0: never
std::atomic<size_t> made{0};

}  // namespace

void failNthAllocation(size_t nth) {
  made = 0;
  failAt = nth;
}

size_t stopAllocationFailure() {
  failAt = 0;
  return made.exchange(0);
}

void* operator new(size_t size) {
  size_t count = ++made;
  size_t target = failAt.load();
  if (target != 0 && count == target) {
    failAt = 0;
    throw std::bad_alloc();
  }
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void* operator new[](size_t size) { return operator new(size); }

// Replaced as well, so that they fail when armed and pair with the delete below.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
