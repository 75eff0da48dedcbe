#pragma once

#include <windows.h>
#include <msiquery.h>

// Owns one installer record handle; closes it when it goes out of scope.
class MsiRecord {
 public:
  explicit MsiRecord(UINT fieldCount) : handle_(MsiCreateRecord(fieldCount)) {}
  ~MsiRecord() {
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  MsiRecord(const MsiRecord&) = delete;
  MsiRecord& operator=(const MsiRecord&) = delete;

  explicit operator bool() const { return handle_ != 0; }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_;
};
