// Documented behaviour of the file calls the project relies on: opening an
// existing file for reading, its size, reading to the end, sharing, folders
// and names outside ASCII. Runs against winshim and against Windows (Wine).
#include "Conformance.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/stat.h>

#include <cerrno>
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

TEST(FilesConformance, WideStatFindsFilesAndFoldersAndNothingElse) {
  const unsigned kFolderMode = 0x4000;  // _S_IFDIR
  const unsigned kFileMode = 0x8000;    // _S_IFREG
  seedFile(kFolder + L"stat\\present.json", "{}");
  seedFolder(kFolder + L"stat\\folder.json");
  struct _stat status = {};
  EXPECT_EQ(_wstat((kFolder + L"stat\\present.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (kFolderMode | kFileMode), kFileMode);
  EXPECT_EQ(status.st_size, 2);
  EXPECT_EQ(_wstat((kFolder + L"stat\\folder.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (kFolderMode | kFileMode), kFolderMode);
  EXPECT_EQ(_wstat((kFolder + L"STAT\\PRESENT.JSON").c_str(), &status), 0);
  errno = 0;
  EXPECT_EQ(_wstat((kFolder + L"stat\\absent.json").c_str(), &status), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_wstat((kFolder + L"no-folder\\absent.json").c_str(), &status), -1);
  EXPECT_EQ(errno, ENOENT);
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

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openWith(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// A handle opened for overlapped transfers keeps no position, so a transfer
// without an OVERLAPPED is refused; the rights are checked first.
TEST(FilesConformance, AnOverlappedHandleRefusesSynchronousTransfers) {
  seedFile(kFolder + L"overlapped.json", "data");
  std::wstring path = kFolder + L"overlapped.json";
  struct Case {
    const char* label;
    DWORD access;
    DWORD flags;
    DWORD readError, writeError;  // 0: the transfer is made
  } cases[] = {
      {"overlapped", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED, ERROR_INVALID_PARAMETER,
       ERROR_INVALID_PARAMETER},
      {"overlapped without the rights", FILE_READ_ATTRIBUTES, FILE_FLAG_OVERLAPPED, ERROR_ACCESS_DENIED,
       ERROR_ACCESS_DENIED},
      {"synchronous", GENERIC_READ | GENERIC_WRITE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HANDLE file = openWith(path, c.access, kShareAll, c.flags);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[4];
    DWORD done = 0;
    SetLastError(0);
    BOOL read = ReadFile(file, buffer, sizeof buffer, &done, nullptr);
    EXPECT_EQ(read ? 0u : GetLastError(), c.readError);
    SetLastError(0);
    BOOL written = WriteFile(file, "d", 1, &done, nullptr);
    EXPECT_EQ(written ? 0u : GetLastError(), c.writeError);
    CloseHandle(file);
  }
}

// The file goes when its last handle closes. The handle is opened for
// DELETE, so only openers that share deletion get in beside it; once it is
// closed the file is on its way out and takes no new handle.
TEST(FilesConformance, ADeleteOnCloseHandleTakesItsFileWithTheLastHandle) {
  std::wstring path = kFolder + L"temporary.json";
  seedFile(path, "data");
  HANDLE temporary = openWith(path, GENERIC_READ, kShareAll, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(temporary, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(openWith(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE sharing = openWith(path, GENERIC_READ, kShareAll, 0);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE) << GetLastError();
  // Clearing the disposition does not undo the flag.
  FILE_DISPOSITION_INFO keep = {FALSE};
  EXPECT_TRUE(SetFileInformationByHandle(temporary, FileDispositionInfo, &keep, sizeof keep));
  CloseHandle(temporary);
  EXPECT_TRUE(exists(path)) << "another handle is still open";
  // Wine 8 opens a file whose deletion is pending; Windows refuses it with
  // ERROR_ACCESS_DENIED, as the stand-in does.
  if (!conformance::runsUnderWine()) {
    EXPECT_EQ(openWith(path, GENERIC_READ, kShareAll, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  CloseHandle(sharing);
  EXPECT_FALSE(exists(path));
}

TEST(FilesConformance, DeleteOnCloseIsRefusedWhereTheDeletionWouldBe) {
  std::wstring path = kFolder + L"kept.json";
  seedFile(path, "data");
  HANDLE holder = openWith(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openWith(path, GENERIC_READ, kShareAll, FILE_FLAG_DELETE_ON_CLOSE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(openWith(path, GENERIC_READ, kShareAll, FILE_FLAG_DELETE_ON_CLOSE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(exists(path));
}

// A folder opened so goes with its handle when it is empty by then.
TEST(FilesConformance, AFolderOpenedDeleteOnCloseGoesOnlyWhenEmpty) {
  std::wstring folder = kFolder + L"doomed";
  seedFile(folder + L"\\inner.json", "x");
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE full = openWith(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, flags);
  ASSERT_NE(full, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(full);
  EXPECT_TRUE(exists(folder + L"\\inner.json"));
  ASSERT_TRUE(DeleteFileW((folder + L"\\inner.json").c_str()));
  HANDLE empty = openWith(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, flags);
  ASSERT_NE(empty, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(empty);
  EXPECT_FALSE(exists(folder));
}

TEST(FilesConformance, ArgumentsOutsideTheDocumentedValuesAreRefused) {
  std::wstring path = kFolder + L"arguments.json";
  seedFile(path, "data");
  for (DWORD disposition : {DWORD{0}, DWORD{TRUNCATE_EXISTING + 1}}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "disposition " << disposition;
  }
  // No name is an empty one.
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << (name ? "empty name" : "no name");
  }

  HANDLE file = openWith(path, GENERIC_READ | GENERIC_WRITE, kShareAll, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(file, nullptr, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  EXPECT_FALSE(WriteFile(file, nullptr, 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  CloseHandle(file);
  HANDLE attributes = openWith(path, FILE_WRITE_ATTRIBUTES, kShareAll, 0);
  ASSERT_NE(attributes, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetFileInformationByHandle(attributes, FileBasicInfo, nullptr, sizeof(FILE_BASIC_INFO)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  FILE_BASIC_INFO basic = {};
  EXPECT_FALSE(SetFileInformationByHandle(attributes, FileStandardInfo, &basic, sizeof basic));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "a class that is only read";
  CloseHandle(attributes);
}

TEST(FilesConformance, AFolderHasNoDataOfItsOwn) {
  seedFile(kFolder + L"sized\\inner.json", "data");
  HANDLE folder = openWith(kFolder + L"sized", FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = -1;
  EXPECT_TRUE(GetFileSizeEx(folder, &size));
  EXPECT_EQ(size.QuadPart, 0);
  CloseHandle(folder);
}

TEST(FilesConformance, AHandleThatMayOnlyAppendWritesAtTheEnd) {
  std::wstring path = kFolder + L"appended.json";
  seedFile(path, "data");
  HANDLE appender = openWith(path, FILE_APPEND_DATA, kShareAll, 0);
  ASSERT_NE(appender, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(appender, "XY", 2, &done, nullptr));
  EXPECT_TRUE(WriteFile(appender, "Z", 1, &done, nullptr));
  CloseHandle(appender);
  HANDLE reader = openForReading(path);
  EXPECT_EQ(readAll(reader), "dataXYZ");
  CloseHandle(reader);
}

// The current process's pseudo handle needs no closing, and closing it has no effect.
TEST(FilesConformance, ClosingThePseudoHandleOfTheProcessHasNoEffect) {
  for (HANDLE pseudo : {GetCurrentProcess(), INVALID_HANDLE_VALUE}) EXPECT_TRUE(CloseHandle(pseudo));
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
