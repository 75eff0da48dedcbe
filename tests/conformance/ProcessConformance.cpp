// Process table: enumeration into a fixed buffer, opening, image paths.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(ProcessConformance, AFullBufferIsFilledWithoutAnySignOfTruncation) {
  DWORD one[1] = {0xFFFFFFFF};
  DWORD bytes = 0;
  ASSERT_TRUE(K32EnumProcesses(one, sizeof(one), &bytes)) << GetLastError();
  EXPECT_EQ(bytes, sizeof(one)) << "more processes run than fit: the count equals the buffer size";
}

TEST(ProcessConformance, TheRunningProcessIsListed) {
  conformance::RunningProcess running = conformance::runningProcess();
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  ASSERT_TRUE(K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes));
  ASSERT_LT(bytes, ids.size() * sizeof(DWORD));
  ids.resize(bytes / sizeof(DWORD));
  EXPECT_NE(std::find(ids.begin(), ids.end(), running.pid), ids.end());
}

TEST(ProcessConformance, TheIdleProcessDoesNotOpen) {
  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ProcessConformance, TheImagePathSizeIsInAndOut) {
  conformance::RunningProcess running = conformance::runningProcess();
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, running.pid);
  ASSERT_NE(process, nullptr) << GetLastError();

  wchar_t path[260] = {};
  DWORD size = 3;
  SetLastError(0);
  EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  size = 260;
  ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, path, &size)) << GetLastError();
  EXPECT_EQ(std::wstring(path), running.imagePath);
  EXPECT_EQ(size, running.imagePath.size()) << "out: the characters written, without the NUL";

  // The length that came back leaves no room for the NUL next time.
  SetLastError(0);
  EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, path, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_TRUE(CloseHandle(process));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(process)) << "a handle closes once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ProcessConformance, TheImagePathNeedsAHandleOpenedForQueries) {
  struct Case {
    DWORD access;
    DWORD error;  // 0: the path comes back
  };
  const Case cases[] = {
      {SYNCHRONIZE, ERROR_ACCESS_DENIED},
      {PROCESS_QUERY_LIMITED_INFORMATION, 0},
      {PROCESS_QUERY_INFORMATION, 0},
  };
  conformance::RunningProcess running = conformance::runningProcess();
  for (const Case& c : cases) {
    HANDLE process = OpenProcess(c.access, FALSE, running.pid);
    ASSERT_NE(process, nullptr) << GetLastError();
    wchar_t path[260] = {};
    DWORD size = 260;
    SetLastError(0);
    BOOL answered = QueryFullProcessImageNameW(process, 0, path, &size);
    EXPECT_EQ(answered ? 0u : GetLastError(), c.error) << "access 0x" << std::hex << c.access;
    EXPECT_TRUE(CloseHandle(process));
  }
}

}  // namespace
