// The exported actions and the installer-property helpers they share.
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

// Reads CustomActionData into `value`: 0, or 1603 with an empty value when
// the installer fails (logged).
UINT GetInstallerProperty(MSIHANDLE installHandle, std::wstring& value);

// Sets INSTALL_ARM64 to `value`: 0, or 1603 when the installer fails (logged).
UINT SetInstallerProperty(MSIHANDLE installHandle, const wchar_t* value);

extern "C" {
UINT __stdcall CA_CheckARM64(MSIHANDLE installHandle);
UINT __stdcall CA_CopyVpnRegistryData(MSIHANDLE installHandle);
UINT __stdcall CA_CacheDeviceDetailsForUUID(MSIHANDLE installHandle);
}
