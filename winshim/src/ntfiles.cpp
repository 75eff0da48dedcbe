// The NT file calls. An entry is opened or created by one name below the
// handle of its folder, or a drive's root by its NT name ("\??\C:\"); a
// folder is listed through its handle; an open entry is read, deleted or
// renamed through its own handle. The objects are those of the files area,
// so sharing, holds, links and access lists are checked as there.
#include "shim.h"

#include "fileobjects.h"
#include "filesecurity.h"
#include "testctl.h"

#include <winternl.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The documented values of the statuses the calls give.
constexpr NTSTATUS ntStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }
const NTSTATUS kSuccess = 0;
const NTSTATUS kBufferOverflow = ntStatus(0x80000005);
const NTSTATUS kNoMoreFiles = ntStatus(0x80000006);
const NTSTATUS kInfoLengthMismatch = ntStatus(0xC0000004);
const NTSTATUS kAccessViolation = ntStatus(0xC0000005);
const NTSTATUS kInvalidHandle = ntStatus(0xC0000008);
const NTSTATUS kInvalidParameter = ntStatus(0xC000000D);
const NTSTATUS kNoSuchFile = ntStatus(0xC000000F);
const NTSTATUS kAccessDenied = ntStatus(0xC0000022);
const NTSTATUS kObjectNameInvalid = ntStatus(0xC0000033);
const NTSTATUS kObjectNameNotFound = ntStatus(0xC0000034);
const NTSTATUS kObjectNameCollision = ntStatus(0xC0000035);
const NTSTATUS kObjectPathNotFound = ntStatus(0xC000003A);
const NTSTATUS kSharingViolation = ntStatus(0xC0000043);
const NTSTATUS kDeletePending = ntStatus(0xC0000056);
const NTSTATUS kInvalidSecurityDescriptor = ntStatus(0xC0000079);
const NTSTATUS kFileIsADirectory = ntStatus(0xC00000BA);
const NTSTATUS kNotSupported = ntStatus(0xC00000BB);
const NTSTATUS kBadNetworkPath = ntStatus(0xC00000BE);
const NTSTATUS kNotSameDevice = ntStatus(0xC00000D4);
const NTSTATUS kDirectoryNotEmpty = ntStatus(0xC0000101);
const NTSTATUS kNotADirectory = ntStatus(0xC0000103);
const NTSTATUS kCannotDelete = ntStatus(0xC0000121);

// RtlNtStatusToDosError's rows for these statuses.
struct StatusError {
  NTSTATUS status;
  DWORD error;
};
const StatusError kStatusErrors[] = {
    {kSuccess, ERROR_SUCCESS},
    {kBufferOverflow, ERROR_MORE_DATA},
    {kNoMoreFiles, ERROR_NO_MORE_FILES},
    {kInfoLengthMismatch, ERROR_BAD_LENGTH},
    {kAccessViolation, ERROR_NOACCESS},
    {kInvalidHandle, ERROR_INVALID_HANDLE},
    {kInvalidParameter, ERROR_INVALID_PARAMETER},
    {kNoSuchFile, ERROR_FILE_NOT_FOUND},
    {kAccessDenied, ERROR_ACCESS_DENIED},
    {kObjectNameInvalid, ERROR_INVALID_NAME},
    {kObjectNameNotFound, ERROR_FILE_NOT_FOUND},
    {kObjectNameCollision, ERROR_ALREADY_EXISTS},
    {kObjectPathNotFound, ERROR_PATH_NOT_FOUND},
    {kSharingViolation, ERROR_SHARING_VIOLATION},
    {kDeletePending, ERROR_ACCESS_DENIED},
    {kInvalidSecurityDescriptor, ERROR_INVALID_SECURITY_DESCR},
    {kFileIsADirectory, ERROR_ACCESS_DENIED},
    {kNotSupported, ERROR_NOT_SUPPORTED},
    {kBadNetworkPath, ERROR_BAD_NETPATH},
    {kNotSameDevice, ERROR_NOT_SAME_DEVICE},
    {kDirectoryNotEmpty, ERROR_DIR_NOT_EMPTY},
    {kNotADirectory, ERROR_DIRECTORY},
    {kCannotDelete, ERROR_ACCESS_DENIED},
};

// The status the NT call gives where the files area's shared code reports
// a Win32 error: the first row of the table that maps back to it.
NTSTATUS statusOf(DWORD error) {
  for (const StatusError& row : kStatusErrors)
    if (row.error == error) return row.status;
  shim::unmodelled("the NT file calls", "a status for the Win32 error", error);
}

const ULONG kModelledOptions = FILE_DIRECTORY_FILE | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_ALERT |
                               FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT;

std::vector<testctl::LinkFollowingOpen>& followedLinks() {
  static std::vector<testctl::LinkFollowingOpen> value;
  return value;
}

// The text of a counted name; false for a count that is no whole number of
// characters or has no buffer.
bool nameOf(const UNICODE_STRING* counted, std::wstring& name) {
  if (!counted || counted->Length % sizeof(WCHAR) != 0 || counted->Length > counted->MaximumLength ||
      (counted->Length && !counted->Buffer))
    return false;
  name.assign(counted->Buffer, counted->Length / sizeof(WCHAR));
  return true;
}

// A name below a handle names one entry of that folder. NTFS refuses "."
// and "..", the separator "/" and the characters it reserves; several parts
// ("a\b"), streams ("a:s") and the empty name (the folder itself) are
// names Windows takes that the stand-in does not model.
NTSTATUS checkEntryName(const char* call, const std::wstring& name) {
  if (name.empty()) shim::unmodelled(call, "an empty name below a handle, length", 0);
  if (name.find(L'\\') != std::wstring::npos) shim::unmodelled(call, "a name of several parts, length", name.size());
  if (name.find(L':') != std::wstring::npos) shim::unmodelled(call, "a stream name, length", name.size());
  if (name == L"." || name == L"..") return kObjectNameInvalid;
  for (wchar_t c : name)
    if (c < 32 || std::wcschr(L"/<>\"|?*", c)) return kObjectNameInvalid;
  return kSuccess;
}

// The folder a handle passed as a root or a rename's target names: an open
// folder of the files area, not a link opened as itself. No right of that
// handle is checked: the documentation asks none, the traverse check is
// bypassed with SeChangeNotifyPrivilege, which every account holds, and
// Wine opens below a handle opened for its attributes alone. Below a file,
// where the documentation is silent, Wine finds no path.
NTSTATUS folderOf(const char* call, HANDLE handle, shim::OpenFile*& folder) {
  folder = shim::openFile(handle);
  if (!folder) return kInvalidHandle;
  if (folder->link)
    shim::unmodelled(call, "a name below a link opened as itself, handle", reinterpret_cast<uintptr_t>(handle));

  if (!folder->directory) return kObjectPathNotFound;
  return kSuccess;
}

// The root folder of a drive by its NT name; the stand-in opens no deeper
// path by name.
NTSTATUS rootByName(const std::wstring& name, std::string& path) {
  if (name.rfind(L"\\??\\UNC\\", 0) == 0) return kBadNetworkPath;
  if (name.size() != 7 || name.rfind(L"\\??\\", 0) != 0 || name[5] != L':' || name[6] != L'\\')
    shim::unmodelled("NtCreateFile", "an absolute name other than a drive's root, length", name.size());
  std::wstring drive = name.substr(4);
  std::optional<std::string> mapped = shim::sandboxPathOf(drive);
  if (!mapped) return kObjectPathNotFound;
  path = *mapped;
  return kSuccess;
}

// The impersonation level a server reached through this open may use; -1
// when the caller gave no quality of service.
NTSTATUS qualityOfService(const void* given, int& level) {
  level = -1;
  if (!given) return kSuccess;
  const auto* quality = static_cast<const SECURITY_QUALITY_OF_SERVICE*>(given);
  if (quality->Length != sizeof(SECURITY_QUALITY_OF_SERVICE) || quality->ImpersonationLevel > SecurityDelegation)
    return kInvalidParameter;
  level = quality->ImpersonationLevel;
  return kSuccess;
}

// Opens the existing entry at `path`, the link itself with
// FILE_OPEN_REPARSE_POINT, else what a link names.
NTSTATUS openExisting(const std::string& path, DWORD access, ULONG share, ULONG options, int qualityLevel,
                      HANDLE& handle) {
  bool openLink = (options & FILE_OPEN_REPARSE_POINT) != 0;
  shim::Entry entry = shim::entryAt(path);
  if (!entry.found) {
    shim::runFileSteps(testctl::FileMoment::Missed, path);
    return kObjectNameNotFound;
  }
  if (entry.link && !openLink) {
    followedLinks().push_back({shim::windowsPathOf(path), qualityLevel});
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return kObjectNameNotFound;
  }
  // A link opened as itself is a folder when it names one, as a junction is.
  if ((options & FILE_DIRECTORY_FILE) && !entry.folder) return kNotADirectory;
  if ((options & FILE_NON_DIRECTORY_FILE) && entry.folder) return kFileIsADirectory;
  DWORD error = 0;
  handle = shim::openEntryAt(path, openLink, access, share, true, error);
  return handle == INVALID_HANDLE_VALUE ? statusOf(error) : kSuccess;
}

NTSTATUS createFolder(const shim::OpenFile& parent, const std::string& path, const void* descriptor, DWORD access,
                      ULONG share, HANDLE& handle) {
  if (descriptor) shim::requireModelledDescriptor("NtCreateFile", descriptor);
  if (parent.deletePending) return kDeletePending;
  if (descriptor && !shim::isValidDescriptor(descriptor)) return kInvalidSecurityDescriptor;
  if (DWORD error = shim::createFolderAt(path, descriptor)) return statusOf(error);
  DWORD error = 0;
  handle = shim::openEntryAt(path, true, access, share, true, error);
  if (handle == INVALID_HANDLE_VALUE) return statusOf(error);
  // Another process acts once the folder exists, while this handle holds it.
  shim::announceCreatedFolder(shim::windowsPathOf(path));
  return kSuccess;
}

bool isDriveRoot(const std::string& path) { return shim::windowsPathOf(path).size() == 3; }

// The listing a handle's first query reads: every entry, or the one that
// `mask` names.
NTSTATUS startQuery(shim::OpenFile& folder, const UNICODE_STRING* mask) {
  std::wstring wanted;
  if (mask && !nameOf(mask, wanted)) return kInvalidParameter;
  if (wanted.find_first_of(L"*?<>\"") != std::wstring::npos)
    shim::unmodelled("NtQueryDirectoryFile", "a wildcard in FileName, length", wanted.size());
  shim::DirectoryQuery& query = folder.query;
  query.started = true;
  query.next = 0;
  query.entries.clear();
  std::string wantedName = shim::foldCase(shim::utf8(wanted));
  for (shim::ListedEntry& entry : shim::listFolderAt(folder.fd, folder.path, !isDriveRoot(folder.path)))
    if (wanted.empty() || shim::foldCase(shim::utf8(entry.name)) == wantedName)
      query.entries.push_back(std::move(entry));
  return query.entries.empty() ? kNoSuchFile : kSuccess;
}

NTSTATUS done(PIO_STATUS_BLOCK io, NTSTATUS status, ULONG_PTR information) {
  io->Status = status;
  io->Information = information;
  return status;
}

}  // namespace

extern "C" NTSTATUS NTAPI NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                                       POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                                       PLARGE_INTEGER AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                                       ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength) {
  const char* const call = "NtCreateFile";
  if (auto error = shim::fault(call)) return static_cast<NTSTATUS>(*error);
  if (!FileHandle || !IoStatusBlock) return kAccessViolation;
  if (!ObjectAttributes) return kInvalidParameter;
  shim::requireReserved(call, "AllocationSize", reinterpret_cast<uintptr_t>(AllocationSize));
  shim::requireReserved(call, "EaBuffer", reinterpret_cast<uintptr_t>(EaBuffer));
  shim::requireReserved(call, "EaLength", EaLength);
  shim::requireOnly(call, "FileAttributes", FileAttributes, FILE_ATTRIBUTE_NORMAL);
  shim::requireOnly(call, "ShareAccess", ShareAccess, shim::kShareAll);
  shim::requireOnly(call, "DesiredAccess", DesiredAccess, shim::kFileOpenRights);
  shim::requireOnly(call, "CreateOptions", CreateOptions, kModelledOptions);
  if (CreateDisposition != FILE_OPEN && CreateDisposition != FILE_CREATE)
    shim::unmodelled(call, "CreateDisposition", CreateDisposition);
  const OBJECT_ATTRIBUTES& attributes = *ObjectAttributes;
  if (attributes.Length != sizeof(OBJECT_ATTRIBUTES)) return kInvalidParameter;
  shim::requireOnly(call, "ObjectAttributes.Attributes", attributes.Attributes, OBJ_CASE_INSENSITIVE);
  int qualityLevel = -1;
  if (NTSTATUS status = qualityOfService(attributes.SecurityQualityOfService, qualityLevel)) return status;
  ULONG synchronous = CreateOptions & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT);
  if ((CreateOptions & FILE_DIRECTORY_FILE) && (CreateOptions & FILE_NON_DIRECTORY_FILE)) return kInvalidParameter;
  if (synchronous == (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) return kInvalidParameter;
  if (synchronous && !(DesiredAccess & SYNCHRONIZE)) return kInvalidParameter;
  if (CreateDisposition == FILE_CREATE && !(CreateOptions & FILE_DIRECTORY_FILE))
    shim::unmodelled(call, "FILE_CREATE of a file, CreateOptions", CreateOptions);
  if (!attributes.ObjectName) shim::unmodelled(call, "an open without ObjectName, RootDirectory",
                                               reinterpret_cast<uintptr_t>(attributes.RootDirectory));
  std::wstring name;
  if (!nameOf(attributes.ObjectName, name)) return kInvalidParameter;

  std::string path;
  shim::OpenFile* parent = nullptr;
  if (attributes.RootDirectory) {
    if (NTSTATUS status = folderOf(call, attributes.RootDirectory, parent)) return status;
    if (NTSTATUS status = checkEntryName(call, name)) return status;
    // A folder made a link where it is was empty then, and its handle still
    // names the folder itself, not what the link leads to.
    if (parent->becameLink && CreateDisposition == FILE_CREATE)
      shim::unmodelled(call, "creating below a folder made a link while it was open, handle",
                       reinterpret_cast<uintptr_t>(attributes.RootDirectory));
    if (parent->becameLink) return kObjectNameNotFound;
    path = shim::entryPathIn(parent->path, name);
  } else {
    if (CreateDisposition == FILE_CREATE) shim::unmodelled(call, "creating a drive's root, length", name.size());
    if (NTSTATUS status = rootByName(name, path)) return status;
  }

  DWORD access = shim::fileRights(DesiredAccess);
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status = CreateDisposition == FILE_CREATE
                        ? createFolder(*parent, path, attributes.SecurityDescriptor, access, ShareAccess, handle)
                        : openExisting(path, access, ShareAccess, CreateOptions, qualityLevel, handle);
  if (status != kSuccess) return status;
  shim::openFile(handle)->synchronous = synchronous != 0;
  *FileHandle = handle;
  return done(IoStatusBlock, kSuccess, CreateDisposition == FILE_CREATE ? FILE_CREATED : FILE_OPENED);
}

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                               PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                               ULONG Length, FILE_INFORMATION_CLASS FileInformationClass,
                                               BOOLEAN ReturnSingleEntry, PUNICODE_STRING FileName,
                                               BOOLEAN RestartScan) {
  const char* const call = "NtQueryDirectoryFile";
  if (auto error = shim::fault(call)) return static_cast<NTSTATUS>(*error);
  // Completion by event or APC belongs to asynchronous handles.
  shim::requireReserved(call, "Event", reinterpret_cast<uintptr_t>(Event));
  shim::requireReserved(call, "ApcRoutine", reinterpret_cast<uintptr_t>(ApcRoutine));
  shim::requireReserved(call, "ApcContext", reinterpret_cast<uintptr_t>(ApcContext));
  if (FileInformationClass != FileIdBothDirectoryInformation)
    shim::unmodelled(call, "FileInformationClass", FileInformationClass);
  shim::OpenFile* folder = shim::openFile(FileHandle);
  if (!folder) return kInvalidHandle;
  if (!IoStatusBlock || !FileInformation) return kAccessViolation;
  if (folder->link)
    shim::unmodelled(call, "listing a link opened as itself, handle", reinterpret_cast<uintptr_t>(FileHandle));
  if (!folder->directory) return kInvalidParameter;
  if (!(folder->access & FILE_LIST_DIRECTORY)) return kAccessDenied;
  if (!folder->synchronous)
    shim::unmodelled(call, "a handle opened for asynchronous I/O", reinterpret_cast<uintptr_t>(FileHandle));
  const ULONG fixed = offsetof(FILE_ID_BOTH_DIR_INFORMATION, FileName);
  if (Length < fixed) return kInfoLengthMismatch;

  shim::DirectoryQuery& query = folder->query;
  // The name to look for is taken from the first query only.
  if (!query.started) {
    if (NTSTATUS status = startQuery(*folder, FileName)) return status;
  } else if (RestartScan) {
    query.next = 0;
  }
  if (query.next >= query.entries.size()) return kNoMoreFiles;

  auto* buffer = static_cast<BYTE*>(FileInformation);
  shim::claimOutput(buffer, Length);
  ULONG used = 0;
  FILE_ID_BOTH_DIR_INFORMATION* previous = nullptr;
  std::vector<std::string> handedOut;
  while (query.next < query.entries.size()) {
    const shim::ListedEntry& entry = query.entries[query.next];
    ULONG nameBytes = static_cast<ULONG>(entry.name.size() * sizeof(WCHAR));
    ULONG at = (used + 7) & ~7u;  // entries start on 8-byte boundaries
    if (at + fixed + nameBytes > Length) {
      // Windows cuts such a first entry and reports kBufferOverflow; the
      // stand-in does not.
      if (!previous) shim::unmodelled(call, "a buffer too small for the next whole entry, Length", Length);
      break;
    }
    auto* info = reinterpret_cast<FILE_ID_BOTH_DIR_INFORMATION*>(buffer + at);
    std::memset(info, 0, fixed);
    info->FileAttributes = entry.attributes;
    info->EndOfFile.QuadPart = static_cast<LONGLONG>(entry.size);
    info->AllocationSize.QuadPart = static_cast<LONGLONG>(entry.size);
    info->FileNameLength = nameBytes;
    info->FileId.QuadPart = static_cast<LONGLONG>(entry.id);
    std::memcpy(info->FileName, entry.name.data(), nameBytes);
    if (previous)
      previous->NextEntryOffset = static_cast<ULONG>(reinterpret_cast<BYTE*>(info) - reinterpret_cast<BYTE*>(previous));
    previous = info;
    used = at + fixed + nameBytes;
    handedOut.push_back(entry.path);
    ++query.next;
    if (ReturnSingleEntry) break;
  }
  done(IoStatusBlock, kSuccess, used);
  for (const std::string& path : handedOut) shim::runFileSteps(testctl::FileMoment::Listed, path);
  return kSuccess;
}

extern "C" NTSTATUS NTAPI NtQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                                 PVOID FileInformation, ULONG Length,
                                                 FILE_INFORMATION_CLASS FileInformationClass) {
  const char* const call = "NtQueryInformationFile";
  if (auto error = shim::fault(call)) return static_cast<NTSTATUS>(*error);
  shim::OpenFile* open = shim::openFile(FileHandle);
  if (!open) return kInvalidHandle;
  if (!IoStatusBlock || !FileInformation) return kAccessViolation;
  if (FileInformationClass == FileBasicInformation) {
    if (Length < sizeof(FILE_BASIC_INFORMATION)) return kInfoLengthMismatch;
    if (!(open->access & FILE_READ_ATTRIBUTES)) return kAccessDenied;
    auto* basic = static_cast<FILE_BASIC_INFORMATION*>(FileInformation);
    *basic = {};
    basic->FileAttributes = shim::attributesOfOpen(*open);
    return done(IoStatusBlock, kSuccess, sizeof *basic);
  }
  if (FileInformationClass == FileStandardInformation) {
    // Any handle may ask.
    if (Length < sizeof(FILE_STANDARD_INFORMATION)) return kInfoLengthMismatch;
    struct stat info;
    if (fstat(open->fd, &info) != 0) return kInvalidHandle;
    auto* standard = static_cast<FILE_STANDARD_INFORMATION*>(FileInformation);
    *standard = {};
    bool plainFile = !open->directory && !open->link;
    if (plainFile) standard->EndOfFile.QuadPart = standard->AllocationSize.QuadPart = info.st_size;
    // A folder or link has one name; a file one per hard link.
    standard->NumberOfLinks = plainFile ? static_cast<ULONG>(info.st_nlink) : 1;
    standard->DeletePending = open->deletePending;
    standard->Directory = open->directory;
    return done(IoStatusBlock, kSuccess, sizeof *standard);
  }
  shim::unmodelled(call, "FileInformationClass", FileInformationClass);
}

extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                               PVOID FileInformation, ULONG Length,
                                               FILE_INFORMATION_CLASS FileInformationClass) {
  const char* const call = "NtSetInformationFile";
  if (auto error = shim::fault(call)) return static_cast<NTSTATUS>(*error);
  shim::OpenFile* open = shim::openFile(FileHandle);
  if (!open) return kInvalidHandle;
  if (!IoStatusBlock || !FileInformation) return kAccessViolation;
  switch (FileInformationClass) {
    case FileBasicInformation: {
      if (Length < sizeof(FILE_BASIC_INFORMATION)) return kInfoLengthMismatch;
      if (!(open->access & FILE_WRITE_ATTRIBUTES)) return kAccessDenied;
      const auto* basic = static_cast<const FILE_BASIC_INFORMATION*>(FileInformation);
      // Times of 0 stay as they are; the stand-in keeps no times.
      for (const LARGE_INTEGER& time :
           {basic->CreationTime, basic->LastAccessTime, basic->LastWriteTime, basic->ChangeTime})
        shim::requireReserved(call, "a time of FILE_BASIC_INFORMATION", static_cast<uint64_t>(time.QuadPart));
      shim::requireOnly(call, "FileAttributes", basic->FileAttributes, shim::kKeptAttributes);
      DWORD error = shim::setAttributesOf(*open, basic->FileAttributes);
      return error ? statusOf(error) : done(IoStatusBlock, kSuccess, 0);
    }
    case FileDispositionInformation:
    case FileDispositionInformationEx: {
      bool extended = FileInformationClass == FileDispositionInformationEx;
      if (Length < (extended ? sizeof(FILE_DISPOSITION_INFORMATION_EX) : sizeof(FILE_DISPOSITION_INFORMATION)))
        return kInfoLengthMismatch;
      ULONG flags = extended ? static_cast<const FILE_DISPOSITION_INFORMATION_EX*>(FileInformation)->Flags
                             : (static_cast<const FILE_DISPOSITION_INFORMATION*>(FileInformation)->DoDeleteFile
                                    ? FILE_DISPOSITION_DELETE
                                    : FILE_DISPOSITION_DO_NOT_DELETE);
      shim::requireOnly(call, "FILE_DISPOSITION_INFORMATION_EX.Flags", flags,
                        FILE_DISPOSITION_DELETE | FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE);
      if (!(open->access & DELETE)) return kAccessDenied;
      DWORD error = shim::markForDeletion(*open, (flags & FILE_DISPOSITION_DELETE) != 0,
                                          (flags & FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE) != 0);
      // A read-only file or a running image cannot be deleted.
      if (error == ERROR_ACCESS_DENIED) return kCannotDelete;
      return error ? statusOf(error) : done(IoStatusBlock, kSuccess, 0);
    }
    case FileRenameInformation: {
      const ULONG fixed = offsetof(FILE_RENAME_INFORMATION, FileName);
      if (Length < fixed) return kInfoLengthMismatch;
      const auto* rename = static_cast<const FILE_RENAME_INFORMATION*>(FileInformation);
      if (rename->FileNameLength > Length - fixed || rename->FileNameLength % sizeof(WCHAR)) return kInvalidParameter;
      if (!(open->access & DELETE)) return kAccessDenied;
      if (open->directory)
        shim::unmodelled(call, "renaming a folder by its handle, handle", reinterpret_cast<uintptr_t>(FileHandle));
      if (!rename->RootDirectory)
        shim::unmodelled(call, "a rename without RootDirectory, length", rename->FileNameLength);
      shim::OpenFile* folder = nullptr;
      if (NTSTATUS status = folderOf(call, rename->RootDirectory, folder)) return status;
      if (folder->becameLink)
        shim::unmodelled(call, "a rename into a folder made a link while it was open, handle",
                         reinterpret_cast<uintptr_t>(rename->RootDirectory));
      std::wstring name(rename->FileName, rename->FileNameLength / sizeof(WCHAR));
      if (NTSTATUS status = checkEntryName(call, name)) return status;
      std::string target = shim::entryPathIn(folder->path, name);
      if (shim::volumeOf(open->path) != shim::volumeOf(target)) return kNotSameDevice;
      if (!shim::userMay(folder->path, FILE_ADD_FILE)) return kAccessDenied;
      // A copy: the move updates the path of every handle to the entry, this one too.
      std::string source = open->path;
      DWORD error = shim::moveEntryTo(source, false, target, rename->ReplaceIfExists != 0);
      return error ? statusOf(error) : done(IoStatusBlock, kSuccess, 0);
    }
    default:
      shim::unmodelled(call, "FileInformationClass", FileInformationClass);
  }
}

extern "C" ULONG NTAPI RtlNtStatusToDosError(NTSTATUS Status) {
  for (const StatusError& row : kStatusErrors)
    if (row.status == Status) return row.error;
  shim::unmodelled("RtlNtStatusToDosError", "Status", static_cast<uint32_t>(Status));
}

namespace shim {

void resetNtFiles() { followedLinks().clear(); }

}  // namespace shim

namespace testctl {

const std::vector<LinkFollowingOpen>& linkFollowingOpens() { return followedLinks(); }

}  // namespace testctl
