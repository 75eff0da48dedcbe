// The two exported upgrade notification actions.
#include <windows.h>
#include <msi.h>

#include "ActionBoundary.h"
#include "Actions.h"
#include "LogMessage.h"
#include "PlannedDisruptionNotifier.h"

namespace {

// Gives the agents time to react to the start before the upgrade goes on.
constexpr DWORD kStartGraceMilliseconds = 1000;

}  // namespace

extern "C" UINT __stdcall CA_NotifyUpgradeStart(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_NotifyUpgradeStart", [&]() -> UINT {
    logMessage(installHandle, "Start CA_NotifyUpgradeStart");
    CPlannedDisruptionNotifier notifier(DisruptionKind::upgrade, installHandle);
    if (!notifier.notifyModules(true)) {
      logMessage(installHandle, "Failed to notify Ludric upgrade start");
      return ERROR_INSTALL_FAILURE;
    }
    Sleep(kStartGraceMilliseconds);
    logMessage(installHandle, "End CA_NotifyUpgradeStart");
    return ERROR_SUCCESS;
  });
}

extern "C" UINT __stdcall CA_NotifyUpgradeComplete(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_NotifyUpgradeComplete", [&]() -> UINT {
    logMessage(installHandle, "Start CA_NotifyUpgradeComplete");
    CPlannedDisruptionNotifier notifier(DisruptionKind::upgrade, installHandle);
    if (!notifier.notifyModules(false)) {
      logMessage(installHandle, "Failed to notify Ludric upgrade completion");
      return ERROR_INSTALL_FAILURE;
    }
    logMessage(installHandle, "End CA_NotifyUpgradeComplete");
    return ERROR_SUCCESS;
  });
}
