// The local heap: fixed blocks that callers and system calls allocate and
// callers free with LocalFree. Tests read back how many are still live.
#include "shim.h"

#include "testctl.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex guard;
std::map<const void*, std::string> live;  // block -> owner ("" for the caller's own)

void* allocate(size_t bytes, bool zero, const std::string& owner) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  std::memset(block, zero ? 0 : 0xCD, bytes);
  std::lock_guard<std::mutex> hold(guard);
  live[block] = owner;
  return block;
}

}  // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, size_t bytes) {
  if (auto error = shim::fault("LocalAlloc")) {
    SetLastError(*error);
    return nullptr;
  }
  // Movable and discardable blocks, whose handle is no address, are not modelled.
  shim::requireOnly("LocalAlloc", "uFlags", flags, LMEM_ZEROINIT);
  void* block = allocate(bytes, flags & LMEM_ZEROINIT, "");
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (!memory) return nullptr;
  if (auto error = shim::fault("LocalFree")) {
    SetLastError(*error);
    return memory;
  }
  if (shim::freeSecurityBlock(memory)) {
    shim::clobberLastError();
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(guard);
    if (!live.erase(memory)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
  }
  std::free(memory);
  shim::clobberLastError();
  return nullptr;
}

namespace shim {

void* localAlloc(size_t bytes, const char* owner) { return allocate(bytes, false, owner); }

bool isLocalBlock(const void* block) {
  std::lock_guard<std::mutex> hold(guard);
  return live.count(block) != 0;
}

size_t liveLocalBlocksOf(const char* owner) {
  std::lock_guard<std::mutex> hold(guard);
  size_t count = 0;
  for (const auto& [block, by] : live) count += by == owner;
  return count;
}

// Blocks a test leaked stay allocated: code that still runs may hold them.
void resetLocalMemory() {
  std::lock_guard<std::mutex> hold(guard);
  live.clear();
}

}  // namespace shim

namespace testctl {
size_t liveLocalBlocks() {
  std::lock_guard<std::mutex> hold(guard);
  return live.size();
}
}  // namespace testctl
