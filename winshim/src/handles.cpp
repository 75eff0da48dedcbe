// The process's kernel handle table. Each area keeps its own objects and hands
// CloseHandle the way to let go of them.
#include "shim.h"

#include <map>

namespace {

struct Handles {
  // Kernel handles are multiples of four; starting high keeps them apart from
  // the small numbers other areas use.
  uintptr_t next = 0x10000;
  std::map<HANDLE, std::function<void(HANDLE)>> open;
};

Handles handles;

}  // namespace

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  if (auto error = shim::fault("CloseHandle")) {
    SetLastError(*error);
    return FALSE;
  }
  // Closing the current process's pseudo handle (-1 on Windows, what
  // GetCurrentProcess gives here) has no effect.
  if (object == GetCurrentProcess() || object == INVALID_HANDLE_VALUE) return TRUE;
  auto it = handles.open.find(object);
  if (it == handles.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::function<void(HANDLE)> onClose = std::move(it->second);
  handles.open.erase(it);
  if (onClose) onClose(object);
  shim::clobberLastError();
  return TRUE;
}

namespace shim {

HANDLE newHandle(std::function<void(HANDLE)> onClose) {
  HANDLE h = reinterpret_cast<HANDLE>(handles.next);
  handles.next += 4;
  handles.open[h] = std::move(onClose);
  return h;
}

void resetHandles() { handles = Handles(); }

}  // namespace shim
