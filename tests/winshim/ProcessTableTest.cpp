// The seeded process table, as the notifier's tests use it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "testctl.h"

#include <psapi.h>

#include <vector>

using testing::ElementsAre;

namespace {

std::vector<DWORD> enumerate(DWORD capacity) {
  std::vector<DWORD> ids(capacity);
  DWORD bytes = 0;
  EXPECT_TRUE(K32EnumProcesses(ids.data(), capacity * sizeof(DWORD), &bytes));
  ids.resize(bytes / sizeof(DWORD));
  return ids;
}

TEST(ProcessTable, EnumerationFollowsTheSeedsAndStopsAtTheBuffer) {
  testctl::seedProcess({100, L"C:\\a.exe"});
  testctl::seedProcess({200, L"C:\\b.exe"});
  DWORD self = GetCurrentProcessId();
  EXPECT_THAT(enumerate(8), ElementsAre(0u, 4u, self, 100u, 200u)) << "idle, System and this process come first";
  EXPECT_THAT(enumerate(4), ElementsAre(0u, 4u, self, 100u));
  testctl::armFault("K32EnumProcesses", 1, ERROR_ACCESS_DENIED);
  DWORD ids[4];
  DWORD bytes = 99;
  EXPECT_FALSE(K32EnumProcesses(ids, sizeof(ids), &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ProcessTable, SeededFailuresOfOpeningAndQuerying) {
  testctl::seedProcess({100, L"C:\\a.exe", ERROR_ACCESS_DENIED});
  testctl::seedProcess({200, L"C:\\b.exe", 0, ERROR_PARTIAL_COPY});
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 100), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 4), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 300), nullptr) << "no such process";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 200);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(testctl::openProcessHandles(), 1u);
  wchar_t path[260];
  DWORD size = 260;
  EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_EQ(testctl::openProcessHandles(), 0u);
}

TEST(ProcessTable, AHandleWithoutQueryRightsCannotReadThePath) {
  testctl::seedProcess({100, L"C:\\a.exe"});
  HANDLE process = OpenProcess(0, FALSE, 100);
  ASSERT_NE(process, nullptr);
  wchar_t path[260];
  DWORD size = 260;
  EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(process);
}

}  // namespace
