#include "vpn/Common/Utility/Win/HModuleMgr.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"

CHModuleMgr::~CHModuleMgr() {
  if (module) STFreeLibrary();
}

int CHModuleMgr::STFreeLibrary() {
  if (!module) return 0;
  HMODULE held = module;
  // A handle that FreeLibrary refused is no better for a second try.
  module = nullptr;
  if (!FreeLibrary(held)) {
    logDebugReturnCode("CHModuleMgr::STFreeLibrary", SOURCE_LOCATION, 'E', "FreeLibrary",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
    return GLOBAL_ERROR_UNEXPECTED;
  }
  return 0;
}
