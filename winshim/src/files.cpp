// Files on simulated drives C: and D: that live in a sandbox folder. Handles
// open existing files and folders, the entry a link names or, with
// FILE_FLAG_OPEN_REPARSE_POINT, the link itself; what a handle may do is what
// was granted when it was opened, and sharing between handles is checked both
// ways, by object, as Windows does. Links in the sandbox stand for reparse
// points and are treated as Windows treats them: attribute, find, delete and
// remove calls act on the link itself.
#include "shim.h"

#include "fileobjects.h"
#include "filesecurity.h"
#include "testctl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

using shim::OpenFile;

struct Search {
  std::vector<WIN32_FIND_DATAW> entries;
  std::vector<std::string> paths;  // sandbox path of each entry
  size_t next = 0;
};

struct Files {
  std::map<HANDLE, OpenFile> handles;
  uintptr_t nextHandle = 0x4000;
  std::optional<uint64_t> failReadsAt;
  DWORD readError = 0;
  std::optional<int64_t> reportedSize;
  std::map<HANDLE, Search> searches;
  std::map<std::string, testctl::FileHold> holds;  // by sandbox path
  std::set<std::string> foldersInUse;
  std::vector<std::pair<testctl::FileMoment, std::pair<std::string, std::function<void()>>>> steps;
  std::vector<testctl::PendingRename> pendingRenames;
  std::function<void(const std::wstring&)> onDirectoryCreated;
};

Files& files() {
  static Files value;
  return value;
}

// The sandbox is removed when the test process ends.
struct Sandbox {
  std::string root;
  ~Sandbox() {
    if (root.empty()) return;
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Sandbox& sandbox() {
  static Sandbox value;
  if (value.root.empty()) {
    std::string pattern = (fs::temp_directory_path() / "winshim-files-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("winshim: cannot create the file sandbox");
    value.root = pattern;
    fs::create_directories(value.root + "/C");
    fs::create_directories(value.root + "/D");
  }
  return value;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The existing entry of `folder` whose name matches `name` without regard to
// case, else `name` itself.
std::string entryName(const std::string& folder, const std::wstring& name) {
  std::string exact = shim::utf8(name);
  struct stat info;
  if (lstat((folder + "/" + exact).c_str(), &info) == 0) return exact;
  std::string wanted = shim::foldCase(exact);
  // readdir rather than std::filesystem's non-throwing iterator, which ends
  // the process when it cannot allocate.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return exact;
  while (const dirent* entry = readdir(listing.get())) {
    std::string candidate = entry->d_name;
    if (shim::foldCase(candidate) == wanted) return candidate;
  }
  return exact;
}

std::wstring withoutLongPrefix(const std::wstring& windowsPath) {
  return windowsPath.rfind(L"\\\\?\\", 0) == 0 ? windowsPath.substr(4) : windowsPath;
}

// The drive letter of an absolute path, upper case; 0 for any other path.
wchar_t driveOf(const std::wstring& windowsPath) {
  std::wstring path = withoutLongPrefix(windowsPath);
  if (path.size() < 2 || path[1] != L':') return 0;
  wchar_t letter = static_cast<wchar_t>(std::towupper(path[0]));
  return letter == L'C' || letter == L'D' ? letter : 0;
}

// Maps "C:\a\b" or "D:\a\b" (or with forward slashes, or the "\\?\"
// prefix) into the sandbox. Other drives and relative paths have no place in it.
std::optional<std::string> mapPath(const std::wstring& windowsPath) {
  std::wstring path = withoutLongPrefix(windowsPath);
  wchar_t drive = driveOf(path);
  if (!drive) return std::nullopt;
  if (path.size() > 2 && !isSeparator(path[2])) return std::nullopt;
  std::vector<std::wstring> parts;
  size_t i = 2;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t end = i;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::wstring part = path.substr(i, end - i);
    i = end;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string base = sandbox().root + (drive == L'C' ? "/C" : "/D");
  // Most paths name entries as they are spelled on disk.
  std::string exact = base;
  for (const auto& part : parts) exact += "/" + shim::utf8(part);
  struct stat info;
  if (lstat(exact.c_str(), &info) == 0) return exact;
  std::string mapped = base;
  for (const auto& part : parts) mapped += "/" + entryName(mapped, part);
  return mapped;
}

// Rights that take part in sharing; a handle with none of them neither
// checks nor blocks anyone.
const DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;
const DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
const DWORD kSharedRights = kReadRights | kWriteRights | DELETE;

bool sharingConflicts(DWORD heldAccess, DWORD heldShare, DWORD access, DWORD share) {
  if (!(heldAccess & kSharedRights) || !(access & kSharedRights)) return false;
  return ((heldAccess & kReadRights) && !(share & FILE_SHARE_READ)) ||
         ((heldAccess & kWriteRights) && !(share & FILE_SHARE_WRITE)) ||
         ((heldAccess & DELETE) && !(share & FILE_SHARE_DELETE)) ||
         ((access & kReadRights) && !(heldShare & FILE_SHARE_READ)) ||
         ((access & kWriteRights) && !(heldShare & FILE_SHARE_WRITE)) ||
         ((access & DELETE) && !(heldShare & FILE_SHARE_DELETE));
}

DWORD specificRights(DWORD desired) {
  DWORD rights = desired & 0x00FFFFFF;
  if (desired & GENERIC_READ) rights |= FILE_GENERIC_READ;
  if (desired & GENERIC_WRITE) rights |= FILE_GENERIC_WRITE;
  if (desired & GENERIC_EXECUTE) rights |= FILE_GENERIC_EXECUTE;
  if (desired & GENERIC_ALL) rights |= FILE_ALL_ACCESS;
  return rights;
}

// The error of opening the object at `info` with these rights and sharing
// against the handles already open to it, or 0.
DWORD openConflict(const struct stat& info, DWORD access, DWORD share) {
  for (const auto& [handle, held] : files().handles) {
    if (held.device != info.st_dev || held.inode != info.st_ino) continue;
    if (held.deletePending) return ERROR_ACCESS_DENIED;
    if (sharingConflicts(held.access, held.share, access, share)) return ERROR_SHARING_VIOLATION;
  }
  return 0;
}

// Path calls that delete or rename open the entry itself (its lstat `info`)
// for DELETE and share everything.
DWORD deleteConflict(const struct stat& info) {
  return openConflict(info, DELETE, shim::kShareAll);
}

// Runs, once, the steps a test armed for this moment and path.
void runSteps(testctl::FileMoment moment, const std::string& path) {
  auto& steps = files().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].first != moment || steps[i].second.first != path) continue;
    std::function<void()> step = std::move(steps[i].second.second);
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(i));
    step();
    return;
  }
}

std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

OpenFile* findHandle(HANDLE handle) {
  auto it = files().handles.find(handle);
  return it == files().handles.end() ? nullptr : &it->second;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// What a read and a write ask alike: a file handle opened with one of
// `rights` for synchronous transfers, and a buffer (a missing one fails with
// `noBufferError`). Null, with the last error set, otherwise. Transfers with
// an OVERLAPPED (at an offset, or asynchronous) are not simulated, and
// without one the count's place is required: what Windows does without it
// is not documented.
OpenFile* transferHandle(const char* call, HANDLE file, const void* buffer, DWORD count, LPDWORD transferred,
                         LPOVERLAPPED overlapped, DWORD rights, DWORD noBufferError) {
  if (overlapped) shim::unmodelled(call, "OVERLAPPED", reinterpret_cast<uintptr_t>(overlapped));
  if (!transferred) shim::unmodelled(call, "null count without an OVERLAPPED", 0);
  OpenFile* open = findHandle(file);
  DWORD error = 0;
  if (!open) {
    error = ERROR_INVALID_HANDLE;
  } else if (open->directory || open->link) {
    error = ERROR_INVALID_FUNCTION;
  } else if (!(open->access & rights)) {
    error = ERROR_ACCESS_DENIED;
  } else if (!open->synchronous) {
    // A handle opened for overlapped transfers keeps no position to read from.
    error = ERROR_INVALID_PARAMETER;
  } else if (!buffer && count) {
    error = noBufferError;
  }
  if (!error) return open;
  SetLastError(error);
  return nullptr;
}

// A folder that is not empty by then stays, with its security.
void removeObject(const OpenFile& open) {
  bool isLink = open.link || open.becameLink;
  int removed = open.directory && !isLink ? rmdir(open.path.c_str()) : unlink(open.path.c_str());
  if (removed != 0) return;
  shim::forgetSecurity(open.path);
  files().holds.erase(open.path);
}

// CloseHandle lets go of the file through the kernel handle table; the last
// handle of an object marked for deletion deletes it. Closing a handle opened
// with FILE_FLAG_DELETE_ON_CLOSE marks its object so: the handles still open
// keep it, and no new one may open it.
void closeFile(HANDLE closed) {
  auto it = files().handles.find(closed);
  if (it == files().handles.end()) return;
  // Moved, not copied: a close must not allocate.
  OpenFile open = std::move(it->second);
  if (open.fd >= 0) close(open.fd);
  files().handles.erase(it);
  bool pending = open.deletePending || open.deleteOnClose;
  for (auto& [handle, other] : files().handles) {
    if (other.device != open.device || other.inode != open.inode) continue;
    other.deletePending = other.deletePending || pending;
    return;
  }
  if (pending) removeObject(open);
}

// Attributes that CreateFileW takes and, opening an existing entry, ignores.
const DWORD kCreationAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
// Caching hints: what they change (speed, when data reaches the disk) no
// test can see.
const DWORD kCachingHints = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_SEQUENTIAL_SCAN;
const DWORD kOpenFlags = FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS |
                         FILE_FLAG_OPEN_REPARSE_POINT;

// The arguments of a CreateFileW call that the stand-in does not model end
// the test; the error of one that Windows refuses, or 0.
DWORD openArgumentsError(DWORD desiredAccess, DWORD shareMode, const SECURITY_ATTRIBUTES* securityAttributes,
                         DWORD creationDisposition, DWORD flagsAndAttributes) {
  shim::requireOnly("CreateFileW", "desired access", desiredAccess, shim::kFileOpenRights);
  shim::requireOnly("CreateFileW", "flags and attributes", flagsAndAttributes,
                    kCreationAttributes | kCachingHints | kOpenFlags);
  // Opening an existing entry ignores the descriptor; no child process
  // inherits a handle here.
  if (securityAttributes && securityAttributes->bInheritHandle)
    shim::unmodelled("CreateFileW", "inheritable handle", securityAttributes->bInheritHandle);
  shim::requireOnly("CreateFileW", "share mode", shareMode, shim::kShareAll);
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  // Only existing entries are opened: files are made by the tests' seeding.
  if (creationDisposition != OPEN_EXISTING)
    shim::unmodelled("CreateFileW", "creation disposition", creationDisposition);
  return 0;
}

// The object a handle opened through a link stands for is the link's
// target, spelled under the sandbox's own root.
std::string targetOf(const std::string& path) {
  std::error_code error;
  std::string real = fs::canonical(path, error).string();
  std::string root = fs::canonical(sandbox().root, error).string();
  if (error || real.rfind(root + "/", 0) != 0) return path;
  return sandbox().root + real.substr(root.size());
}

}  // namespace

namespace shim {

Entry entryAt(const std::string& path) {
  Entry entry;
  if (lstat(path.c_str(), &entry.info) != 0) return entry;
  entry.found = true;
  entry.link = S_ISLNK(entry.info.st_mode);
  struct stat target;
  entry.folder = entry.link ? stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(entry.info.st_mode);
  return entry;
}

std::string foldCase(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

HANDLE openEntryAt(const std::string& path, bool openLink, DWORD access, DWORD share, bool allowFolders,
                   DWORD& error, bool deleteOnClose) {
  auto refuse = [&error](DWORD code) {
    error = code;
    return INVALID_HANDLE_VALUE;
  };
  struct stat info;
  if ((openLink ? lstat(path.c_str(), &info) : stat(path.c_str(), &info)) != 0) {
    struct stat parent;
    bool parentIsFolder = stat(parentOf(path).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
    return refuse(parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  }
  bool link = S_ISLNK(info.st_mode);
  struct stat target;
  bool directory = link ? stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(info.st_mode);
  if (directory && !allowFolders) return refuse(ERROR_ACCESS_DENIED);
  bool writes = (access & kWriteRights) != 0;
  // The data of a read-only file cannot be written, nor can it be deleted.
  if (!directory && !link && writes && !(info.st_mode & S_IWUSR)) return refuse(ERROR_ACCESS_DENIED);
  if (deleteOnClose && !link && !(info.st_mode & S_IWUSR)) return refuse(ERROR_ACCESS_DENIED);
  if (!shim::userMay(path, access)) return refuse(ERROR_ACCESS_DENIED);
  if (DWORD conflict = openConflict(info, access, share)) return refuse(conflict);
  auto hold = link ? files().holds.end() : files().holds.find(path);
  if (hold != files().holds.end()) {
    bool runningImage = hold->second == testctl::FileHold::RunningImage;
    if ((access & DELETE && !runningImage) || (writes && runningImage)) return refuse(ERROR_SHARING_VIOLATION);
    // A running image cannot be deleted, so neither opened to be.
    if (deleteOnClose) return refuse(ERROR_ACCESS_DENIED);
  }
  if ((access & DELETE) && files().foldersInUse.count(path)) return refuse(ERROR_SHARING_VIOLATION);
  int flags = O_CLOEXEC;
  if (link) {
    flags |= O_PATH | O_NOFOLLOW;
  } else if (directory) {
    flags |= O_RDONLY | O_DIRECTORY;
  } else {
    flags |= writes ? O_RDWR : O_RDONLY;
  }
  int fd = open(path.c_str(), flags);
  if (fd < 0) return refuse(ERROR_ACCESS_DENIED);
  HANDLE handle = shim::newHandle(closeFile);
  std::string object = openLink ? path : targetOf(path);
  OpenFile& opened = files().handles[handle] =
      OpenFile{object, info.st_dev, info.st_ino, access, share, fd, directory, link};
  opened.deleteOnClose = deleteOnClose;
  runSteps(testctl::FileMoment::Opened, path);
  return handle;
}

}  // namespace shim

// The template is ignored, as Windows ignores it opening an existing entry.
extern "C" HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE) {
  auto refuse = [](DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  DWORD argumentError =
      openArgumentsError(desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes);
  if (auto error = shim::fault("CreateFileW")) return refuse(*error);
  if (argumentError) return refuse(argumentError);
  // No name is an empty one, which names no path.
  if (!fileName) return refuse(ERROR_PATH_NOT_FOUND);
  bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // A handle that deletes its file on close is opened for DELETE.
  if (deleteOnClose) desiredAccess |= DELETE;
  std::optional<std::string> path = mapPath(fileName);
  if (!path) return refuse(ERROR_PATH_NOT_FOUND);
  DWORD error = 0;
  HANDLE handle = shim::openEntryAt(*path, (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0,
                                    specificRights(desiredAccess), shareMode,
                                    (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0, error, deleteOnClose);
  if (handle == INVALID_HANDLE_VALUE) return refuse(error);
  shim::openFile(handle)->synchronous = !(flagsAndAttributes & FILE_FLAG_OVERLAPPED);
  return handle;
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
  // Windows writes the size without looking.
  if (!fileSize) shim::unmodelled("GetFileSizeEx", "null lpFileSize", 0);
  if (auto error = shim::fault("GetFileSizeEx")) return fail(*error);
  OpenFile* open = findHandle(file);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  struct stat info;
  if (fstat(open->fd, &info) != 0) return fail(ERROR_INVALID_HANDLE);
  // A folder has no data of its own.
  LONGLONG size = open->directory ? 0 : static_cast<LONGLONG>(info.st_size);
  fileSize->QuadPart = files().reportedSize ? *files().reportedSize : size;
  return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
                                LPOVERLAPPED overlapped) {
  if (numberOfBytesRead) *numberOfBytesRead = 0;
  if (auto error = shim::fault("ReadFile")) return fail(*error);
  OpenFile* open =
      transferHandle("ReadFile", file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped, FILE_READ_DATA,
                     ERROR_NOACCESS);
  if (!open) return FALSE;
  uint64_t wanted = numberOfBytesToRead;
  if (files().failReadsAt) {
    if (open->position >= *files().failReadsAt) return fail(files().readError);
    wanted = std::min<uint64_t>(wanted, *files().failReadsAt - open->position);
  }
  auto* bytes = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < wanted) {
    ssize_t n = pread(open->fd, bytes + done, wanted - done, static_cast<off_t>(open->position + done));
    if (n < 0) return fail(ERROR_ACCESS_DENIED);
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  open->position += done;
  *numberOfBytesRead = static_cast<DWORD>(done);
  return TRUE;
}


namespace {

using shim::Entry;
using shim::entryAt;

// An entry of the folder open as `folder`, found by name within it.
Entry entryIn(int folder, const std::string& name) {
  Entry entry;
  if (fstatat(folder, name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.found = true;
  entry.link = S_ISLNK(entry.info.st_mode);
  struct stat target;
  entry.folder = entry.link ? fstatat(folder, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)
                            : S_ISDIR(entry.info.st_mode);
  return entry;
}

DWORD attributesOf(const Entry& entry) {
  if (entry.link) return (entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE) | FILE_ATTRIBUTE_REPARSE_POINT;
  DWORD attributes = entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(entry.info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// 2 when the entry's folder exists, else 3, as Windows tells them apart.
DWORD missingError(const std::string& path) {
  struct stat parent;
  return stat(fs::path(path).parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                               : ERROR_PATH_NOT_FOUND;
}

// Not through MultiByteToWideChar: a listing must not count as, or fail
// like, a conversion the code under test makes.
std::wstring wide(const std::string& utf8Name) { return fs::path(utf8Name).wstring(); }

WIN32_FIND_DATAW dataOf(const std::wstring& name, const Entry& entry) {
  WIN32_FIND_DATAW data = {};
  data.dwFileAttributes = attributesOf(entry);
  if (entry.link) data.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  if (!entry.folder) {
    uint64_t size = static_cast<uint64_t>(entry.info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
  }
  size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(data.cFileName, name.c_str(), length);
  return data;
}

// The names of a folder but "." and "..", in the order NTFS lists them: by
// name, case folded.
std::vector<std::string> sortedNames(DIR* listing) {
  std::vector<std::string> names;
  while (const dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return shim::foldCase(a) < shim::foldCase(b); });
  return names;
}

bool isWildcard(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

// Hands out the next listed entry; an entry armed to vanish goes now.
BOOL nextEntry(Search& search, LPWIN32_FIND_DATAW findData) {
  if (search.next >= search.entries.size()) return fail(ERROR_NO_MORE_FILES);
  *findData = search.entries[search.next];
  const std::string& path = search.paths[search.next];
  ++search.next;
  runSteps(testctl::FileMoment::Listed, path);
  return TRUE;
}

void forgetHoldsBelow(const std::string& path) {
  shim::forgetSecurity(path);
  files().holds.erase(path);
}

}  // namespace

namespace {

DWORD attributesOfHandle(const OpenFile& open) {
  Entry entry;
  entry.found = fstat(open.fd, &entry.info) == 0;
  entry.link = open.link || open.becameLink;
  entry.folder = open.directory;
  return attributesOf(entry);
}

}  // namespace

namespace shim {

DWORD setAttributesOf(OpenFile& open, DWORD attributes) {
  // 0 leaves the attributes as they are; a link keeps none of the stand-in's.
  if (attributes == 0 || open.link) return 0;
  struct stat info;
  if (fstat(open.fd, &info) != 0) return ERROR_INVALID_HANDLE;
  bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  mode_t mode = readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
  if (fchmod(open.fd, mode & 07777) != 0) return ERROR_ACCESS_DENIED;
  return 0;
}

DWORD markForDeletion(OpenFile& open, bool remove, bool ignoreReadOnly) {
  if (remove && !open.link) {
    struct stat info;
    if (fstat(open.fd, &info) != 0) return ERROR_INVALID_HANDLE;
    if (!(info.st_mode & S_IWUSR) && !ignoreReadOnly) return ERROR_ACCESS_DENIED;
    std::error_code error;
    // A folder made a link where it was had to be empty.
    if (open.directory && !open.becameLink && !fs::is_empty(open.path, error)) return ERROR_DIR_NOT_EMPTY;
    auto hold = files().holds.find(open.path);
    if (hold != files().holds.end() && hold->second == testctl::FileHold::RunningImage) return ERROR_ACCESS_DENIED;
  }
  open.deletePending = remove;
  return 0;
}

std::vector<ListedEntry> listFolderAt(int folder, const std::string& path, bool withDots) {
  std::vector<ListedEntry> listed;
  int own = dup(folder);
  if (own < 0) return listed;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(own), closedir);
  if (!listing) {
    close(own);
    return listed;
  }
  rewinddir(listing.get());
  std::vector<std::string> names = sortedNames(listing.get());
  if (withDots) names.insert(names.begin(), {".", ".."});
  for (const std::string& name : names) {
    Entry entry = entryIn(dirfd(listing.get()), name);
    uint64_t size = entry.folder ? 0 : static_cast<uint64_t>(entry.info.st_size);
    listed.push_back(
        {wide(name), path + "/" + name, attributesOf(entry), size, static_cast<uint64_t>(entry.info.st_ino)});
  }
  return listed;
}

DWORD attributesOfOpen(const OpenFile& open) { return attributesOfHandle(open); }

}  // namespace shim

extern "C" BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
                                 LPOVERLAPPED overlapped) {
  if (numberOfBytesWritten) *numberOfBytesWritten = 0;
  if (auto error = shim::fault("WriteFile")) return fail(*error);
  OpenFile* open =
      transferHandle("WriteFile", file, buffer, numberOfBytesToWrite, numberOfBytesWritten, overlapped, kWriteRights,
                     ERROR_INVALID_USER_BUFFER);
  if (!open) return FALSE;
  // A handle that may only append writes at the end, wherever it stood.
  if (!(open->access & FILE_WRITE_DATA)) {
    struct stat info;
    if (fstat(open->fd, &info) != 0) return fail(ERROR_INVALID_HANDLE);
    open->position = static_cast<uint64_t>(info.st_size);
  }
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < numberOfBytesToWrite) {
    ssize_t n = pwrite(open->fd, bytes + done, numberOfBytesToWrite - done, static_cast<off_t>(open->position + done));
    if (n <= 0) return fail(ERROR_ACCESS_DENIED);
    done += static_cast<DWORD>(n);
  }
  open->position += done;
  *numberOfBytesWritten = done;
  return TRUE;
}

extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  // Windows writes the information without looking.
  if (!information) shim::unmodelled("GetFileInformationByHandle", "null lpFileInformation", 0);
  if (auto error = shim::fault("GetFileInformationByHandle")) return fail(*error);
  OpenFile* open = findHandle(file);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  if (!(open->access & FILE_READ_ATTRIBUTES)) return fail(ERROR_ACCESS_DENIED);
  struct stat info;
  if (fstat(open->fd, &info) != 0) return fail(ERROR_INVALID_HANDLE);
  *information = {};
  information->dwFileAttributes = attributesOfHandle(*open);
  information->dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev);
  if (!open->directory) {
    uint64_t size = static_cast<uint64_t>(info.st_size);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
  }
  information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  uint64_t index = static_cast<uint64_t>(info.st_ino);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

extern "C" BOOL WINAPI SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS informationClass,
                                                  LPVOID information, DWORD bufferSize) {
  // Classes this call can set but the stand-in does not.
  for (FILE_INFO_BY_HANDLE_CLASS settable : {FileRenameInfo, FileAllocationInfo, FileEndOfFileInfo,
                                             FileIoPriorityHintInfo, FileDispositionInfoEx, FileRenameInfoEx,
                                             FileCaseSensitiveInfo})
    if (informationClass == settable) shim::unmodelled("SetFileInformationByHandle", "class", informationClass);
  if (informationClass == FileBasicInfo && information && bufferSize >= sizeof(FILE_BASIC_INFO)) {
    const auto* basic = static_cast<const FILE_BASIC_INFO*>(information);
    // A time other than 0 (leave it) would be set; the stand-in keeps none.
    for (LONGLONG time : {basic->CreationTime.QuadPart, basic->LastAccessTime.QuadPart,
                          basic->LastWriteTime.QuadPart, basic->ChangeTime.QuadPart})
      if (time) shim::unmodelled("SetFileInformationByHandle", "file time", static_cast<uint64_t>(time));
    shim::requireOnly("SetFileInformationByHandle", "attributes", basic->FileAttributes, shim::kKeptAttributes);
  }
  if (auto error = shim::fault("SetFileInformationByHandle")) return fail(*error);
  OpenFile* open = findHandle(file);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  if (informationClass == FileBasicInfo) {
    if (bufferSize < sizeof(FILE_BASIC_INFO)) return fail(ERROR_BAD_LENGTH);
    if (!information) return fail(ERROR_NOACCESS);
    if (!(open->access & FILE_WRITE_ATTRIBUTES)) return fail(ERROR_ACCESS_DENIED);
    DWORD error = shim::setAttributesOf(*open, static_cast<const FILE_BASIC_INFO*>(information)->FileAttributes);
    return error ? fail(error) : TRUE;
  }
  if (informationClass == FileDispositionInfo) {
    if (bufferSize < sizeof(FILE_DISPOSITION_INFO)) return fail(ERROR_BAD_LENGTH);
    if (!information) return fail(ERROR_NOACCESS);
    if (!(open->access & DELETE)) return fail(ERROR_ACCESS_DENIED);
    bool remove = static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile != 0;
    DWORD error = shim::markForDeletion(*open, remove, false);
    return error ? fail(error) : TRUE;
  }
  return fail(ERROR_INVALID_PARAMETER);
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  if (auto error = shim::fault("GetFileAttributesW")) {
    SetLastError(*error);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::optional<std::string> path = fileName ? mapPath(fileName) : std::nullopt;
  if (!path) {
    SetLastError(!fileName || *fileName ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  Entry entry = entryAt(*path);
  if (!entry.found) {
    SetLastError(missingError(*path));
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(entry);
}

extern "C" BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  // Bits this call cannot set are ignored; of those it can, the stand-in keeps
  // read-only only.
  const DWORD settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY |
                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  shim::requireOnly("SetFileAttributesW", "attributes", attributes & settable, shim::kKeptAttributes);
  if (auto error = shim::fault("SetFileAttributesW")) return fail(*error);
  std::optional<std::string> path = fileName ? mapPath(fileName) : std::nullopt;
  if (!path) return fail(ERROR_PATH_NOT_FOUND);
  Entry entry = entryAt(*path);
  if (!entry.found) return fail(missingError(*path));
  // The attributes of a link are the link's own; its target keeps its own.
  if (entry.link) return TRUE;
  bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly == !(entry.info.st_mode & S_IWUSR)) return TRUE;
  mode_t mode = readOnly ? (entry.info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (entry.info.st_mode | S_IWUSR);
  if (chmod(path->c_str(), mode & 07777) != 0) return fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  // Windows writes the first entry without looking.
  if (!findData) shim::unmodelled("FindFirstFileW", "null lpFindFileData", 0);
  if (auto error = shim::fault("FindFirstFileW")) {
    SetLastError(*error);
    return INVALID_HANDLE_VALUE;
  }
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring full = fileName;
  size_t split = full.find_last_of(L"\\/");
  if (split == std::wstring::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring folderPath = full.substr(0, split);
  std::wstring pattern = full.substr(split + 1);
  // Only "*", "*.*" and plain names are matched here.
  if (!isWildcard(pattern)) {
    size_t wildcard = pattern.find_first_of(L"*?<>\"");
    if (wildcard != std::wstring::npos) shim::unmodelled("FindFirstFileW", "wildcard", pattern[wildcard]);
  }
  bool driveRoot = folderPath.size() == 2 && folderPath[1] == L':';
  std::optional<std::string> folder = mapPath(driveRoot ? folderPath + L"\\" : folderPath);
  struct stat info;
  // Listing goes through a link to the folder it names.
  if (!folder || stat(folder->c_str(), &info) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  // The listing opens the folder, shares it fully, and lists what it opened.
  if (DWORD error = openConflict(info, FILE_LIST_DIRECTORY, shim::kShareAll)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  int listed = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(listed), closedir);
  if (!listing) {
    close(listed);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  runSteps(testctl::FileMoment::Opened, *folder);
  std::vector<std::string> names = sortedNames(listing.get());
  Search search;
  if (isWildcard(pattern) && !driveRoot) {
    for (const char* dots : {".", ".."}) {
      search.entries.push_back(dataOf(wide(dots), entryIn(dirfd(listing.get()), dots)));
      search.paths.push_back(*folder + "/" + dots);
    }
  }
  std::string wantedName = shim::foldCase(shim::utf8(pattern));
  for (const auto& name : names) {
    if (!isWildcard(pattern) && shim::foldCase(name) != wantedName) continue;
    std::string path = *folder + "/" + name;
    search.entries.push_back(dataOf(wide(name), entryIn(dirfd(listing.get()), name)));
    search.paths.push_back(path);
  }
  if (search.entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(files().nextHandle);
  files().nextHandle += 4;
  Search& stored = files().searches[handle] = std::move(search);
  nextEntry(stored, findData);
  return handle;
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  if (!findData) shim::unmodelled("FindNextFileW", "null lpFindFileData", 0);
  if (auto error = shim::fault("FindNextFileW")) return fail(*error);
  auto it = files().searches.find(findFile);
  if (it == files().searches.end()) return fail(ERROR_INVALID_HANDLE);
  return nextEntry(it->second, findData);
}

extern "C" BOOL WINAPI FindClose(HANDLE findFile) {
  if (auto error = shim::fault("FindClose")) return fail(*error);
  if (!files().searches.erase(findFile)) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  if (auto error = shim::fault("DeleteFileW")) return fail(*error);
  std::optional<std::string> path = fileName ? mapPath(fileName) : std::nullopt;
  if (!path) return fail(ERROR_PATH_NOT_FOUND);
  Entry entry = entryAt(*path);
  if (!entry.found) return fail(missingError(*path));
  // A folder, or a directory link, needs RemoveDirectoryW.
  if (entry.folder) return fail(ERROR_ACCESS_DENIED);
  if (!shim::userMay(*path, DELETE) && !shim::userMay(parentOf(*path), FILE_DELETE_CHILD))
    return fail(ERROR_ACCESS_DENIED);
  if (DWORD error = deleteConflict(entry.info)) return fail(error);
  auto hold = files().holds.find(*path);
  if (hold != files().holds.end() && hold->second == testctl::FileHold::NoShareDelete)
    return fail(ERROR_SHARING_VIOLATION);
  if (!entry.link && !(entry.info.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
  if (hold != files().holds.end()) return fail(ERROR_ACCESS_DENIED);
  if (unlink(path->c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
  forgetHoldsBelow(*path);
  return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  if (auto error = shim::fault("RemoveDirectoryW")) return fail(*error);
  std::optional<std::string> path = pathName ? mapPath(pathName) : std::nullopt;
  if (!path) return fail(ERROR_PATH_NOT_FOUND);
  Entry entry = entryAt(*path);
  if (!entry.found) return fail(missingError(*path));
  if (!entry.folder) return fail(ERROR_DIRECTORY);
  if (!shim::userMay(*path, DELETE) && !shim::userMay(parentOf(*path), FILE_DELETE_CHILD))
    return fail(ERROR_ACCESS_DENIED);
  if (DWORD error = deleteConflict(entry.info)) return fail(error);
  if (entry.link) {
    if (unlink(path->c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
    forgetHoldsBelow(*path);
    return TRUE;
  }
  if (!(entry.info.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
  if (files().foldersInUse.count(*path)) return fail(ERROR_SHARING_VIOLATION);
  std::error_code error;
  if (!fs::is_empty(*path, error)) return fail(ERROR_DIR_NOT_EMPTY);
  if (rmdir(path->c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
  forgetHoldsBelow(*path);
  return TRUE;
}

namespace shim {

DWORD createFolderAt(const std::string& path, const void* descriptor) {
  if (entryAt(path).found) return ERROR_ALREADY_EXISTS;
  struct stat parent;
  if (stat(parentOf(path).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (!shim::userMay(parentOf(path), FILE_ADD_SUBDIRECTORY)) return ERROR_ACCESS_DENIED;
  if (mkdir(path.c_str(), 0777) != 0) return ERROR_ACCESS_DENIED;
  // The folder appears with its security in place.
  shim::forgetSecurity(path);
  if (descriptor) shim::applyCreatedSecurity(path, descriptor);
  return 0;
}

void announceCreatedFolder(const std::wstring& windowsPath) {
  if (files().onDirectoryCreated) files().onDirectoryCreated(windowsPath);
}

DWORD moveEntryTo(const std::string& from, bool folder, const std::string& to, bool replace) {
  struct stat parent;
  if (stat(fs::path(to).parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
    return ERROR_PATH_NOT_FOUND;
  Entry target = entryAt(to);
  if (target.found) {
    if (!replace) return ERROR_ALREADY_EXISTS;
    if (target.folder || folder) return ERROR_ACCESS_DENIED;
    if (!target.link && !(target.info.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
    if (files().holds.count(to) || deleteConflict(target.info)) return ERROR_ACCESS_DENIED;
  }
  if (rename(from.c_str(), to.c_str()) != 0) return ERROR_ACCESS_DENIED;
  // A replaced file takes its security with it.
  if (target.found) shim::forgetSecurity(to);
  // Handles follow the object, also those open below a moved folder.
  for (auto& [handle, open] : files().handles) {
    if (open.path == from) {
      open.path = to;
    } else if (open.path.rfind(from + "/", 0) == 0) {
      open.path = to + open.path.substr(from.size());
    }
  }
  auto hold = files().holds.find(from);
  if (hold != files().holds.end()) {
    testctl::FileHold kind = hold->second;
    files().holds.erase(hold);
    files().holds[to] = kind;
  }
  shim::moveSecurity(from, to);
  return 0;
}

}  // namespace shim

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) {
  const void* descriptor = securityAttributes ? securityAttributes->lpSecurityDescriptor : nullptr;
  if (descriptor) shim::requireModelledDescriptor("CreateDirectoryW", descriptor);
  if (auto error = shim::fault("CreateDirectoryW")) return fail(*error);
  std::optional<std::string> path = pathName ? mapPath(pathName) : std::nullopt;
  if (!path) return fail(ERROR_PATH_NOT_FOUND);
  if (descriptor && !shim::isValidDescriptor(descriptor)) return fail(ERROR_INVALID_SECURITY_DESCR);
  if (DWORD error = shim::createFolderAt(*path, descriptor)) return fail(error);
  shim::announceCreatedFolder(pathName);
  return TRUE;
}

extern "C" BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  // Link tracking and hard links are not simulated.
  shim::requireOnly("MoveFileExW", "flags", flags,
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_DELAY_UNTIL_REBOOT |
                        MOVEFILE_WRITE_THROUGH);
  // Only a move at the next start may go without a target, to delete.
  if (!newFileName && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT))
    shim::unmodelled("MoveFileExW", "null lpNewFileName, flags", flags);
  // A copy to another volume is not made; on one volume the flag changes nothing.
  if ((flags & MOVEFILE_COPY_ALLOWED) && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT) && existingFileName && newFileName &&
      driveOf(existingFileName) != driveOf(newFileName))
    shim::unmodelled("MoveFileExW", "copy to another volume, flags", flags);
  if (auto error = shim::fault("MoveFileExW")) return fail(*error);
  if (!existingFileName) return fail(ERROR_PATH_NOT_FOUND);
  // A move made at the next start cannot be a copy.
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) && (flags & MOVEFILE_COPY_ALLOWED)) return fail(ERROR_INVALID_PARAMETER);
  // Only written down now; the system carries it out when it starts next.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    files().pendingRenames.push_back({existingFileName, newFileName ? newFileName : L"", flags});
    return TRUE;
  }
  std::optional<std::string> from = mapPath(existingFileName);
  std::optional<std::string> to = mapPath(newFileName);
  if (!from || !to) return fail(ERROR_PATH_NOT_FOUND);
  Entry source = entryAt(*from);
  if (!source.found) return fail(missingError(*from));
  if (!shim::userMay(*from, DELETE) && !shim::userMay(parentOf(*from), FILE_DELETE_CHILD))
    return fail(ERROR_ACCESS_DENIED);
  if (!shim::userMay(parentOf(*to), source.folder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE))
    return fail(ERROR_ACCESS_DENIED);
  if (DWORD error = deleteConflict(source.info)) return fail(error);
  auto hold = files().holds.find(*from);
  if (hold != files().holds.end() && hold->second == testctl::FileHold::NoShareDelete)
    return fail(ERROR_SHARING_VIOLATION);
  if (files().foldersInUse.count(*from)) return fail(ERROR_SHARING_VIOLATION);
  // A move across volumes would be a copy, which only MOVEFILE_COPY_ALLOWED permits
  // and which the stand-in does not make.
  if (driveOf(existingFileName) != driveOf(newFileName)) return fail(ERROR_NOT_SAME_DEVICE);
  DWORD error = shim::moveEntryTo(*from, source.folder, *to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  return error ? fail(error) : TRUE;
}

extern "C" int _wstat(const wchar_t* path, struct _stat* buffer) {
  if (shim::fault("_wstat")) {
    errno = EACCES;
    return -1;
  }
  if (!path || !buffer) {
    errno = EINVAL;
    return -1;
  }
  std::optional<std::string> mapped;
  try {
    mapped = mapPath(path);
  } catch (const std::bad_alloc&) {
    // A C function: no exception leaves it.
    errno = ENOMEM;
    return -1;
  }
  struct stat info;
  // stat follows links, as the C runtime reads the entry a link resolves to.
  if (!mapped || stat(mapped->c_str(), &info) != 0) {
    errno = ENOENT;
    return -1;
  }
  buffer->st_mode = S_ISDIR(info.st_mode) ? 0040000 : 0100000;
  buffer->st_size = static_cast<int64_t>(info.st_size);
  return 0;
}

namespace shim {

OpenFile* openFile(HANDLE handle) { return findHandle(handle); }

std::string entryPathIn(const std::string& folder, const std::wstring& name) {
  return folder + "/" + entryName(folder, name);
}

std::wstring windowsPathOf(const std::string& sandboxPath) {
  std::string below = sandboxPath.substr(sandbox().root.size() + 1);  // "C/a/b"
  std::wstring path = wide(below.substr(0, 1)) + L":\\" + wide(below.size() > 2 ? below.substr(2) : std::string());
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

wchar_t volumeOf(const std::string& sandboxPath) {
  const std::string& root = sandbox().root;
  if (sandboxPath.size() < root.size() + 2 || sandboxPath.compare(0, root.size(), root) != 0) return 0;
  return static_cast<wchar_t>(sandboxPath[root.size() + 1]);
}

void runFileSteps(testctl::FileMoment moment, const std::string& path) { runSteps(moment, path); }

std::optional<FileHandleInfo> fileHandle(HANDLE handle) {
  OpenFile* open = findHandle(handle);
  if (!open) return std::nullopt;
  return FileHandleInfo{open->path, open->access, open->directory};
}

DWORD fileRights(DWORD mask) { return specificRights(mask); }

std::optional<std::string> sandboxPathOf(const std::wstring& windowsPath) { return mapPath(windowsPath); }

void resetFiles() {
  for (auto& [handle, open] : files().handles) close(open.fd);
  files() = Files();
  resetNtFiles();
  std::error_code ignored;
  for (const char* letter : {"/C", "/D"}) {
    std::string drive = sandbox().root + letter;
    fs::remove_all(drive, ignored);
    fs::create_directories(drive);
  }
}

}  // namespace shim

namespace testctl {

std::string sandboxFolder() { return sandbox().root; }

std::string sandboxPath(const std::wstring& windowsPath) {
  std::optional<std::string> path = mapPath(windowsPath);
  if (!path) throw std::invalid_argument("winshim: not a path on drive C: " + shim::utf8(windowsPath));
  return *path;
}

void writeFile(const std::wstring& windowsPath, const std::string& bytes) {
  fs::path path = sandboxPath(windowsPath);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("winshim: cannot write " + path.string());
}

void makeDirectory(const std::wstring& windowsPath) { fs::create_directories(sandboxPath(windowsPath)); }

size_t openFileHandles() { return files().handles.size(); }

void failReadsAt(uint64_t offset, DWORD error) {
  files().failReadsAt = offset;
  files().readError = error;
}

void reportFileSize(int64_t size) { files().reportedSize = size; }

void makeLink(const std::wstring& linkPath, const std::wstring& target) {
  fs::path link = sandboxPath(linkPath);
  fs::create_directories(link.parent_path());
  fs::create_symlink(sandboxPath(target), link);
}

bool turnIntoLink(const std::wstring& folderPath, const std::wstring& target) {
  std::string folder = sandboxPath(folderPath);
  Entry entry = entryAt(folder);
  std::error_code error;
  if (!entry.found || entry.link || !entry.folder || !fs::is_empty(folder, error)) return false;
  // The link is set through a handle with one of these rights, which every
  // handle open to the folder must share.
  if (!shim::userMay(folder, FILE_WRITE_DATA) && !shim::userMay(folder, FILE_WRITE_ATTRIBUTES)) return false;
  for (const auto& [handle, open] : files().handles)
    if (open.path == folder && !(open.share & FILE_SHARE_WRITE)) return false;
  if (rmdir(folder.c_str()) != 0) return false;
  fs::create_symlink(sandboxPath(target), folder, error);
  if (error) return false;
  for (auto& [handle, open] : files().handles)
    if (open.path == folder) open.becameLink = true;
  return true;
}

bool plantLink(const std::wstring& linkPath, const std::wstring& target) {
  std::string link = sandboxPath(linkPath);
  struct stat parent;
  if (entryAt(link).found || stat(parentOf(link).c_str(), &parent) != 0) return false;
  if (!shim::userMay(parentOf(link), FILE_ADD_SUBDIRECTORY)) return false;
  std::error_code error;
  fs::create_symlink(sandboxPath(target), link, error);
  return !error;
}

void makeHardLink(const std::wstring& linkPath, const std::wstring& existingFile) {
  fs::create_hard_link(sandboxPath(existingFile), sandboxPath(linkPath));
  shim::shareSecurity(sandboxPath(linkPath), sandboxPath(existingFile));
}

bool pathExists(const std::wstring& windowsPath) { return entryAt(sandboxPath(windowsPath)).found; }

void setReadOnly(const std::wstring& windowsPath, bool readOnly) {
  std::string path = sandboxPath(windowsPath);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("winshim: no entry " + path);
  mode_t mode = readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
  chmod(path.c_str(), mode & 07777);
}

bool isReadOnly(const std::wstring& windowsPath) {
  struct stat info;
  return stat(sandboxPath(windowsPath).c_str(), &info) == 0 && !(info.st_mode & S_IWUSR);
}

void holdFile(const std::wstring& windowsPath, FileHold hold) { files().holds[sandboxPath(windowsPath)] = hold; }
void holdFolder(const std::wstring& windowsPath) { files().foldersInUse.insert(sandboxPath(windowsPath)); }
void afterFileEvent(FileMoment moment, const std::wstring& windowsPath, std::function<void()> step) {
  files().steps.push_back({moment, {sandboxPath(windowsPath), std::move(step)}});
}
void vanishAfterListing(const std::wstring& windowsPath) {
  std::string path = sandboxPath(windowsPath);
  afterFileEvent(FileMoment::Listed, windowsPath, [path] {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  });
}
const std::vector<PendingRename>& pendingRenames() { return files().pendingRenames; }
size_t openSearchHandles() { return files().searches.size(); }
void onDirectoryCreated(std::function<void(const std::wstring&)> hook) { files().onDirectoryCreated = std::move(hook); }

}  // namespace testctl
