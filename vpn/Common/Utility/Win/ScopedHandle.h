// Owns one kernel object handle (of the kinds that are null when not made:
// events, threads) and closes it when it goes.
#pragma once

#include <windows.h>

class CScopedHandle {
 public:
  explicit CScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~CScopedHandle() { close(); }
  CScopedHandle(const CScopedHandle&) = delete;
  CScopedHandle& operator=(const CScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  // Closes the handle held so far and takes `handle`.
  void reset(HANDLE handle = nullptr) {
    close();
    handle_ = handle;
  }

 private:
  void close() {
    // Nothing useful can be done when closing fails.
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

  HANDLE handle_;
};
