// The machine and version queries the operating-system checks rely on.
#include "Conformance.h"

#include <gtest/gtest.h>

namespace {
using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
}

TEST(SysInfoConformance, IsWow64Process2NamesAKnownNativeMachine) {
  auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
  ASSERT_NE(isWow64Process2, nullptr);
  USHORT processMachine = 0xFFFF;
  USHORT nativeMachine = 0;
  ASSERT_TRUE(isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine));
  EXPECT_TRUE(nativeMachine == IMAGE_FILE_MACHINE_I386 || nativeMachine == IMAGE_FILE_MACHINE_AMD64 ||
              nativeMachine == IMAGE_FILE_MACHINE_ARM64)
      << nativeMachine;
  EXPECT_NE(processMachine, nativeMachine) << "a process that is not emulated reports IMAGE_FILE_MACHINE_UNKNOWN";
}

TEST(SysInfoConformance, VersionChecksCompareMajorMinorAndServicePack) {
  struct Case {
    DWORD major, minor;
    WORD servicePack;
    bool expected;
  };
  for (const Case& c : {Case{6, 0, 0, true}, Case{5, 1, 3, true}, Case{99, 0, 0, false}}) {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    version.wServicePackMajor = c.servicePack;
    ULONGLONG conditions = 0;
    conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    SetLastError(0);
    BOOL result = VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions);
    EXPECT_EQ(result != FALSE, c.expected) << c.major << "." << c.minor;
    if (!c.expected) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
    }
  }
}
