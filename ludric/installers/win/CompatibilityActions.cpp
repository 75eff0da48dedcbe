// The two exported compatibility actions.
#include <windows.h>
#include <msi.h>

#include "ActionBoundary.h"
#include "ActionFrame.h"
#include "Actions.h"
#include "CompatibilityChecker.h"
#include "LogMessage.h"

#include <set>
#include <string>

extern "C" UINT __stdcall CA_CheckNewDependencyAgainstInstalledLudric(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckNewDependencyAgainstInstalledLudric", [&]() -> UINT {
    logMessage(installHandle, "Start CA_CheckNewDependencyAgainstInstalledLudric");
    std::wstring path;
    UINT read = readActionData(installHandle, path);
    if (read != ERROR_SUCCESS) return read;
    CCompatibilityChecker checker(installHandle);
    ManifestResult result = checker.checkNewDependencyAgainstInstalledLudric(path);
    if (result != 0) {
      logMessage(installHandle, "Compatibility check failed with error %d", static_cast<int>(result));
      return ERROR_INSTALL_FAILURE;
    }
    logMessage(installHandle, "End CA_CheckNewDependencyAgainstInstalledLudric");
    return ERROR_SUCCESS;
  });
}

extern "C" UINT __stdcall CA_CheckNewLudricAgainstInstalledDependencies(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckNewLudricAgainstInstalledDependencies", [&]() -> UINT {
    logMessage(installHandle, "Start CA_CheckNewLudricAgainstInstalledDependencies");
    std::wstring path;
    UINT read = readActionData(installHandle, path);
    if (read != ERROR_SUCCESS) return read;
    CCompatibilityChecker checker(installHandle);
    std::set<int32_t> incompatible;
    ManifestResult result = checker.checkNewLudricAgainstInstalledDependencies(path, incompatible);
    if (result != 0) {
      logMessage(installHandle, "Compatibility check failed with error %d (%d incompatible modules)",
                 static_cast<int>(result), static_cast<int>(incompatible.size()));
      return ERROR_INSTALL_FAILURE;
    }
    logMessage(installHandle, "End CA_CheckNewLudricAgainstInstalledDependencies");
    return ERROR_SUCCESS;
  });
}
