// The two exported driver actions.
#include "ActionBoundary.h"
#include "Actions.h"
#include "ActionFrame.h"
#include "DriverAction.h"
#include "LogMessage.h"

namespace {

UINT driverActionFrame(MSIHANDLE installHandle, DriverAction action, const char* name) {
  logMessage(installHandle, "Start %s action", name);
  std::wstring data;
  UINT result = readActionData(installHandle, data);
  if (result != ERROR_SUCCESS) return result;

  // INF path and service name are joined by the first bar; the name keeps any later ones.
  size_t bar = data.find(L'|');
  if (bar == std::wstring::npos) {
    logMessage(installHandle, "Invalid parameter %ls", data.c_str());
    return ERROR_INSTALL_FAILURE;
  }
  result = performDriverAction(installHandle, action, data.substr(0, bar), data.substr(bar + 1));
  if (result != ERROR_SUCCESS) logMessage(installHandle, "performDriverAction error %d", static_cast<int>(result));
  logMessage(installHandle, "End %s action", name);
  return result;
}

}  // namespace

extern "C" UINT __stdcall CA_DriverInstall(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_DriverInstall",
                   [&] { return driverActionFrame(installHandle, DriverAction::Install, "CA_DriverInstall"); });
}

extern "C" UINT __stdcall CA_DriverUninstall(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_DriverUninstall",
                   [&] { return driverActionFrame(installHandle, DriverAction::Uninstall, "CA_DriverUninstall"); });
}
