#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

// Reads CustomActionData into `value`. Returns 0, or 1603 after logging the
// installer's error.
UINT getInstallerProperty(MSIHANDLE installHandle, std::wstring& value);
