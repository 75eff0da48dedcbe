// Module loading: a fixed set of system DLLs that can be loaded as data
// files, the modelled qwave.dll that can be loaded as code, the always-loaded
// kernel32, and export lookup in kernel32 and qwave.
#include "shim.h"

#include "testctl.h"

#include <cwctype>
#include <map>
#include <mutex>

namespace {

struct LoadedModule {
  std::wstring name;
  unsigned references = 0;
  bool dataFile = false;
};

struct Modules {
  std::map<HMODULE, LoadedModule> loaded;
  uintptr_t next = 0x10000;
};

std::mutex guard;
Modules modules;

// Stands for kernel32's image; it is never loaded or freed by the code.
char kernel32Image;

std::wstring lower(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text; *p; ++p) out += static_cast<wchar_t>(std::towlower(*p));
  return out;
}

bool loadable(const std::wstring& name) {
  return name == L"wininet.dll" || name == L"winhttp.dll" || name == L"qwave.dll";
}

// Loads as code or as a data file; the other load options (search folders,
// image resources, signatures ...) are not modelled.
HMODULE load(LPCWSTR fileName, DWORD flags) {
  shim::requireOnly("LoadLibraryExW", "dwFlags", flags, LOAD_LIBRARY_AS_DATAFILE);
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring name = lower(fileName);
  if (!loadable(name)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool dataFile = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
  std::lock_guard<std::mutex> hold(guard);
  // A module loaded as code is mapped once and counted; each data-file load
  // maps the file anew and gives its own handle.
  if (!dataFile) {
    for (auto& [handle, loaded] : modules.loaded) {
      if (!loaded.dataFile && loaded.name == name) {
        ++loaded.references;
        return handle;
      }
    }
  }
  HMODULE module = reinterpret_cast<HMODULE>(modules.next);
  modules.next += 0x10000;
  modules.loaded[module] = LoadedModule{name, 1, dataFile};
  return module;
}

bool isDataFile(HMODULE module) {
  std::lock_guard<std::mutex> hold(guard);
  auto it = modules.loaded.find(module);
  return it != modules.loaded.end() && it->second.dataFile;
}

}  // namespace

extern "C" HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  if (auto error = shim::fault("LoadLibraryExW")) {
    SetLastError(*error);
    return nullptr;
  }
  shim::requireReserved("LoadLibraryExW", "hFile", reinterpret_cast<uintptr_t>(file));
  return load(fileName, flags);
}

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
  if (auto error = shim::fault("LoadLibraryW")) {
    SetLastError(*error);
    return nullptr;
  }
  return load(fileName, 0);
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  if (shim::moduleName(module) == L"qwave.dll") shim::recordQwaveFree(module);
  if (auto error = shim::fault("FreeLibrary")) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(guard);
  auto it = modules.loaded.find(module);
  if (it == modules.loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second.references == 0) modules.loaded.erase(it);
  return TRUE;
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (auto error = shim::fault("GetModuleHandleW")) {
    SetLastError(*error);
    return nullptr;
  }
  // The executable's own module is not modelled.
  if (!moduleName) shim::unmodelled("GetModuleHandleW", "lpModuleName", 0);
  std::wstring name = lower(moduleName);
  if (name.find(L'.') == std::wstring::npos) name += L".dll";
  if (name == L"kernel32.dll") return &kernel32Image;
  // A module loaded as code; a data-file load is no loaded module.
  std::lock_guard<std::mutex> hold(guard);
  for (const auto& [handle, loaded] : modules.loaded) {
    if (!loaded.dataFile && loaded.name == name) return handle;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (auto error = shim::fault("GetProcAddress")) {
    SetLastError(*error);
    return nullptr;
  }
  // Lookups by ordinal are not modelled.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    shim::unmodelled("GetProcAddress", "lpProcName", reinterpret_cast<uintptr_t>(procName));
  }
  // A module loaded as a data file is no loaded module: it has no code to look up.
  if (isDataFile(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  FARPROC function = nullptr;
  if (module == &kernel32Image) {
    function = shim::kernel32Export(procName);
  } else if (shim::moduleName(module) == L"qwave.dll") {
    function = shim::qwaveExport(procName);
  }
  if (!function) SetLastError(ERROR_PROC_NOT_FOUND);
  return function;
}

namespace shim {

void resetLibLoader() {
  std::lock_guard<std::mutex> hold(guard);
  modules = Modules();
}

std::wstring moduleName(HMODULE module) {
  std::lock_guard<std::mutex> hold(guard);
  auto it = modules.loaded.find(module);
  return it == modules.loaded.end() ? std::wstring() : it->second.name;
}

}  // namespace shim

namespace testctl {

unsigned loadedModules() {
  std::lock_guard<std::mutex> hold(guard);
  return static_cast<unsigned>(modules.loaded.size());
}

unsigned dataFileModules() {
  std::lock_guard<std::mutex> hold(guard);
  unsigned count = 0;
  for (const auto& [handle, loaded] : modules.loaded) count += loaded.dataFile ? 1 : 0;
  return count;
}

}  // namespace testctl
