#pragma once

#include <windows.h>

#include <string>

namespace testctl {

// The machine after a reset: an x86 process on x64 Windows 10.0, SP 0, with
// a WOW64 folder and both IsWow64Process2 and GetSystemWow64DirectoryW.
// A native IMAGE_FILE_MACHINE_I386 is a 32-bit system: no WOW64 folder (120)
// and one registry view.
void setMachines(USHORT processMachine, USHORT nativeMachine);
// Non-zero: GetSystemWow64DirectoryW fails with it (120 on a 32-bit system).
void setWow64DirectoryError(DWORD error);
void setOsVersion(DWORD major, DWORD minor, DWORD servicePackMajor);
// GetProcAddress(kernel32, name) then finds nothing, as on older systems.
void removeKernel32Export(const std::string& name);

}  // namespace testctl
