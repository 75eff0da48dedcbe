// Documented behaviour of the file calls the project relies on: opening an
// existing file for reading, its size, reading to the end, sharing, folders
// and names outside ASCII. Runs against winshim and against Windows (Wine).
#include "Conformance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using conformance::seedFile;
using conformance::seedFolder;

const std::wstring kFolder = L"C:\\conformance-files\\";

HANDLE openForReading(const std::wstring& path, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE, DWORD flags = 0) {
  return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readAll(HANDLE file) {
  std::string text;
  char buffer[7];  // several reads for a short file
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  return text;
}

TEST(FilesConformance, OpensAnExistingFileAndReadsItToTheEnd) {
  seedFile(kFolder + L"plain.json", "{\"a\": [1, 2, 3]}");
  HANDLE file = openForReading(kFolder + L"plain.json");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 16);
  EXPECT_EQ(readAll(file), "{\"a\": [1, 2, 3]}");
  // At the end a read succeeds with no bytes.
  char byte;
  DWORD read = 99;
  EXPECT_TRUE(ReadFile(file, &byte, 1, &read, nullptr));
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST(FilesConformance, MissingFileAndMissingFolderHaveTheirErrors) {
  seedFolder(kFolder);
  SetLastError(0);
  EXPECT_EQ(openForReading(kFolder + L"absent.json"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(openForReading(kFolder + L"no-folder\\absent.json"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(FilesConformance, AFolderOpensOnlyWithBackupSemantics) {
  seedFolder(kFolder + L"folder.json");
  EXPECT_EQ(openForReading(kFolder + L"folder.json"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE folder = openForReading(kFolder + L"folder.json", FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(folder));
}

TEST(FilesConformance, AnExclusiveHolderSharesTheFileAway) {
  seedFile(kFolder + L"held.json", "{}");
  HANDLE holder = openForReading(kFolder + L"held.json", 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openForReading(kFolder + L"held.json"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(CloseHandle(holder));

  // Readers that let others read open side by side.
  HANDLE first = openForReading(kFolder + L"held.json", FILE_SHARE_READ);
  HANDLE second = openForReading(kFolder + L"held.json");
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(FilesConformance, NamesOutsideAsciiAndInAnyCaseOpenTheirOwnFile) {
  seedFile(kFolder + L"\x0101.json", "macron");
  seedFile(kFolder + L"a.json", "plain a");
  seedFile(kFolder + L"\x4E2D\\\x4E2D.json", "cjk");
  seedFile(kFolder + L"Mixed.json", "mixed");
  struct Case {
    std::wstring name;
    std::string content;
  } cases[] = {
      {L"\x0101.json", "macron"},
      {L"a.json", "plain a"},
      {L"\x4E2D\\\x4E2D.json", "cjk"},
      {L"MIXED.JSON", "mixed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    HANDLE file = openForReading(kFolder + c.name);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readAll(file), c.content);
    CloseHandle(file);
  }
}

TEST(FilesConformance, ClosingAClosedHandleFails) {
  seedFile(kFolder + L"close.json", "{}");
  HANDLE file = openForReading(kFolder + L"close.json");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
