// Owns one installer record handle; closes it when it was created.
#pragma once

#include <windows.h>
#include <msiquery.h>

class MsiRecordHandle {
 public:
  explicit MsiRecordHandle(MSIHANDLE handle) : handle_(handle) {}
  ~MsiRecordHandle() {
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  MsiRecordHandle(const MsiRecordHandle&) = delete;
  MsiRecordHandle& operator=(const MsiRecordHandle&) = delete;

  explicit operator bool() const { return handle_ != 0; }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_;
};
