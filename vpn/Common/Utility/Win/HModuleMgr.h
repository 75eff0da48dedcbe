// Owns one module handle and frees it when it goes.
#pragma once

#include <windows.h>

class CHModuleMgr {
 public:
  explicit CHModuleMgr(HMODULE module) : module(module) {}
  ~CHModuleMgr();
  CHModuleMgr(const CHModuleMgr&) = delete;
  CHModuleMgr& operator=(const CHModuleMgr&) = delete;

  // Frees the module; the handle is forgotten whatever FreeLibrary says.
  // 0, or GLOBAL_ERROR_UNEXPECTED when FreeLibrary fails.
  int STFreeLibrary();

 private:
  HMODULE module;
};
