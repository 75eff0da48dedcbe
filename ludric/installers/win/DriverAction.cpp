#include "DriverAction.h"

#include "LogMessage.h"
#include "ServiceHandle.h"

#include <setupapi.h>
#include <windows.h>

namespace {

// A failed opening must never read as success, even when the system left no error.
UINT openingFailure(DWORD error) { return error != ERROR_SUCCESS ? error : ERROR_INSTALL_FAILURE; }

UINT installService(MSIHANDLE installHandle, const wchar_t* name) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    DWORD error = GetLastError();
    logMessage(installHandle, "OpenSCManager error %d (unable to open service %ls)", static_cast<int>(error), name);
    return openingFailure(error);
  }
  ServiceHandle service(OpenServiceW(manager.get(), name, SERVICE_START | SERVICE_STOP));
  if (!service) {
    DWORD error = GetLastError();
    logMessage(installHandle, "OpenService error %d (unable to open service %ls)", static_cast<int>(error), name);
    return openingFailure(error);
  }
  if (!StartServiceW(service.get(), 0, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_SERVICE_ALREADY_RUNNING) {
      logMessage(installHandle, "StartService error %d (unable to start service %ls)", static_cast<int>(error), name);
      return ERROR_SERVICE_NOT_ACTIVE;
    }
    logMessage(installHandle, "Service %ls is already running", name);
  } else {
    // The stop is only requested; the service reaches the stopped state on its own.
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      DWORD error = GetLastError();
      logMessage(installHandle, "ControlService error %d (unable to stop service %ls)", static_cast<int>(error), name);
    }
  }
  logMessage(installHandle, "Successfully installed service %ls", name);
  return ERROR_SUCCESS;
}

}  // namespace

UINT performDriverAction(MSIHANDLE installHandle, DriverAction action, const std::wstring& infPath,
                         const std::wstring& serviceName) {
  // "<section> <mode> <path>": the path goes in as given, without quotes.
  std::wstring commandLine = action == DriverAction::Install ? L"DefaultInstall 128 " : L"DefaultUninstall 128 ";
  commandLine += infPath.c_str();
  InstallHinfSectionW(nullptr, nullptr, commandLine.c_str(), 0);

  if (action == DriverAction::Uninstall) {
    logMessage(installHandle, "Successfully uninstalled service %ls", serviceName.c_str());
    return ERROR_SUCCESS;
  }
  return installService(installHandle, serviceName.c_str());
}
