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

// Looks `name` up in the system's environment block (never the process's):
// exact, case-sensitive, first entry wins. True when found; `value` may then
// be empty. Failures of the block are logged as warnings.
bool GetSystemEnvironmentVariable(const wchar_t* name, std::wstring& value);

extern "C" {
UINT __stdcall CA_CheckForActiveVpnSession(MSIHANDLE installHandle);
UINT __stdcall CA_CheckARM64(MSIHANDLE installHandle);
UINT __stdcall CA_CreatePrivilegedFolder(MSIHANDLE installHandle);
UINT __stdcall CA_SetFolderPrivilegedOnly(MSIHANDLE installHandle);
UINT __stdcall CA_CheckReparsePointForFolder(MSIHANDLE installHandle);
UINT __stdcall CA_RecursiveDeleteFolder(MSIHANDLE installHandle);
UINT __stdcall CA_CopyVpnRegistryData(MSIHANDLE installHandle);
UINT __stdcall CA_CacheDeviceDetailsForUUID(MSIHANDLE installHandle);
}
