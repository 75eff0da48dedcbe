// An open registry key, closed when its holder goes.
#pragma once

#include <windows.h>

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Where RegOpenKeyExW or RegCreateKeyExW stores the new key.
  HKEY* receive() {
    close();
    return &key_;
  }
  HKEY get() const { return key_; }

 private:
  // A failed close leaves nothing the caller could do.
  void close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

  HKEY key_ = nullptr;
};
