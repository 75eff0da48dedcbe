// Every export of the library, entered through its exported name: a step of
// its work failing by exception ends the action with the exception's line and
// 1603, nothing leaving the export; message modules that do not load change
// nothing but descriptions.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "AgentTestSupport.h"
#include "AllocationFailure.h"
#include "StepFailures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

struct ExportCase {
  const char* name;
  UINT(__stdcall* action)(MSIHANDLE);
  bool readsFolder;  // CustomActionData names an existing folder
  // The nth call of `step` from the export's entry on is one that the work
  // makes. The check's is the entry into the execution-context registry
  // (the first is the logger scope's): an exception from deeper inside the
  // socket code would leave Winsock's process-wide start half done, which no
  // step that really throws there can do.
  const char* step;
  unsigned nth;
};

const ExportCase kExports[] = {
    {"CA_CheckForActiveVpnSession", CA_CheckForActiveVpnSession, false, "EnterCriticalSection", 2},
    {"CA_CheckARM64", CA_CheckARM64, false, "GetModuleHandleW", 1},
    {"CA_CopyVpnRegistryData", CA_CopyVpnRegistryData, false, "RegOpenKeyExW", 1},
    {"CA_CacheDeviceDetailsForUUID", CA_CacheDeviceDetailsForUUID, false, "RegOpenKeyExW", 1},
    {"CA_CreatePrivilegedFolder", CA_CreatePrivilegedFolder, true, "MsiGetPropertyW", 1},
    {"CA_SetFolderPrivilegedOnly", CA_SetFolderPrivilegedOnly, true, "MsiGetPropertyW", 1},
    {"CA_CheckReparsePointForFolder", CA_CheckReparsePointForFolder, true, "MsiGetPropertyW", 1},
    {"CA_RecursiveDeleteFolder", CA_RecursiveDeleteFolder, true, "MsiGetPropertyW", 1},
};

struct ExportRun {
  UINT result = 0;
  bool escaped = false;
  std::vector<std::string> lines;
};

// One action on a freshly reset machine; `arm` runs just before the export.
ExportRun runExport(const ExportCase& e, const std::function<void()>& arm) {
  testctl::reset();
  LoopbackPeer refuser = refuseAgentPort();
  testctl::setMachines(IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_ARM64);
  MSIHANDLE session = testctl::openSession();
  if (e.readsFolder) {
    testctl::makeDirectory(L"C:\\Data\\Folder");
    testctl::setProperty(session, L"CustomActionData", L"C:\\Data\\Folder");
  }
  arm();
  ExportRun run;
  try {
    run.result = e.action(session);
  } catch (...) {
    run.escaped = true;
  }
  stopAllocationFailure();
  run.lines = testctl::infoLines(session);
  return run;
}

TEST(ExportBoundary, AFailingStepEndsEveryActionWithItsExceptionLineAnd1603) {
  for (const ExportCase& e : kExports) {
    for (const StepFailure& f : stepFailures()) {
      SCOPED_TRACE(std::string(e.name) + ", " + f.label);
      ExportRun run = runExport(e, [&] { testctl::onCall(e.step, e.nth, f.atStep); });

      EXPECT_FALSE(run.escaped) << "an exception left the export";
      EXPECT_EQ(run.result, 1603u);
      ASSERT_FALSE(run.lines.empty());
      EXPECT_THAT(run.lines.front(), EndsWith(std::string("\nStart ") + e.name + " action"));
      EXPECT_THAT(run.lines.back(), EndsWith("\n" + std::string(e.name) + " failed with exception: " + f.what));
      EXPECT_THAT(run.lines, Not(Contains(HasSubstr("\nEnd "))));
      EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr) << "context 0 was released";
      EXPECT_EQ(testctl::loadedModules(), 0u) << "the scope ended";
    }
  }
}

TEST(ExportBoundary, ActionsGoOnWhenNeitherMessageModuleLoads) {
  for (const ExportCase& e : kExports) {
    SCOPED_TRACE(e.name);
    ExportRun usual = runExport(e, [] {});
    ExportRun withoutModules = runExport(e, [] {
      testctl::armFault("LoadLibraryExW", 1, ERROR_MOD_NOT_FOUND);
      testctl::armFault("LoadLibraryExW", 2, ERROR_MOD_NOT_FOUND);
    });
    EXPECT_GE(testctl::callCount("LoadLibraryExW"), 1u);
    EXPECT_EQ(testctl::loadedModules(), 0u);
    EXPECT_FALSE(withoutModules.escaped);
    EXPECT_EQ(withoutModules.result, usual.result);
    EXPECT_EQ(withoutModules.lines, usual.lines);
    ASSERT_FALSE(withoutModules.lines.empty());
    EXPECT_THAT(withoutModules.lines.front(), EndsWith(std::string("\nStart ") + e.name + " action"));
  }
}

}  // namespace
