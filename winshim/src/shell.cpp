// Shell folders of the simulated machine: the Program Files folders on C:,
// which the file area maps into the sandbox. Tests may move them.
#include "shim.h"

#include "testctl.h"

#include <shlobj.h>

#include <cwchar>
#include <map>
#include <mutex>

namespace {

std::mutex guard;

std::map<int, std::wstring> defaultFolders() {
  return {{CSIDL_PROGRAM_FILES, L"C:\\Program Files"}, {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"}};
}

std::map<int, std::wstring>& folders() {
  static std::map<int, std::wstring> value = defaultFolders();
  return value;
}

}  // namespace

extern "C" HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  (void)owner;
  (void)token;
  // An armed error is the HRESULT the call returns (E_FAIL, for example).
  if (auto error = shim::fault("SHGetFolderPathW")) return static_cast<HRESULT>(*error);
  if (!path || (flags != SHGFP_TYPE_CURRENT && flags != SHGFP_TYPE_DEFAULT)) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(guard);
  auto it = folders().find(folder);
  if (it == folders().end() || it->second.size() >= MAX_PATH) return E_INVALIDARG;
  std::wcscpy(path, it->second.c_str());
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
  folders()[csidl] = path;
}

}  // namespace testctl
