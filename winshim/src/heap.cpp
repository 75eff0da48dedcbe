// The process heap over malloc, with the bookkeeping tests read back: live
// blocks, blocks freed without being zeroed first and the sizes of the last
// blocks freed.
#include "shim.h"

#include "testctl.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace {

int processHeap;  // only its address is used, as the heap handle

constexpr size_t kRecentFreeCount = 64;

struct Heap {
  std::map<void*, size_t> blocks;
  size_t unzeroedFrees = 0;
  std::deque<size_t> recentFreeSizes;  // oldest first
  std::map<void*, size_t> globalBlocks;
};

Heap heap;

// Only the process heap exists; a call on another heap is not modelled.
void requireProcessHeap(const char* call, HANDLE h) {
  if (h != &processHeap) shim::unmodelled(call, "hHeap", reinterpret_cast<uintptr_t>(h));
}

}  // namespace

extern "C" HANDLE WINAPI GetProcessHeap(void) { return &processHeap; }

// A failed allocation only returns null: HEAP_GENERATE_EXCEPTIONS, which
// raises instead, and HEAP_NO_SERIALIZE, which the process heap must not be
// given, are not modelled.
extern "C" LPVOID WINAPI HeapAlloc(HANDLE h, DWORD flags, size_t bytes) {
  std::optional<DWORD> failure = shim::fault("HeapAlloc");
  requireProcessHeap("HeapAlloc", h);
  shim::requireOnly("HeapAlloc", "dwFlags", flags, HEAP_ZERO_MEMORY);
  if (failure) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  if (flags & HEAP_ZERO_MEMORY) {
    std::memset(block, 0, bytes);
  } else {
    std::memset(block, 0xCD, bytes);  // fresh heap memory holds no promise of zeros
  }
  heap.blocks[block] = bytes;
  return block;
}

extern "C" BOOL WINAPI HeapFree(HANDLE h, DWORD flags, LPVOID block) {
  requireProcessHeap("HeapFree", h);
  shim::requireOnly("HeapFree", "dwFlags", flags, 0);
  if (!block) return TRUE;
  auto it = heap.blocks.find(block);
  if (it == heap.blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < it->second; ++i) {
    if (bytes[i] != 0) {
      ++heap.unzeroedFrees;
      break;
    }
  }
  heap.recentFreeSizes.push_back(it->second);
  if (heap.recentFreeSizes.size() > kRecentFreeCount) heap.recentFreeSizes.pop_front();
  heap.blocks.erase(it);
  std::free(block);
  return TRUE;
}

// A new block with the old bytes; the old block goes back like a freed one.
// The block always moves: HEAP_REALLOC_IN_PLACE_ONLY is not modelled.
extern "C" LPVOID WINAPI HeapReAlloc(HANDLE h, DWORD flags, LPVOID block, size_t bytes) {
  std::optional<DWORD> failure = shim::fault("HeapReAlloc");
  requireProcessHeap("HeapReAlloc", h);
  shim::requireOnly("HeapReAlloc", "dwFlags", flags, HEAP_ZERO_MEMORY);
  auto it = heap.blocks.find(block);
  if (failure || it == heap.blocks.end()) return nullptr;
  size_t oldBytes = it->second;
  void* bigger = std::malloc(bytes ? bytes : 1);
  if (!bigger) return nullptr;
  std::memset(bigger, (flags & HEAP_ZERO_MEMORY) ? 0 : 0xCD, bytes);
  std::memcpy(bigger, block, oldBytes < bytes ? oldBytes : bytes);
  heap.blocks[bigger] = bytes;
  HeapFree(h, 0, block);
  return bigger;
}

extern "C" size_t WINAPI HeapSize(HANDLE h, DWORD flags, const void* block) {
  requireProcessHeap("HeapSize", h);
  shim::requireOnly("HeapSize", "dwFlags", flags, 0);
  auto it = heap.blocks.find(const_cast<void*>(block));
  if (it == heap.blocks.end()) return static_cast<size_t>(-1);
  return it->second;
}

extern "C" void* WINAPI SecureZeroMemory(void* destination, size_t count) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(destination);
  for (size_t i = 0; i < count; ++i) bytes[i] = 0;
  return destination;
}

// Fixed global memory: the handle is the block's address. Movable and
// discardable blocks, whose handle is no address, are not modelled.
extern "C" HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (auto error = shim::fault("GlobalAlloc")) {
    SetLastError(*error);
    return nullptr;
  }
  shim::requireOnly("GlobalAlloc", "uFlags", flags, GMEM_ZEROINIT);
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(block, (flags & GMEM_ZEROINIT) ? 0 : 0xCD, bytes);
  heap.globalBlocks[block] = bytes;
  return block;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  auto it = heap.globalBlocks.find(memory);
  if (it == heap.globalBlocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  heap.globalBlocks.erase(it);
  std::free(memory);
  return nullptr;
}

namespace shim {

void resetHeap() {
  // Blocks a test leaked stay allocated: freeing them here could pull memory
  // from under code that still runs.
  heap.blocks.clear();
  heap.unzeroedFrees = 0;
  heap.recentFreeSizes.clear();
  // Global blocks are only the token buffers of the code under test, never in use across tests.
  for (const auto& [block, size] : heap.globalBlocks) std::free(block);
  heap.globalBlocks.clear();
}

}  // namespace shim

namespace testctl {
size_t liveHeapBlocks() { return heap.blocks.size(); }
size_t unzeroedHeapFrees() { return heap.unzeroedFrees; }
std::vector<size_t> recentHeapFreeSizes() { return {heap.recentFreeSizes.begin(), heap.recentFreeSizes.end()}; }
size_t liveGlobalBlocks() { return heap.globalBlocks.size(); }
}  // namespace testctl
