#include "ActionBoundary.h"

#include "LogMessage.h"

#include <exception>

UINT runAction(MSIHANDLE installHandle, const char* actionName, const std::function<UINT()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    logMessage(installHandle, "%s failed with exception: %s", actionName, e.what());
  } catch (...) {
    logMessage(installHandle, "%s failed with exception: %s", actionName, "unknown exception");
  }
  return ERROR_INSTALL_FAILURE;
}
