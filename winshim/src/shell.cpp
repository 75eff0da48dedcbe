// Shell folders of the simulated machine: the Program Files folders on C:,
// which the file area maps into the sandbox. Each folder has its default
// place and the place it is in now; tests may move it, and the flags of
// SHGetFolderPathW choose which of the two is given.
#include "shim.h"

#include "testctl.h"

#include <shlobj.h>

#include <cwchar>
#include <map>
#include <mutex>

namespace {

struct Folder {
  std::wstring defaultPath;
  std::wstring currentPath;
};

std::mutex guard;

std::map<int, Folder> defaultFolders() {
  return {{CSIDL_PROGRAM_FILES, {L"C:\\Program Files", L"C:\\Program Files"}},
          {CSIDL_PROGRAM_FILESX86, {L"C:\\Program Files (x86)", L"C:\\Program Files (x86)"}}};
}

std::map<int, Folder>& folders() {
  static std::map<int, Folder> value = defaultFolders();
  return value;
}

}  // namespace

// The folders of the table, for the current user, without CSIDL_FLAG_*
// options (the folders here always exist: nothing is made or verified).
extern "C" HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  // An armed error is the HRESULT the call returns (E_FAIL, for example).
  if (auto error = shim::fault("SHGetFolderPathW")) return static_cast<HRESULT>(*error);
  shim::requireReserved("SHGetFolderPathW", "hwnd", reinterpret_cast<uintptr_t>(owner));
  if (token) shim::unmodelled("SHGetFolderPathW", "hToken", reinterpret_cast<uintptr_t>(token));
  if (flags != SHGFP_TYPE_CURRENT && flags != SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  shim::requireOnly("SHGetFolderPathW", "csidl", static_cast<unsigned>(folder) & CSIDL_FLAG_MASK, 0);
  std::lock_guard<std::mutex> hold(guard);
  auto it = folders().find(folder);
  // The documented folders end at CSIDL_COMPUTERSNEARME (0x3d): a number past
  // them is no folder; one of them that the table lacks is not modelled.
  if (it == folders().end() && folder > 0x3d) return E_INVALIDARG;
  if (it == folders().end()) shim::unmodelled("SHGetFolderPathW", "csidl", static_cast<unsigned>(folder));
  if (!path) shim::unmodelled("SHGetFolderPathW", "pszPath", 0);
  const std::wstring& chosen = flags == SHGFP_TYPE_DEFAULT ? it->second.defaultPath : it->second.currentPath;
  if (chosen.size() >= MAX_PATH) return E_INVALIDARG;
  std::wcscpy(path, chosen.c_str());
  return S_OK;
}

namespace shim {

void resetShell() {
  std::lock_guard<std::mutex> hold(guard);
  folders() = defaultFolders();
}

}  // namespace shim

namespace testctl {

void setShellFolder(int csidl, const std::wstring& path) {
  std::lock_guard<std::mutex> hold(guard);
  folders()[csidl] = Folder{path, path};
}

void moveShellFolder(int csidl, const std::wstring& path) {
  std::lock_guard<std::mutex> hold(guard);
  folders()[csidl].currentPath = path;
}

}  // namespace testctl
