// Files on a simulated drive C: that lives in a sandbox folder. Read access
// only, which is all the project asks of a file; sharing between open handles
// is checked as Windows does.
#include "shim.h"

#include "testctl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

struct Files {
  std::map<HANDLE, OpenFile> handles;
  uintptr_t nextHandle = 0x4000;
  std::optional<uint64_t> failReadsAt;
  DWORD readError = 0;
  std::optional<int64_t> reportedSize;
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

// Maps "C:\a\b" (or with forward slashes, or the "\\?\" prefix) into the
// sandbox. Other drives and relative paths have no place in it.
std::optional<std::string> mapPath(const std::wstring& windowsPath) {
  std::wstring path = windowsPath;
  if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  if (path.size() < 2 || (path[0] != L'C' && path[0] != L'c') || path[1] != L':') return std::nullopt;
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
  std::string mapped = sandbox().root + "/C";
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
  HANDLE handle = reinterpret_cast<HANDLE>(files().nextHandle);
  files().nextHandle += 4;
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

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  if (auto error = shim::fault("CloseHandle")) return fail(*error);
  OpenFile* open = findHandle(object);
  if (!open) return fail(ERROR_INVALID_HANDLE);
  close(open->fd);
  files().handles.erase(object);
  return TRUE;
}

namespace shim {

void resetFiles() {
  for (auto& [handle, open] : files().handles) close(open.fd);
  files() = Files();
  std::error_code ignored;
  std::string drive = sandbox().root + "/C";
  fs::remove_all(drive, ignored);
  fs::create_directories(drive);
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

}  // namespace testctl
