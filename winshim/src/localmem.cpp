// The local heap: fixed blocks that system calls hand out and callers free
// with LocalFree. Tests read back how many are still live.
#include "shim.h"

#include "testctl.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

std::set<const void*> live;

}  // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, size_t bytes) {
  if (auto error = shim::fault("LocalAlloc")) {
    SetLastError(*error);
    return nullptr;
  }
  // Movable blocks need LocalLock, which nothing here uses.
  if (flags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(block, (flags & LMEM_ZEROINIT) ? 0 : 0xCD, bytes);
  live.insert(block);
  return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (!memory) return nullptr;
  if (auto error = shim::fault("LocalFree")) {
    SetLastError(*error);
    return memory;
  }
  if (!live.erase(memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  std::free(memory);
  shim::clobberLastError();
  return nullptr;
}

namespace shim {

bool isLocalBlock(const void* block) { return live.count(block) != 0; }

// Blocks a test leaked stay allocated: code that still runs may hold them.
void resetLocalMemory() { live.clear(); }

}  // namespace shim

namespace testctl {
size_t liveLocalBlocks() { return live.size(); }
}  // namespace testctl
