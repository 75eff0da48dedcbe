// Owns one module handle from LoadLibraryExW; frees it once.
#pragma once

#include <windows.h>

class LibraryModule {
 public:
  explicit LibraryModule(HMODULE module = nullptr) : module_(module) {}
  ~LibraryModule() {
    if (module_) FreeLibrary(module_);
  }
  LibraryModule(const LibraryModule&) = delete;
  LibraryModule& operator=(const LibraryModule&) = delete;

  void reset(HMODULE module) {
    if (module_) FreeLibrary(module_);
    module_ = module;
  }

 private:
  HMODULE module_;
};
