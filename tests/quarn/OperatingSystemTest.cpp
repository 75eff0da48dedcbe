#include "vpn/Common/Utility/Win/OperatingSystem.h"

#include "testctl.h"

#include <gtest/gtest.h>

TEST(OperatingSystem, Is64BitFollowsTheWow64Folder) {
  struct Case {
    const char* label;
    bool exportPresent;
    DWORD directoryError;  // 0: the folder exists
    bool failLookup;
    bool expected;
  };
  const Case cases[] = {
      {"64-bit system", true, 0, false, true},
      {"32-bit system", true, ERROR_CALL_NOT_IMPLEMENTED, false, false},
      {"other failure", true, ERROR_ACCESS_DENIED, false, true},
      {"no export", false, 0, false, false},
      {"lookup fails", true, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (!c.exportPresent) testctl::removeKernel32Export("GetSystemWow64DirectoryW");
    if (c.failLookup) testctl::armFault("GetModuleHandleW", 1, ERROR_MOD_NOT_FOUND);
    testctl::setWow64DirectoryError(c.directoryError);
    EXPECT_EQ(Is64BitOperatingSystem(), c.expected);
  }
}

TEST(OperatingSystem, VistaOrLaterComparesTheWholeVersion) {
  struct Case {
    DWORD major, minor, servicePack;
    bool fail;
    bool expected;
  };
  const Case cases[] = {
      {5, 1, 3, false, false}, {5, 2, 0, false, false}, {6, 0, 0, false, true},
      {6, 1, 1, false, true},  {10, 0, 0, false, true}, {10, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " SP" << c.servicePack << (c.fail ? " fails" : ""));
    testctl::reset();
    testctl::setOsVersion(c.major, c.minor, c.servicePack);
    if (c.fail) testctl::armFault("VerifyVersionInfoW", 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IsVistaOrLater(), c.expected);
  }
}

TEST(OperatingSystem, NativeArm64NeedsTheCallToSucceed) {
  testctl::setMachines(IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_ARM64);
  EXPECT_TRUE(IsNativeArm64Machine()) << "an emulated x64 process on ARM64 counts";
  testctl::armFault("GetProcAddress", 1, ERROR_PROC_NOT_FOUND);
  EXPECT_FALSE(IsNativeArm64Machine());
  testctl::armFault("GetModuleHandleW", 1, ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(IsNativeArm64Machine());
}
