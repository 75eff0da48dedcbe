// Owners of Win32 resources, each released once on every path.
#pragma once

#include <windows.h>

#include <utility>

// One owner per release function; `Invalid` is the value that owns nothing.
template <typename T, auto Release, T Invalid = T()>
class CScopedWin32 {
 public:
  CScopedWin32() = default;
  explicit CScopedWin32(T value) : value_(value) {}
  CScopedWin32(const CScopedWin32&) = delete;
  CScopedWin32& operator=(const CScopedWin32&) = delete;
  ~CScopedWin32() { reset(); }

  T get() const { return value_; }
  T* receive() {
    reset();
    return &value_;
  }
  explicit operator bool() const { return value_ != Invalid; }
  // Hands the value over to a new owner.
  T release() { return std::exchange(value_, Invalid); }
  void reset() {
    if (value_ != Invalid) Release(std::exchange(value_, Invalid));
  }

 private:
  T value_ = Invalid;
};

namespace scopedwin32 {
inline void freeSid(PSID sid) { FreeSid(sid); }
inline void localFree(PACL acl) { LocalFree(acl); }
inline void closeHandle(HANDLE handle) { CloseHandle(handle); }
inline void globalFree(HGLOBAL memory) { GlobalFree(memory); }
}  // namespace scopedwin32

using CSid = CScopedWin32<PSID, scopedwin32::freeSid>;
using CLocalAcl = CScopedWin32<PACL, scopedwin32::localFree>;
using CHandle = CScopedWin32<HANDLE, scopedwin32::closeHandle>;
using CGlobalMemory = CScopedWin32<HGLOBAL, scopedwin32::globalFree>;
