#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

// Reads the action's CustomActionData. On failure logs
// "getInstallerProperty error %d" and returns the non-zero result.
UINT readActionData(MSIHANDLE installHandle, std::wstring& value);
