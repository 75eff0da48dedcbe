// Attributes, listing, removal and moves as the folder actions rely on them.
#include "Conformance.h"
#include "FileSecurityHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::wstring kRoot = L"C:\\conformance-filetree";

class FileTreeConformance : public testing::Test {
 protected:
  void SetUp() override {
    conformance::removeTree(kRoot);
    conformance::seedFile(kRoot + L"\\b.txt", "b");
    conformance::seedFile(kRoot + L"\\sub\\a.txt", "a");
  }
  void TearDown() override { conformance::removeTree(kRoot); }
};

}  // namespace

TEST_F(FileTreeConformance, AttributesTellFoldersFilesAndMissingEntriesApart) {
  DWORD folder = GetFileAttributesW(kRoot.c_str());
  ASSERT_NE(folder, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(folder & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), FILE_ATTRIBUTE_DIRECTORY);
  DWORD file = GetFileAttributesW((kRoot + L"\\b.txt").c_str());
  ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(file & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);

  EXPECT_EQ(GetFileAttributesW((kRoot + L"\\none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW((kRoot + L"\\none\\x.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTreeConformance, AReadOnlyFileRefusesDeletionUntilTheAttributeIsCleared) {
  std::wstring file = kRoot + L"\\b.txt";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), GetFileAttributesW(file.c_str()) & ~FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTreeConformance, AListingHoldsTheDotsAndEveryEntryThenEndsWith18) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((kRoot + L"\\*.*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> names;
  std::vector<DWORD> attributes;
  do {
    names.push_back(data.cFileName);
    attributes.push_back(data.dwFileAttributes);
  } while (FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  std::vector<std::wstring> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::wstring>{L".", L"..", L"b.txt", L"sub"}));
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ((attributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0, names[i] != L"b.txt");

  EXPECT_EQ(FindFirstFileW((kRoot + L"\\none\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTreeConformance, RemovalAndCreationReportTheirConditions) {
  EXPECT_FALSE(RemoveDirectoryW((kRoot + L"\\sub").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW((kRoot + L"\\b.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(DeleteFileW((kRoot + L"\\sub").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_FALSE(CreateDirectoryW((kRoot + L"\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW((kRoot + L"\\none\\deeper").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryW((kRoot + L"\\new").c_str(), nullptr));
  EXPECT_TRUE(RemoveDirectoryW((kRoot + L"\\new").c_str()));
}

TEST_F(FileTreeConformance, AMoveReplacesAnExistingFileOnlyWhenAsked) {
  std::wstring from = kRoot + L"\\b.txt";
  std::wstring to = kRoot + L"\\sub\\a.txt";
  EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileExW(to.c_str(), (kRoot + L"\\none\\a.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// A move made when the system starts next cannot copy, and the call says
// so before it writes anything down. Wine 8 takes the combination and
// records the move; the stand-in follows the documentation.
TEST_F(FileTreeConformance, AMoveAtTheNextStartCannotBeACopy) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine records a move at the next start that may copy";
  std::wstring file = kRoot + L"\\b.txt";
  for (const wchar_t* target : {static_cast<const wchar_t*>(nullptr), L"C:\\conformance-filetree\\c.txt"}) {
    SetLastError(0);
    EXPECT_FALSE(MoveFileExW(file.c_str(), target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << (target ? "a move" : "a deletion");
  }
  EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

// On one volume a move is a rename, which copying may stand in for but need not.
TEST_F(FileTreeConformance, AMoveThatMayCopyRenamesOnOneVolume) {
  std::wstring from = kRoot + L"\\b.txt";
  std::wstring to = kRoot + L"\\sub\\b.txt";
  ASSERT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) << GetLastError();
  EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(to.c_str()), INVALID_FILE_ATTRIBUTES);
}

// No path is an empty one, which names nothing to find.
TEST_F(FileTreeConformance, NoPathIsNotFound) {
  struct Case {
    const char* call;
    std::function<BOOL()> fails;
  } cases[] = {
      {"DeleteFileW", [] { return DeleteFileW(nullptr); }},
      {"CreateDirectoryW", [] { return CreateDirectoryW(nullptr, nullptr); }},
      {"GetFileAttributesW", [] { return GetFileAttributesW(nullptr) != INVALID_FILE_ATTRIBUTES; }},
      {"SetFileAttributesW", [] { return SetFileAttributesW(nullptr, FILE_ATTRIBUTE_NORMAL); }},
      {"MoveFileExW", [] { return MoveFileExW(nullptr, L"C:\\conformance-filetree\\c.txt", 0); }},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.fails()) << c.call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << c.call;
  }
}

// Bits that SetFileAttributesW cannot set are passed over.
TEST_F(FileTreeConformance, AttributesThatCannotBeSetArePassedOver) {
  std::wstring file = kRoot + L"\\b.txt";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  DWORD attributes = GetFileAttributesW(file.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // None at all clears them.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), 0));
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}
