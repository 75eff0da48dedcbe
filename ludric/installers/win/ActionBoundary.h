#pragma once

#include <windows.h>
#include <msi.h>

#include <functional>

// Runs one exported action. An exception that escapes `work` is logged as
// "<action> failed with exception: <what>" and gives 1603; none leaves the DLL.
UINT runAction(MSIHANDLE installHandle, const char* actionName, const std::function<UINT()>& work);
