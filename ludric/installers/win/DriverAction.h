#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

enum class DriverAction { Install = 0, Uninstall = 1 };

// Runs the INF's default install or uninstall section; an install then starts
// the service and asks it to stop again. Returns 0, a service-manager error,
// 1603 for a failed opening that left no error, or 1062 when the service
// cannot be started.
UINT performDriverAction(MSIHANDLE installHandle, DriverAction action, const std::wstring& infPath,
                         const std::wstring& serviceName);
