#include <windows.h>
#include <shlobj.h>

#include "InstalledManifests.h"

#include "ManifestTables.h"

#include <sys/types.h>
#include <sys/stat.h>

namespace {

bool fillFolder(std::wstring& cache, const wchar_t* suffix) {
  if (!cache.empty()) return true;
  WCHAR buffer[MAX_PATH] = {};
  // The same folder on every processor: the product installs its manifests there.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, buffer))) return false;
  // The text ends at the first NUL; a buffer filled to its end still ends there.
  buffer[MAX_PATH - 1] = L'\0';
  std::wstring folder(buffer);
  folder += suffix;
  cache = std::move(folder);
  return true;
}

// Files and directories both count; any failure means the manifest is absent.
bool isPresent(const std::wstring& path) {
  struct _stat status;
  return _wstat(path.c_str(), &status) == 0;
}

}  // namespace

bool getDependencyFolder() { return fillFolder(dependencyFolder, L"\\Brenvok\\Brenvok Halvesse\\Install\\Dependency\\"); }

bool getComponentFolder() { return fillFolder(componentFolder, L"\\Brenvok\\Brenvok Halvesse\\Install\\Component\\"); }

bool getInstalledDependencyManifests(std::vector<std::wstring>& paths) {
  paths.clear();
  if (!getDependencyFolder()) return false;
  for (const auto& [consumer, name] : dependencyManifestFileNames) {
    std::wstring path = dependencyFolder + name;
    if (isPresent(path)) paths.push_back(std::move(path));
  }
  return true;
}

bool getInstalledComponentManifests(std::vector<std::wstring>& paths) {
  paths.clear();
  if (!getComponentFolder()) return false;
  for (const auto& [component, name] : componentManifestFileNames) {
    std::wstring path = componentFolder + name;
    if (isPresent(path)) paths.push_back(std::move(path));
  }
  return true;
}

bool getInstalledConsumers(std::set<int32_t>& consumers) {
  consumers.clear();
  if (!getDependencyFolder()) return false;
  for (const auto& [consumer, name] : dependencyManifestFileNames) {
    if (isPresent(dependencyFolder + name)) consumers.insert(consumer);
  }
  return true;
}
