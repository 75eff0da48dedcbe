#include <windows.h>

#include "vpn/Common/Utility/Win/FolderHandles.h"

#include "vpn/Common/Utility/Win/NtFileCalls.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

DWORD errorOf(NTSTATUS status) { return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status); }

// Counted text over `text`, which must outlive it; false for a name too
// long to count.
bool countedName(const std::wstring& text, UNICODE_STRING& counted) {
  size_t bytes = text.size() * sizeof(WCHAR);
  if (bytes > 0xFFFE) return false;
  counted.Length = static_cast<USHORT>(bytes);
  counted.MaximumLength = static_cast<USHORT>(bytes);
  counted.Buffer = const_cast<PWSTR>(text.c_str());
  return true;
}

// Every open lets a server that a name leads to (a named pipe behind a
// link) identify the caller, never act as it.
SECURITY_QUALITY_OF_SERVICE identifyOnly() {
  SECURITY_QUALITY_OF_SERVICE quality = {};
  quality.Length = sizeof quality;
  quality.ImpersonationLevel = SecurityIdentification;
  quality.ContextTrackingMode = SECURITY_STATIC_TRACKING;
  quality.EffectiveOnly = FALSE;
  return quality;
}

// Handles are synchronous, so that a query returns with its answer; backup
// intent lets SYSTEM reach entries whose lists leave it out.
const ULONG kOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

DWORD createFile(HANDLE root, const std::wstring& name, DWORD access, DWORD share, ULONG disposition, ULONG options,
                 PSECURITY_DESCRIPTOR descriptor, HANDLE& opened) {
  UNICODE_STRING counted;
  if (!countedName(name, counted)) return ERROR_INVALID_NAME;
  SECURITY_QUALITY_OF_SERVICE quality = identifyOnly();
  OBJECT_ATTRIBUTES attributes = {};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = root;
  attributes.ObjectName = &counted;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = descriptor;
  attributes.SecurityQualityOfService = &quality;
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 share, disposition, options | kOptions, nullptr, 0);
  if (!NT_SUCCESS(status)) return errorOf(status);
  opened = handle;
  return 0;
}

const ULONG kListingEntry = offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileName);

std::wstring nameIn(const FILE_ID_BOTH_DIR_INFORMATION& entry) {
  return std::wstring(entry.FileName, entry.FileNameLength / sizeof(WCHAR));
}

}  // namespace

DWORD OpenRootFolder(const std::wstring& root, DWORD access, HANDLE& opened) {
  std::wstring name = root;
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  if (name.empty() || name.back() != L'\\') name += L'\\';
  name = name.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + name.substr(2) : L"\\??\\" + name;
  return createFile(nullptr, name, access, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, opened);
}

DWORD OpenEntryBelow(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, bool followLink,
                     HANDLE& opened) {
  return createFile(folder, name, access, share, FILE_OPEN, followLink ? 0 : FILE_OPEN_REPARSE_POINT, nullptr,
                    opened);
}

DWORD OpenFileBelow(HANDLE folder, const std::wstring& name, DWORD access, HANDLE& opened) {
  return createFile(folder, name, access, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                    nullptr, opened);
}

DWORD CreateFolderBelow(HANDLE folder, const std::wstring& name, DWORD access, DWORD share,
                        PSECURITY_DESCRIPTOR descriptor, HANDLE& opened) {
  return createFile(folder, name, access, share, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                    descriptor, opened);
}

DWORD EntryAttributes(HANDLE entry, DWORD& attributes) {
  FILE_BASIC_INFORMATION basic = {};
  IO_STATUS_BLOCK io = {};
  DWORD error = errorOf(NtQueryInformationFile(entry, &io, &basic, sizeof basic, FileBasicInformation));
  if (!error) attributes = basic.FileAttributes;
  return error;
}

DWORD EntryLinkCount(HANDLE entry, DWORD& links) {
  FILE_STANDARD_INFORMATION standard = {};
  IO_STATUS_BLOCK io = {};
  DWORD error = errorOf(NtQueryInformationFile(entry, &io, &standard, sizeof standard, FileStandardInformation));
  if (!error) links = standard.NumberOfLinks;
  return error;
}

DWORD SetEntryAttributes(HANDLE entry, DWORD attributes) {
  // Times of 0 are left as they are.
  FILE_BASIC_INFORMATION basic = {};
  basic.FileAttributes = attributes;
  IO_STATUS_BLOCK io = {};
  return errorOf(NtSetInformationFile(entry, &io, &basic, sizeof basic, FileBasicInformation));
}

DWORD DeleteThroughHandle(HANDLE entry, bool ignoreReadOnly) {
  IO_STATUS_BLOCK io = {};
  if (ignoreReadOnly) {
    FILE_DISPOSITION_INFORMATION_EX disposition = {};
    disposition.Flags = FILE_DISPOSITION_DELETE | FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE;
    return errorOf(NtSetInformationFile(entry, &io, &disposition, sizeof disposition, FileDispositionInformationEx));
  }
  FILE_DISPOSITION_INFORMATION disposition = {};
  disposition.DoDeleteFile = TRUE;
  return errorOf(NtSetInformationFile(entry, &io, &disposition, sizeof disposition, FileDispositionInformation));
}

DWORD RenameThroughHandle(HANDLE entry, HANDLE folder, const std::wstring& name, bool replace) {
  size_t nameBytes = name.size() * sizeof(WCHAR);
  // ULONGLONG elements keep the structure's alignment.
  std::vector<ULONGLONG> buffer((offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes) / sizeof(ULONGLONG) + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(rename->FileName, name.data(), nameBytes);
  IO_STATUS_BLOCK io = {};
  return errorOf(NtSetInformationFile(entry, &io, rename, static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                      FileRenameInformation));
}

DWORD ListedAttributes(HANDLE folder, const std::wstring& name, DWORD& attributes) {
  attributes = INVALID_FILE_ATTRIBUTES;
  UNICODE_STRING counted;
  if (!countedName(name, counted)) return ERROR_INVALID_NAME;
  // Room for the longest name a folder holds.
  std::vector<ULONGLONG> buffer((kListingEntry + 256 * sizeof(WCHAR)) / sizeof(ULONGLONG) + 1);
  IO_STATUS_BLOCK io = {};
  NTSTATUS status = NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                         static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                         FileIdBothDirectoryInformation, TRUE, &counted, TRUE);
  DWORD error = errorOf(status);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return 0;
  if (!error) attributes = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer.data())->FileAttributes;
  return error;
}

namespace {
const size_t kListingBuffer = 64 * 1024;
}  // namespace

CFolderListing::CFolderListing(HANDLE folder)
    : folder_(folder), buffer_(new ULONGLONG[kListingBuffer / sizeof(ULONGLONG)]) {}

CFolderListing::~CFolderListing() = default;

bool CFolderListing::query() {
  IO_STATUS_BLOCK io = {};
  // The first query starts over, as the handle may have been listed before.
  NTSTATUS status = NtQueryDirectoryFile(folder_, nullptr, nullptr, nullptr, &io, buffer_.get(),
                                         static_cast<ULONG>(kListingBuffer), FileIdBothDirectoryInformation, FALSE,
                                         nullptr, queries_ == 0 ? TRUE : FALSE);
  ++queries_;
  DWORD error = errorOf(status);
  // A drive's root lists no "." or "..", and may list nothing at all.
  if (error == ERROR_NO_MORE_FILES || (error == ERROR_FILE_NOT_FOUND && queries_ == 1)) {
    ended_ = true;
    return false;
  }
  if (error) {
    error_ = error;
    ended_ = true;
    return false;
  }
  at_ = 0;
  empty_ = io.Information == 0;
  return true;
}

bool CFolderListing::next(std::wstring& name, DWORD& attributes) {
  for (;;) {
    if (empty_) {
      if (ended_ || !query()) return false;
      if (empty_) continue;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer_.get());
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(bytes + at_);
    if (entry->NextEntryOffset) {
      at_ += entry->NextEntryOffset;
    } else {
      empty_ = true;
    }
    name = nameIn(*entry);
    if (name == L"." || name == L"..") continue;
    attributes = entry->FileAttributes;
    return true;
  }
}
