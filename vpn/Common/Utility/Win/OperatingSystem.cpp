#include <windows.h>

#include "vpn/Common/Utility/Win/OperatingSystem.h"

namespace {

// Both functions are missing on older systems, so they are looked up.
using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);
using GetSystemWow64DirectoryFunction = UINT(WINAPI*)(LPWSTR buffer, UINT size);

constexpr UINT kWow64DirectoryCapacity = 260;

template <typename Function>
Function kernel32Function(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

}  // namespace

bool IsNativeArm64Machine() {
  auto isWow64Process2 = kernel32Function<IsWow64Process2Function>("IsWow64Process2");
  if (!isWow64Process2) return false;
  USHORT processMachine = 0;
  USHORT nativeMachine = 0;
  if (!isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) return false;
  return nativeMachine == IMAGE_FILE_MACHINE_ARM64;
}

bool Is64BitOperatingSystem() {
  auto getSystemWow64Directory = kernel32Function<GetSystemWow64DirectoryFunction>("GetSystemWow64DirectoryW");
  if (!getSystemWow64Directory) return false;
  WCHAR directory[kWow64DirectoryCapacity];
  if (getSystemWow64Directory(directory, kWow64DirectoryCapacity) != 0) return true;
  return GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

bool IsVistaOrLater() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 0;
  version.wServicePackMajor = 0;
  ULONGLONG conditions = 0;
  conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) !=
         FALSE;
}
