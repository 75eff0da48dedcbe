#pragma once

#include <windows.h>

// Owns one boundary descriptor. Adding a SID may move the descriptor, so the
// call gets the address of the held handle, never a copy.
class BoundaryDescriptor {
 public:
  BoundaryDescriptor() = default;
  ~BoundaryDescriptor() { reset(); }
  BoundaryDescriptor(const BoundaryDescriptor&) = delete;
  BoundaryDescriptor& operator=(const BoundaryDescriptor&) = delete;

  // Deletes the held descriptor and holds `handle` instead.
  void reset(HANDLE handle = nullptr) {
    if (handle_) DeleteBoundaryDescriptor(handle_);
    handle_ = handle;
  }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE* address() { return &handle_; }

 private:
  HANDLE handle_ = nullptr;
};
