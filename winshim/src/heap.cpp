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
};

Heap heap;

bool isProcessHeap(HANDLE h) { return h == &processHeap; }

}  // namespace

extern "C" HANDLE WINAPI GetProcessHeap(void) { return &processHeap; }

extern "C" LPVOID WINAPI HeapAlloc(HANDLE h, DWORD flags, size_t bytes) {
  // Without HEAP_GENERATE_EXCEPTIONS a failed allocation only returns null.
  if (shim::fault("HeapAlloc") || !isProcessHeap(h)) return nullptr;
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

extern "C" BOOL WINAPI HeapFree(HANDLE h, DWORD, LPVOID block) {
  if (!block) return TRUE;
  auto it = heap.blocks.find(block);
  if (!isProcessHeap(h) || it == heap.blocks.end()) {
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

extern "C" size_t WINAPI HeapSize(HANDLE h, DWORD, const void* block) {
  auto it = heap.blocks.find(const_cast<void*>(block));
  if (!isProcessHeap(h) || it == heap.blocks.end()) return static_cast<size_t>(-1);
  return it->second;
}

extern "C" void* WINAPI SecureZeroMemory(void* destination, size_t count) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(destination);
  for (size_t i = 0; i < count; ++i) bytes[i] = 0;
  return destination;
}

namespace shim {

void resetHeap() {
  // Blocks a test leaked stay allocated: freeing them here could pull memory
  // from under code that still runs.
  heap.blocks.clear();
  heap.unzeroedFrees = 0;
  heap.recentFreeSizes.clear();
}

}  // namespace shim

namespace testctl {
size_t liveHeapBlocks() { return heap.blocks.size(); }
size_t unzeroedHeapFrees() { return heap.unzeroedFrees; }
std::vector<size_t> recentHeapFreeSizes() { return {heap.recentFreeSizes.begin(), heap.recentFreeSizes.end()}; }
}  // namespace testctl
