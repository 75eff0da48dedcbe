// Every export of the library, entered through its exported name, with one
// step of its work failing by exception: the action logs the exception as its
// last line and gives 1603, and nothing leaves the export.
#include "Actions.h"
#include "AllocationFailure.h"
#include "FolderCaches.h"
#include "StepFailures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testctl.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct ExportCase {
  const char* name;
  UINT(__stdcall* action)(MSIHANDLE);
  const wchar_t* actionData;  // null: the action reads none
  // A call that the work makes. The manifest readers turn their own
  // exceptions into result codes, so the checks fail at the property read.
  const char* step;
};

const ExportCase kExports[] = {
    {"CA_DriverInstall", CA_DriverInstall, L"C:\\pkg\\x.inf|drv", "StartServiceW"},
    {"CA_DriverUninstall", CA_DriverUninstall, L"C:\\pkg\\x.inf|drv", "InstallHinfSectionW"},
    {"CA_CheckNewDependencyAgainstInstalledLudric", CA_CheckNewDependencyAgainstInstalledLudric,
     L"C:\\Staging\\manifest.json", "MsiGetPropertyW"},
    {"CA_CheckNewLudricAgainstInstalledDependencies", CA_CheckNewLudricAgainstInstalledDependencies,
     L"C:\\Staging\\manifest.json", "MsiGetPropertyW"},
    {"CA_NotifyUpgradeStart", CA_NotifyUpgradeStart, nullptr, "SHGetFolderPathW"},
    {"CA_NotifyUpgradeComplete", CA_NotifyUpgradeComplete, nullptr, "SHGetFolderPathW"},
};

TEST(ExportBoundary, AFailingStepEndsEveryActionWithItsExceptionLineAnd1603) {
  for (const ExportCase& e : kExports) {
    for (const StepFailure& f : stepFailures()) {
      SCOPED_TRACE(std::string(e.name) + ", " + f.label);
      testctl::reset();
      resetFolderCaches();
      MSIHANDLE session = testctl::openSession();
      if (e.actionData) testctl::setProperty(session, L"CustomActionData", e.actionData);
      testctl::seedService({L"drv"});
      testctl::onCall(e.step, 1, f.atStep);

      UINT result = 0;
      bool escaped = false;
      try {
        result = e.action(session);
      } catch (...) {
        escaped = true;
      }
      stopAllocationFailure();

      EXPECT_FALSE(escaped) << "an exception left the export";
      EXPECT_EQ(result, 1603u);
      EXPECT_EQ(testctl::callCount(e.step), 1u);
      std::vector<std::string> lines = testctl::infoLines(session);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().rfind("Start ", 0), 0u) << lines.front();
      EXPECT_EQ(lines.back(), std::string(e.name) + " failed with exception: " + f.what);
      EXPECT_THAT(lines, testing::Not(testing::Contains(testing::StartsWith("End "))));
      EXPECT_EQ(testctl::openServiceHandles(), 0u);
    }
  }
}

}  // namespace
