// Files on simulated drives C: and D: that live in a sandbox folder. Files
// are opened for reading only, which is all the project asks of a file;
// sharing between open handles is checked as Windows does. Links in the
// sandbox stand for reparse points and are treated as Windows treats them:
// attribute, find, delete and remove calls act on the link itself.
#include "shim.h"

#include "testctl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct OpenFile {
  std::string path;
  DWORD access;
  DWORD share;
  int fd;
  bool directory;
  uint64_t position = 0;
};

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
  std::set<std::string> vanishing;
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

// Windows names are case-insensitive; ASCII folding is enough for the names
// the project uses.
std::string foldCase(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The existing entry of `folder` whose name matches `name` without regard to
// case, else `name` itself.
std::string entryName(const std::string& folder, const std::wstring& name) {
  std::string exact = shim::utf8(name);
  std::error_code error;
  if (fs::exists(folder + "/" + exact, error)) return exact;
  std::string wanted = foldCase(exact);
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string candidate = entry.path().filename().string();
    if (foldCase(candidate) == wanted) return candidate;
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

bool sharingConflicts(const OpenFile& held, DWORD access, DWORD share) {
  return ((held.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
         ((held.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
         ((access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) ||
         ((access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE));
}

OpenFile* findHandle(HANDLE handle) {
  auto it = files().handles.find(handle);
  return it == files().handles.end() ? nullptr : &it->second;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD flagsAndAttributes,
                                     HANDLE) {
  if (auto error = shim::fault("CreateFileW")) {
    SetLastError(*error);
    return INVALID_HANDLE_VALUE;
  }
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Only opening for reading is simulated.
  if (creationDisposition != OPEN_EXISTING || (desiredAccess & ~GENERIC_READ)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::optional<std::string> path = mapPath(fileName);
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (stat(path->c_str(), &info) != 0) {
    struct stat parent;
    bool parentIsFolder = stat(fs::path(*path).parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
    SetLastError(parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool directory = S_ISDIR(info.st_mode);
  if (directory && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  for (const auto& [handle, held] : files().handles) {
    if (held.path == *path && sharingConflicts(held, desiredAccess, shareMode)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // CloseHandle lets go of the file through the kernel handle table.
  HANDLE handle = shim::newHandle([](HANDLE closed) {
    auto it = files().handles.find(closed);
    if (it == files().handles.end()) return;
    close(it->second.fd);
    files().handles.erase(it);
  });
  files().handles[handle] = OpenFile{*path, desiredAccess, shareMode, fd, directory};
  return handle;
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
  if (auto error = shim::fault("GetFileSizeEx")) return fail(*error);
  OpenFile* open = findHandle(file);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  if (!fileSize) return fail(ERROR_INVALID_PARAMETER);
  struct stat info;
  if (fstat(open->fd, &info) != 0) return fail(ERROR_INVALID_HANDLE);
  fileSize->QuadPart = files().reportedSize ? *files().reportedSize : static_cast<LONGLONG>(info.st_size);
  return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
                                LPOVERLAPPED overlapped) {
  if (numberOfBytesRead) *numberOfBytesRead = 0;
  if (auto error = shim::fault("ReadFile")) return fail(*error);
  OpenFile* open = findHandle(file);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  // Overlapped reads are not simulated; a synchronous read needs the count.
  if (overlapped || !numberOfBytesRead || (!buffer && numberOfBytesToRead)) return fail(ERROR_INVALID_PARAMETER);
  if (open->directory) return fail(ERROR_INVALID_FUNCTION);
  if (!(open->access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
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

struct Entry {
  bool found = false;
  bool link = false;
  bool folder = false;  // a folder, or a link to one
  struct stat info = {};
};

Entry entryAt(const std::string& path) {
  Entry entry;
  if (lstat(path.c_str(), &entry.info) != 0) return entry;
  entry.found = true;
  entry.link = S_ISLNK(entry.info.st_mode);
  struct stat target;
  entry.folder = entry.link ? stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(entry.info.st_mode);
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

bool isWildcard(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

// Hands out the next listed entry; an entry armed to vanish goes now.
BOOL nextEntry(Search& search, LPWIN32_FIND_DATAW findData) {
  if (search.next >= search.entries.size()) return fail(ERROR_NO_MORE_FILES);
  *findData = search.entries[search.next];
  const std::string& path = search.paths[search.next];
  ++search.next;
  if (files().vanishing.erase(path)) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  return TRUE;
}

void forgetHoldsBelow(const std::string& path) {
  shim::forgetSecurity(path);
  files().holds.erase(path);
}

}  // namespace

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  if (auto error = shim::fault("GetFileAttributesW")) {
    SetLastError(*error);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::optional<std::string> path = fileName ? mapPath(fileName) : std::nullopt;
  if (!path) {
    SetLastError(fileName && *fileName ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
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
  if (auto error = shim::fault("FindFirstFileW")) {
    SetLastError(*error);
    return INVALID_HANDLE_VALUE;
  }
  if (!fileName || !findData) {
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
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(*folder, error)) names.push_back(item.path().filename().string());
  if (error) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // NTFS lists a folder in the order of its names, case folded.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return foldCase(a) < foldCase(b); });
  Search search;
  if (isWildcard(pattern) && !driveRoot) {
    for (const char* dots : {".", ".."}) {
      search.entries.push_back(dataOf(wide(dots), entryAt(*folder)));
      search.paths.push_back(*folder + "/" + dots);
    }
  }
  std::string wantedName = foldCase(shim::utf8(pattern));
  for (const auto& name : names) {
    if (!isWildcard(pattern) && foldCase(name) != wantedName) continue;
    std::string path = *folder + "/" + name;
    search.entries.push_back(dataOf(wide(name), entryAt(path)));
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
  if (auto error = shim::fault("FindNextFileW")) return fail(*error);
  auto it = files().searches.find(findFile);
  if (it == files().searches.end()) return fail(ERROR_INVALID_HANDLE);
  if (!findData) return fail(ERROR_INVALID_PARAMETER);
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
  if (!entry.link && !(entry.info.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
  auto hold = files().holds.find(*path);
  if (hold != files().holds.end())
    return fail(hold->second == testctl::FileHold::RunningImage ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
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

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (auto error = shim::fault("CreateDirectoryW")) return fail(*error);
  std::optional<std::string> path = pathName ? mapPath(pathName) : std::nullopt;
  if (!path) return fail(ERROR_PATH_NOT_FOUND);
  if (entryAt(*path).found) return fail(ERROR_ALREADY_EXISTS);
  struct stat parent;
  if (stat(fs::path(*path).parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
    return fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(path->c_str(), 0777) != 0) return fail(ERROR_ACCESS_DENIED);
  if (files().onDirectoryCreated) files().onDirectoryCreated(pathName);
  return TRUE;
}

extern "C" BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (auto error = shim::fault("MoveFileExW")) return fail(*error);
  if (!existingFileName) return fail(ERROR_INVALID_PARAMETER);
  // Only written down now; the system carries it out when it starts next.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    files().pendingRenames.push_back({existingFileName, newFileName ? newFileName : L""});
    return TRUE;
  }
  if (!newFileName) return fail(ERROR_INVALID_PARAMETER);
  std::optional<std::string> from = mapPath(existingFileName);
  std::optional<std::string> to = mapPath(newFileName);
  if (!from || !to) return fail(ERROR_PATH_NOT_FOUND);
  Entry source = entryAt(*from);
  if (!source.found) return fail(missingError(*from));
  auto hold = files().holds.find(*from);
  if (hold != files().holds.end() && hold->second == testctl::FileHold::NoShareDelete)
    return fail(ERROR_SHARING_VIOLATION);
  if (files().foldersInUse.count(*from)) return fail(ERROR_SHARING_VIOLATION);
  // A move across volumes would be a copy, which only MOVEFILE_COPY_ALLOWED permits
  // and which the stand-in does not make.
  if (driveOf(existingFileName) != driveOf(newFileName)) return fail(ERROR_NOT_SAME_DEVICE);
  struct stat parent;
  if (stat(fs::path(*to).parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
    return fail(ERROR_PATH_NOT_FOUND);
  Entry target = entryAt(*to);
  if (target.found) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
    if (target.folder || source.folder) return fail(ERROR_ACCESS_DENIED);
    if (!target.link && !(target.info.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
    if (files().holds.count(*to)) return fail(ERROR_ACCESS_DENIED);
  }
  if (rename(from->c_str(), to->c_str()) != 0) return fail(ERROR_ACCESS_DENIED);
  if (hold != files().holds.end()) {
    testctl::FileHold kind = hold->second;
    files().holds.erase(hold);
    files().holds[*to] = kind;
  }
  shim::forgetSecurity(*from);
  return TRUE;
}

namespace shim {

std::optional<std::string> sandboxPathOf(const std::wstring& windowsPath) { return mapPath(windowsPath); }

void resetFiles() {
  for (auto& [handle, open] : files().handles) close(open.fd);
  files() = Files();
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

void makeHardLink(const std::wstring& linkPath, const std::wstring& existingFile) {
  fs::create_hard_link(sandboxPath(existingFile), sandboxPath(linkPath));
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
void vanishAfterListing(const std::wstring& windowsPath) { files().vanishing.insert(sandboxPath(windowsPath)); }
const std::vector<PendingRename>& pendingRenames() { return files().pendingRenames; }
size_t openSearchHandles() { return files().searches.size(); }
void onDirectoryCreated(std::function<void(const std::wstring&)> hook) { files().onDirectoryCreated = std::move(hook); }

}  // namespace testctl
