// The NT file calls as the folder actions make them: one name opened or
// created below the handle of its folder, a link opened as itself, a folder
// listed through its handle, and an open entry deleted or renamed through
// its own handle; the statuses they give and their Win32 errors.
#include "Conformance.h"
#include "FileSecurityHelpers.h"

#include "vpn/Common/Utility/Win/NtFileCalls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::wstring kRoot = L"C:\\conformance-nt";
const ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const ULONG kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
const ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const ULONG kOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

// The documented values of the statuses the rows expect.
const NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
const NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
const NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
const NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
const NTSTATUS kObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);
const NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
const NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
const NTSTATUS kObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
const NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
const NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
const NTSTATUS kDirectoryNotEmpty = static_cast<NTSTATUS>(0xC0000101);
const NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
const NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);

struct Opened {
  NTSTATUS status;
  HANDLE handle;
  ULONG_PTR information;
};

// NtCreateFile of `name` below `root` (null: an absolute NT name), letting
// a server reached through it only identify the caller.
Opened ntCreate(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr) {
  UNICODE_STRING counted;
  counted.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  counted.MaximumLength = counted.Length;
  counted.Buffer = const_cast<PWSTR>(name.c_str());
  SECURITY_QUALITY_OF_SERVICE quality = {};
  quality.Length = sizeof quality;
  quality.ImpersonationLevel = SecurityIdentification;
  quality.ContextTrackingMode = SECURITY_STATIC_TRACKING;
  OBJECT_ATTRIBUTES attributes = {};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = root;
  attributes.ObjectName = &counted;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = descriptor;
  attributes.SecurityQualityOfService = &quality;
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  NTSTATUS status = NtCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                 options | kOptions, nullptr, 0);
  return {status, NT_SUCCESS(status) ? handle : nullptr, NT_SUCCESS(status) ? io.Information : 0};
}

Opened openBelow(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share = kShareAll,
                 ULONG options = FILE_OPEN_REPARSE_POINT) {
  return ntCreate(folder, name, access | SYNCHRONIZE, share, FILE_OPEN, options);
}

// The folder of the rows, held as the actions hold a folder.
HANDLE openFolder(const std::wstring& below = L"") {
  Opened root = ntCreate(nullptr, L"\\??\\C:\\", kFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
  EXPECT_EQ(root.status, 0);
  Opened folder = openBelow(root.handle, L"conformance-nt", kFolderAccess, kShareReadWrite);
  CloseHandle(root.handle);
  EXPECT_EQ(folder.status, 0);
  if (below.empty()) return folder.handle;
  Opened sub = openBelow(folder.handle, below, kFolderAccess, kShareReadWrite);
  CloseHandle(folder.handle);
  EXPECT_EQ(sub.status, 0);
  return sub.handle;
}

DWORD attributesOf(HANDLE handle) {
  FILE_BASIC_INFORMATION basic = {};
  IO_STATUS_BLOCK io = {};
  EXPECT_EQ(NtQueryInformationFile(handle, &io, &basic, sizeof basic, FileBasicInformation), 0);
  return basic.FileAttributes;
}

ULONG linksOf(HANDLE handle) {
  FILE_STANDARD_INFORMATION standard = {};
  IO_STATUS_BLOCK io = {};
  EXPECT_EQ(NtQueryInformationFile(handle, &io, &standard, sizeof standard, FileStandardInformation), 0);
  return standard.NumberOfLinks;
}

NTSTATUS setDisposition(HANDLE handle, ULONG flags, bool extended) {
  IO_STATUS_BLOCK io = {};
  if (extended) {
    FILE_DISPOSITION_INFORMATION_EX disposition = {flags};
    return NtSetInformationFile(handle, &io, &disposition, sizeof disposition, FileDispositionInformationEx);
  }
  FILE_DISPOSITION_INFORMATION disposition = {static_cast<BOOLEAN>(flags != 0)};
  return NtSetInformationFile(handle, &io, &disposition, sizeof disposition, FileDispositionInformation);
}

NTSTATUS renameInto(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
  std::vector<ULONGLONG> buffer((offsetof(FILE_RENAME_INFORMATION, FileName) + name.size() * sizeof(WCHAR)) / 8 + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = replace;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
  IO_STATUS_BLOCK io = {};
  return NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size() * 8), FileRenameInformation);
}

struct Listed {
  std::wstring name;
  DWORD attributes;
};

// One query of the folder's listing; its status in `status`.
std::vector<Listed> query(HANDLE folder, NTSTATUS& status, const std::wstring* mask = nullptr, bool restart = false) {
  std::vector<ULONGLONG> buffer(8192);
  UNICODE_STRING counted = {};
  if (mask) {
    counted.Length = counted.MaximumLength = static_cast<USHORT>(mask->size() * sizeof(WCHAR));
    counted.Buffer = const_cast<PWSTR>(mask->c_str());
  }
  IO_STATUS_BLOCK io = {};
  status = NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                static_cast<ULONG>(buffer.size() * 8), FileIdBothDirectoryInformation, FALSE,
                                mask ? &counted : nullptr, restart);
  std::vector<Listed> entries;
  if (!NT_SUCCESS(status)) return entries;
  const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
  for (;;) {
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(at);
    entries.push_back({std::wstring(entry->FileName, entry->FileNameLength / sizeof(WCHAR)), entry->FileAttributes});
    if (!entry->NextEntryOffset) break;
    at += entry->NextEntryOffset;
  }
  return entries;
}

std::vector<std::wstring> namesOf(const std::vector<Listed>& entries) {
  std::vector<std::wstring> names;
  for (const Listed& entry : entries) names.push_back(entry.name);
  return names;
}

class NtFilesConformance : public testing::Test {
 protected:
  void SetUp() override {
    conformance::removeTree(kRoot);
    conformance::seedFile(kRoot + L"\\file.txt", "data");
    conformance::seedFile(kRoot + L"\\sub\\inner.txt", "inner");
  }
  void TearDown() override {
    SetFileAttributesW((kRoot + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((kRoot + L"\\sub\\ro-link.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    conformance::removeTree(kRoot);
  }
};

}  // namespace

// A drive's root opens by its NT name; every entry below opens by its one
// name from the held handle of its folder.
TEST_F(NtFilesConformance, AnEntryOpensByOneNameBelowTheHandleOfItsFolder) {
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(attributesOf(folder) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  Opened file = openBelow(folder, L"FILE.TXT", FILE_READ_ATTRIBUTES);
  ASSERT_EQ(file.status, 0);
  EXPECT_EQ(file.information, static_cast<ULONG_PTR>(FILE_OPENED));
  EXPECT_EQ(attributesOf(file.handle) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(linksOf(file.handle), 1u);
  CloseHandle(file.handle);

  struct Case {
    const char* label;
    std::wstring name;
    ULONG options;
    NTSTATUS status;
    DWORD error;
  };
  const Case cases[] = {
      {"a missing name", L"none", FILE_OPEN_REPARSE_POINT, kObjectNameNotFound, ERROR_FILE_NOT_FOUND},
      {"a file as a folder", L"file.txt", FILE_OPEN_REPARSE_POINT | FILE_DIRECTORY_FILE, kNotADirectory,
       ERROR_DIRECTORY},
      {"a folder as a file", L"sub", FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE, kFileIsADirectory,
       ERROR_ACCESS_DENIED},
      {"a forward slash", L"sub/inner.txt", FILE_OPEN_REPARSE_POINT, kObjectNameInvalid, ERROR_INVALID_NAME},
      {"a wildcard", L"fi*", FILE_OPEN_REPARSE_POINT, kObjectNameInvalid, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Opened opened = openBelow(folder, c.name, FILE_READ_ATTRIBUTES, kShareAll, c.options);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(RtlNtStatusToDosError(opened.status), c.error);
    if (opened.handle) CloseHandle(opened.handle);
  }
  CloseHandle(folder);
}

// "." and ".." name no entry below a handle.
TEST_F(NtFilesConformance, DotNamesAreRefused) {
  HANDLE folder = openFolder(L"sub");
  ASSERT_NE(folder, nullptr);
  for (const wchar_t* name : {L".", L".."}) {
    SCOPED_TRACE(name[1] ? ".." : ".");
    Opened opened = openBelow(folder, name, FILE_READ_ATTRIBUTES);
    EXPECT_EQ(opened.status, kObjectNameInvalid);
    if (opened.handle) CloseHandle(opened.handle);
  }
  CloseHandle(folder);
}

// No right of the folder's handle is needed to open below it; below a file
// there is no path (Windows documents no answer; Wine gives this one).
TEST_F(NtFilesConformance, TheFoldersHandleNeedsNoRightAndAFileHasNothingBelowIt) {
  Opened root = ntCreate(nullptr, L"\\??\\C:\\", kFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
  ASSERT_EQ(root.status, 0);
  Opened weak = openBelow(root.handle, L"conformance-nt", FILE_READ_ATTRIBUTES, kShareAll, 0);
  CloseHandle(root.handle);
  ASSERT_EQ(weak.status, 0);
  Opened below = openBelow(weak.handle, L"sub", FILE_READ_ATTRIBUTES);
  EXPECT_EQ(below.status, 0);
  if (below.handle) CloseHandle(below.handle);
  Opened file = openBelow(weak.handle, L"file.txt", FILE_READ_ATTRIBUTES);
  ASSERT_EQ(file.status, 0);
  Opened inFile = openBelow(file.handle, L"x", FILE_READ_ATTRIBUTES);
  EXPECT_EQ(inFile.status, kObjectPathNotFound);
  EXPECT_EQ(RtlNtStatusToDosError(inFile.status), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  if (inFile.handle) CloseHandle(inFile.handle);
  CloseHandle(file.handle);
  CloseHandle(weak.handle);
}

// Sharing is checked as for any open: a folder held without sharing deletion
// opens for DELETE for nobody else, and cannot be renamed.
TEST_F(NtFilesConformance, AHeldFolderOpensForDeletionForNobodyElse) {
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  Opened held = openBelow(folder, L"sub", kFolderAccess, kShareReadWrite);
  ASSERT_EQ(held.status, 0);
  Opened second = openBelow(folder, L"sub", kFolderAccess | DELETE);
  EXPECT_EQ(second.status, kSharingViolation);
  EXPECT_EQ(RtlNtStatusToDosError(second.status), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW((kRoot + L"\\sub").c_str(), (kRoot + L"\\away").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(held.handle);
  Opened deleting = openBelow(folder, L"sub", kFolderAccess | DELETE, kShareReadWrite);
  ASSERT_EQ(deleting.status, 0);
  Opened reader = openBelow(folder, L"sub", kFolderAccess, kShareReadWrite);
  EXPECT_EQ(reader.status, kSharingViolation);
  CloseHandle(deleting.handle);
  CloseHandle(folder);
}

// A folder is created below a handle with the list of its descriptor, and a
// name that is taken is reported as such.
TEST_F(NtFilesConformance, AFolderIsCreatedBelowAHandleWithItsDescriptor) {
  conformance::PrivilegedList list;
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, list.acl(), FALSE));
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  Opened made = ntCreate(folder, L"made", kFolderAccess | READ_CONTROL, kShareReadWrite, FILE_CREATE,
                         FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &descriptor);
  ASSERT_EQ(made.status, 0);
  // Wine 8 reports 0 where Windows documents FILE_CREATED; the stand-in
  // follows Windows, and the folder code does not read it.
  if (!conformance::runsUnderWine()) {
    EXPECT_EQ(made.information, static_cast<ULONG_PTR>(FILE_CREATED));
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  ASSERT_EQ(GetSecurityInfo(made.handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &read),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 2);
  LocalFree(read);
  Opened again = ntCreate(folder, L"made", kFolderAccess, kShareReadWrite, FILE_CREATE,
                          FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
  EXPECT_EQ(again.status, kObjectNameCollision);
  EXPECT_EQ(RtlNtStatusToDosError(again.status), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(made.handle);
  CloseHandle(folder);
  EXPECT_NE(GetFileAttributesW((kRoot + L"\\made").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A listing through the handle gives "." and "..", then the entries, and
// ends with kNoMoreFiles; asked for one name at its first query, it lists
// that entry only, matched without regard to case.
TEST_F(NtFilesConformance, AFolderIsListedThroughItsHandle) {
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  NTSTATUS status = 0;
  std::vector<Listed> all = query(folder, status, nullptr, true);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(namesOf(all), (std::vector<std::wstring>{L".", L"..", L"file.txt", L"sub"}));
  EXPECT_EQ(all[3].attributes & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  query(folder, status);
  EXPECT_EQ(status, kNoMoreFiles);
  EXPECT_EQ(RtlNtStatusToDosError(status), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(namesOf(query(folder, status, nullptr, true)), namesOf(all));
  CloseHandle(folder);

  folder = openFolder();
  std::wstring name = L"SUB";
  std::vector<Listed> one = query(folder, status, &name, true);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(namesOf(one), std::vector<std::wstring>{L"sub"});
  CloseHandle(folder);
  folder = openFolder();
  name = L"none";
  query(folder, status, &name, true);
  EXPECT_EQ(status, kNoSuchFile);
  EXPECT_EQ(RtlNtStatusToDosError(status), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(folder);
}

// Listing needs FILE_LIST_DIRECTORY, and a file has no listing.
TEST_F(NtFilesConformance, AListingNeedsAFolderOpenedToList) {
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  Opened attributesOnly = openBelow(folder, L"sub", FILE_READ_ATTRIBUTES);
  ASSERT_EQ(attributesOnly.status, 0);
  NTSTATUS status = 0;
  query(attributesOnly.handle, status, nullptr, true);
  EXPECT_EQ(status, kAccessDenied);
  CloseHandle(attributesOnly.handle);
  Opened file = openBelow(folder, L"file.txt", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
  ASSERT_EQ(file.status, 0);
  query(file.handle, status, nullptr, true);
  EXPECT_EQ(status, kInvalidParameter);
  CloseHandle(file.handle);
  CloseHandle(folder);
}

// An entry is deleted through its own handle, opened for DELETE; a read-only
// file is refused, and a folder that is not empty.
TEST_F(NtFilesConformance, AnEntryIsDeletedThroughItsOwnHandle) {
  conformance::seedFile(kRoot + L"\\ro.txt", "r");
  ASSERT_TRUE(SetFileAttributesW((kRoot + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  Opened noDelete = openBelow(folder, L"file.txt", FILE_READ_ATTRIBUTES);
  EXPECT_EQ(setDisposition(noDelete.handle, FILE_DISPOSITION_DELETE, false), kAccessDenied);
  CloseHandle(noDelete.handle);
  Opened readOnly = openBelow(folder, L"ro.txt", FILE_READ_ATTRIBUTES | DELETE);
  ASSERT_EQ(readOnly.status, 0);
  NTSTATUS status = setDisposition(readOnly.handle, FILE_DISPOSITION_DELETE, false);
  EXPECT_EQ(status, kCannotDelete);
  EXPECT_EQ(RtlNtStatusToDosError(status), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(readOnly.handle);
  Opened notEmpty = openBelow(folder, L"sub", kFolderAccess | DELETE, kShareReadWrite);
  ASSERT_EQ(notEmpty.status, 0);
  status = setDisposition(notEmpty.handle, FILE_DISPOSITION_DELETE, false);
  EXPECT_EQ(status, kDirectoryNotEmpty);
  EXPECT_EQ(RtlNtStatusToDosError(status), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  CloseHandle(notEmpty.handle);
  Opened file = openBelow(folder, L"file.txt", FILE_READ_ATTRIBUTES | DELETE);
  ASSERT_EQ(setDisposition(file.handle, FILE_DISPOSITION_DELETE, false), 0);
  CloseHandle(file.handle);
  EXPECT_EQ(GetFileAttributesW((kRoot + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  CloseHandle(folder);
}

// A file with two names: each counts both, and the extended disposition
// deletes a read-only name without clearing the attribute, which the
// other name keeps.
TEST_F(NtFilesConformance, ANameOfAReadOnlyFileGoesWithoutItsAttribute) {
  conformance::seedFile(kRoot + L"\\ro.txt", "r");
  ASSERT_TRUE(conformance::makeHardLink(kRoot + L"\\sub\\ro-link.txt", kRoot + L"\\ro.txt"));
  ASSERT_TRUE(SetFileAttributesW((kRoot + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE folder = openFolder(L"sub");
  ASSERT_NE(folder, nullptr);
  Opened link = openBelow(folder, L"ro-link.txt", FILE_READ_ATTRIBUTES | DELETE);
  ASSERT_EQ(link.status, 0);
  EXPECT_EQ(linksOf(link.handle), 2u);
  EXPECT_NE(attributesOf(link.handle) & FILE_ATTRIBUTE_READONLY, 0u);
  NTSTATUS status =
      setDisposition(link.handle, FILE_DISPOSITION_DELETE | FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE, true);
  CloseHandle(link.handle);
  CloseHandle(folder);
  // Wine 8 does not implement the extended disposition; the folder delete
  // takes that failure as "leave the name", as it takes any.
  if (conformance::runsUnderWine() && status == kNotImplemented) GTEST_SKIP() << "Wine lacks the extended disposition";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GetFileAttributesW((kRoot + L"\\sub\\ro-link.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((kRoot + L"\\ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A file is renamed through its handle into another held folder: a taken
// name is replaced when asked, refused otherwise, and a folder there is never
// replaced; the handle needs DELETE.
TEST_F(NtFilesConformance, AFileIsRenamedThroughItsHandleIntoAHeldFolder) {
  conformance::seedFile(kRoot + L"\\sub\\taken.txt", "t");
  conformance::seedFolder(kRoot + L"\\sub\\folder");
  HANDLE folder = openFolder();
  ASSERT_NE(folder, nullptr);
  HANDLE target = openFolder(L"sub");
  ASSERT_NE(target, nullptr);
  // Windows documents that a rename needs DELETE; Wine 8 renames without it.
  if (!conformance::runsUnderWine()) {
    Opened noDelete = openBelow(folder, L"file.txt", FILE_READ_ATTRIBUTES);
    EXPECT_EQ(renameInto(noDelete.handle, target, L"moved.txt", false), kAccessDenied);
    CloseHandle(noDelete.handle);
  }
  Opened file = openBelow(folder, L"file.txt", FILE_READ_ATTRIBUTES | DELETE);
  ASSERT_EQ(file.status, 0);
  NTSTATUS status = renameInto(file.handle, target, L"taken.txt", false);
  EXPECT_EQ(status, kObjectNameCollision);
  EXPECT_EQ(renameInto(file.handle, target, L"folder", true), kAccessDenied);
  EXPECT_EQ(renameInto(file.handle, target, L"taken.txt", true), 0);
  CloseHandle(file.handle);
  EXPECT_EQ(GetFileAttributesW((kRoot + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  Opened moved = openBelow(target, L"taken.txt", FILE_READ_ATTRIBUTES | FILE_READ_DATA);
  ASSERT_EQ(moved.status, 0);
  char bytes[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(moved.handle, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "data");
  CloseHandle(moved.handle);
  CloseHandle(target);
  CloseHandle(folder);
}

// A link opened by its name as itself: Windows shows the link on its handle;
// Wine 8 opens a Unix symbolic link's target and shows a plain folder there,
// but the listing of the link's folder, asked for its name, shows the link
// on both. The stand-in follows Windows. Wine's CreateSymbolicLinkW answers
// TRUE and makes nothing, and a user's link reaches Wine as a Unix symbolic
// link: there the ctest fixture makes C:\conformance-nt-unix-link, to
// C:\conformance-nt\sub, before the run.
TEST_F(NtFilesConformance, ALinkShowsInItsFoldersListing) {
  bool wine = conformance::runsUnderWine();
  std::wstring name = wine ? L"conformance-nt-unix-link" : L"link";
  if (wine && GetFileAttributesW(L"C:\\conformance-nt-unix-link") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no Unix symbolic link C:\\conformance-nt-unix-link was made for this run";
  if (!wine && !conformance::makeFolderLink(kRoot + L"\\link", kRoot + L"\\sub"))
    GTEST_SKIP() << "no directory link could be made here (" << GetLastError() << ")";
  Opened root = ntCreate(nullptr, L"\\??\\C:\\", kFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
  ASSERT_EQ(root.status, 0);
  HANDLE folder = wine ? root.handle : openFolder();
  ASSERT_NE(folder, nullptr);
  NTSTATUS status = 0;
  std::vector<Listed> listed = query(folder, status, &name, true);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  Opened link = openBelow(folder, name, kFolderAccess, kShareReadWrite);
  ASSERT_EQ(link.status, 0);
  EXPECT_EQ((attributesOf(link.handle) & FILE_ATTRIBUTE_REPARSE_POINT) != 0, !wine);
  CloseHandle(link.handle);
  if (folder != root.handle) CloseHandle(folder);
  CloseHandle(root.handle);
}
