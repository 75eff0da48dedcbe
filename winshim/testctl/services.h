#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testctl {

struct ServiceSeed {
  std::wstring name;
  DWORD startType = SERVICE_DEMAND_START;  // SERVICE_DISABLED makes a start fail with 1058
  bool running = false;
  DWORD startError = 0;  // non-zero: every start fails with it
};

void seedService(const ServiceSeed& service);
bool serviceExists(const std::wstring& name);
bool serviceRunning(const std::wstring& name);

// Every service-manager call in order, e.g. "OpenServiceW drv", "StartServiceW drv",
// "ControlService drv 1", "CloseServiceHandle drv", "CloseServiceHandle manager".
const std::vector<std::string>& serviceCalls();

// Manager and service handles opened and not yet closed.
size_t openServiceHandles();

}  // namespace testctl
