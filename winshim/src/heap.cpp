// The process heap over malloc, with the bookkeeping tests read back: live
// blocks and blocks freed without being zeroed first.
#include "shim.h"

#include "testctl.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

int processHeap;  // only its address is used, as the heap handle

struct Heap {
  std::map<void*, size_t> blocks;
  size_t unzeroedFrees = 0;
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
  heap.blocks.erase(it);
  std::free(block);
  return TRUE;
}

extern "C" size_t WINAPI HeapSize(HANDLE h, DWORD, const void* block) {
  auto it = heap.blocks.find(const_cast<void*>(block));
  if (!isProcessHeap(h) || it == heap.blocks.end()) return static_cast<size_t>(-1);
  return it->second;
}

namespace shim {

void resetHeap() {
  // Blocks a test leaked stay allocated: freeing them here could pull memory
  // from under code that still runs.
  heap.blocks.clear();
  heap.unzeroedFrees = 0;
}

}  // namespace shim

namespace testctl {
size_t liveHeapBlocks() { return heap.blocks.size(); }
size_t unzeroedHeapFrees() { return heap.unzeroedFrees; }
}  // namespace testctl
