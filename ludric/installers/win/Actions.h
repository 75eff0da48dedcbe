#pragma once

#include <windows.h>
#include <msi.h>

// The actions the DLL exports by their plain names.
extern "C" {
UINT __stdcall CA_DriverInstall(MSIHANDLE installHandle);
UINT __stdcall CA_DriverUninstall(MSIHANDLE installHandle);
UINT __stdcall CA_CheckNewDependencyAgainstInstalledLudric(MSIHANDLE installHandle);
UINT __stdcall CA_CheckNewLudricAgainstInstalledDependencies(MSIHANDLE installHandle);
UINT __stdcall CA_NotifyUpgradeStart(MSIHANDLE installHandle);
UINT __stdcall CA_NotifyUpgradeComplete(MSIHANDLE installHandle);
}
