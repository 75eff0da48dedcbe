// What the simulated disks do with the object behind a file handle where no
// conformance run can look: holds of other processes, links, the security
// kept per path, and the reboot marks.
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include "testctl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open(const std::wstring& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

const testctl::PathSecurity kSystemOnly{"S-1-5-18", {{"S-1-5-18", FILE_ALL_ACCESS, 3, false}}, true};

}  // namespace

// An image that runs cannot be deleted, so it cannot be opened to be.
TEST(FileObjects, ARunningImageIsNotOpenedToBeDeletedOnClose) {
  testctl::writeFile(L"C:\\app\\agent.exe", "MZ");
  testctl::holdFile(L"C:\\app\\agent.exe", testctl::FileHold::RunningImage);
  EXPECT_EQ(open(L"C:\\app\\agent.exe", GENERIC_READ, FILE_FLAG_DELETE_ON_CLOSE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(testctl::pathExists(L"C:\\app\\agent.exe"));
}

TEST(FileObjects, AFolderThatStaysAfterItsDeleteOnCloseHandleKeepsItsSecurity) {
  testctl::writeFile(L"C:\\kept\\inner.txt", "x");
  testctl::setSecurity(L"C:\\kept", kSystemOnly);
  HANDLE folder = open(L"C:\\kept", FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(CloseHandle(folder));
  ASSERT_TRUE(testctl::pathExists(L"C:\\kept"));
  testctl::PathSecurity kept = testctl::security(L"C:\\kept");
  EXPECT_EQ(kept.owner, kSystemOnly.owner);
  EXPECT_EQ(kept.dacl, kSystemOnly.dacl);
}

// A handle opened through a link is the target's: deleting on close takes
// the target and leaves the link, and security set through it is the target's.
TEST(FileObjects, AHandleOpenedThroughALinkStandsForTheTarget) {
  testctl::writeFile(L"C:\\data\\target.txt", "t");
  testctl::makeLink(L"C:\\data\\link.txt", L"C:\\data\\target.txt");
  HANDLE secured = open(L"C:\\data\\link.txt", READ_CONTROL | WRITE_DAC, 0);
  ASSERT_NE(secured, INVALID_HANDLE_VALUE);
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_EQ(SetSecurityInfo(secured, SE_FILE_OBJECT, PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(secured);
  EXPECT_TRUE(testctl::security(L"C:\\data\\target.txt").protectedDacl);
  EXPECT_FALSE(testctl::security(L"C:\\data\\link.txt").protectedDacl);

  HANDLE doomed = open(L"C:\\data\\link.txt", GENERIC_READ, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(doomed, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(doomed);
  EXPECT_FALSE(testctl::pathExists(L"C:\\data\\target.txt"));
  EXPECT_TRUE(testctl::pathExists(L"C:\\data\\link.txt"));
}

// The flags decide at the next start what happens to an existing target.
TEST(FileObjects, RebootMarksKeepTheirFlags) {
  testctl::writeFile(L"C:\\data\\a.txt", "a");
  ASSERT_TRUE(MoveFileExW(L"C:\\data\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(L"C:\\data\\a.txt", L"C:\\data\\b.txt",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  const auto& marks = testctl::pendingRenames();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].to, L"");
  EXPECT_EQ(marks[0].flags, static_cast<DWORD>(MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(marks[1].to, L"C:\\data\\b.txt");
  EXPECT_EQ(marks[1].flags,
            static_cast<DWORD>(MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

// An NT open without FILE_SYNCHRONOUS_IO_* is for overlapped transfers only,
// as a CreateFileW handle opened with FILE_FLAG_OVERLAPPED is.
TEST(FileObjects, AnAsynchronousNtHandleRefusesSynchronousReads) {
  testctl::writeFile(L"C:\\data\\a.txt", "abc");
  HANDLE folder = open(L"C:\\data", FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  for (ULONG options : {ULONG{0}, ULONG{FILE_SYNCHRONOUS_IO_NONALERT}}) {
    SCOPED_TRACE(options);
    std::wstring name = L"a.txt";
    UNICODE_STRING counted = {static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(name.size() * sizeof(WCHAR)), &name[0]};
    OBJECT_ATTRIBUTES attributes = {sizeof attributes, folder, &counted, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    IO_STATUS_BLOCK io = {};
    HANDLE file = nullptr;
    ASSERT_EQ(NtCreateFile(&file, GENERIC_READ | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                           kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | options, nullptr, 0),
              0);
    char buffer[4];
    DWORD read = 0;
    SetLastError(0);
    BOOL done = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    EXPECT_EQ(done ? 0u : GetLastError(), options ? 0u : static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(file);
  }
  CloseHandle(folder);
}
