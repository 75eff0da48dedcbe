#include <windows.h>
#include <msi.h>

#include "CompatibilityChecker.h"

#include "InstalledManifests.h"
#include "LogMessage.h"
#include "ManifestTables.h"
#include "NarrowText.h"
#include "Version.h"

#include <vector>

namespace {

// A path for "%s": a log line keeps all its other text when the path cannot
// be converted to the thread's code page.
std::string pathText(const std::wstring& path) {
  std::string text = narrowText(path);
  return text.empty() ? "<unconvertible path>" : text;
}

bool selects(const DependencyEntry& entry, const ComponentManifest& comp) {
  // The OS bounds select a manifest variant; they are not tested against the running system here.
  return entry.componentId == comp.componentId && entry.architecture == comp.architecture &&
         entry.platform == comp.platform && versionEqual(entry.minOsVersion, comp.minOsVersion) &&
         versionEqual(entry.maxOsVersion, comp.maxOsVersion);
}

ManifestResult checkEntry(const DependencyEntry& entry, const ComponentManifest& comp) {
  if (entry.requiredVersion.valid && !versionEqual(entry.requiredVersion, comp.version)) {
    return ManifestCode::requiredVersionMismatch;
  }
  for (const RequiredInterface& required : entry.requiredInterfaces) {
    const InterfaceInfo* offered = nullptr;
    for (const InterfaceInfo& candidate : comp.interfaces) {
      if (candidate.apiId == required.apiId) {
        offered = &candidate;
        break;
      }
    }
    if (!offered) return ManifestCode::interfaceNotOffered;
    if (versionLess(required.version, offered->minSupported) || versionGreater(required.version, offered->maxSupported)) {
      return ManifestCode::interfaceVersionOutOfRange;
    }
  }
  return ManifestCode::ok;
}

}  // namespace

ManifestResult CCompatibilityChecker::checkCompatibility(const DependencyManifest& dep, const ComponentManifest& comp) {
  int matched = 0;
  for (const DependencyEntry& entry : dep.dependencies) {
    if (!selects(entry, comp)) continue;
    ++matched;
    ManifestResult result = checkEntry(entry, comp);
    if (result != ManifestCode::ok) return result;
  }
  return matched > 0 ? ManifestCode::ok : ManifestCode::noMatchingDependency;
}

bool CCompatibilityChecker::isComponentRelevant(const ComponentManifest& comp) {
  if (comp.platform != static_cast<int32_t>(Platform::windows)) return false;
  if (!comp.minOsVersion.valid && !comp.maxOsVersion.valid) return true;

  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (!GetVersionExW(&info)) {
    logMessage(installHandle, "::GetVersionEx failed (%d)", static_cast<int>(GetLastError()));
    logMessage(installHandle, "Failed to determine OS version");
    return false;
  }
  // Only major and minor take part: a bound of 10.0.19041 lies above every 10.0 system.
  Version current;
  current.valid = true;
  current.part[0] = static_cast<int32_t>(info.dwMajorVersion);
  current.part[1] = static_cast<int32_t>(info.dwMinorVersion);
  if (comp.maxOsVersion.valid && versionGreater(current, comp.maxOsVersion)) return false;
  if (comp.minOsVersion.valid && versionLess(current, comp.minOsVersion)) return false;
  return true;
}

ManifestResult CCompatibilityChecker::checkNewDependencyAgainstInstalledLudric(const std::wstring& path) {
  std::vector<std::wstring> installed;
  if (!getInstalledComponentManifests(installed)) return ManifestCode::manifestsNotListed;

  ManifestResult code = ManifestCode::ok;
  std::string errorText;
  DependencyManifest dep = CDependencyManifestParser::parse(path, code, errorText);
  if (code != ManifestCode::ok) {
    logMessage(installHandle, "CDependencyManifestParser failed with error %d-%s", static_cast<int>(code),
               errorText.c_str());
    return code;
  }

  for (const std::wstring& installedPath : installed) {
    ComponentManifest comp = CComponentManifestParser::parse(installedPath, code, errorText);
    if (code != ManifestCode::ok) {
      logMessage(installHandle, "CComponentManifestParser failed with error %d-%s for installed manifest file %s",
                 static_cast<int>(code), errorText.c_str(), pathText(installedPath).c_str());
      return code;
    }
    // Relevance is asked only of the Ludric component itself.
    if (comp.componentId != static_cast<int32_t>(LudricComponentId::ludric) || !isComponentRelevant(comp)) {
      logMessage(installHandle, "Skipping irrelevant installed manifest file %s", pathText(installedPath).c_str());
      continue;
    }
    ManifestResult result = checkCompatibility(dep, comp);
    if (result == ManifestCode::ok) continue;
    if (result == ManifestCode::noMatchingDependency) {
      logMessage(installHandle, "Skipping component (%s) irrelevant to dependency", pathText(installedPath).c_str());
      continue;
    }
    logMessage(installHandle, "Compatiliby check failed for component from installed manifest file %s with error %d",
               pathText(installedPath).c_str(), static_cast<int>(result));
    return result;
  }
  return ManifestCode::ok;
}

ManifestResult CCompatibilityChecker::checkNewLudricAgainstInstalledDependencies(const std::wstring& path,
                                                                                  std::set<int32_t>& incompatible) {
  incompatible.clear();
  std::vector<std::wstring> installed;
  if (!getInstalledDependencyManifests(installed)) return ManifestCode::manifestsNotListed;

  ManifestResult code = ManifestCode::ok;
  std::string errorText;
  // The new manifest is what will be installed: neither its id nor the running system is asked.
  ComponentManifest comp = CComponentManifestParser::parse(path, code, errorText);
  if (code != ManifestCode::ok) {
    logMessage(installHandle, "CComponentManifestParser failed with error %d-%s", static_cast<int>(code),
               errorText.c_str());
    return code;
  }

  ManifestResult result = ManifestCode::ok;
  for (const std::wstring& installedPath : installed) {
    DependencyManifest dep = CDependencyManifestParser::parse(installedPath, code, errorText);
    if (code != ManifestCode::ok) {
      logMessage(installHandle, "CDependencyManifestParser failed with error %d-%s for installed manifest file %s",
                 static_cast<int>(code), errorText.c_str(), pathText(installedPath).c_str());
      return code;
    }
    ManifestResult checked = checkCompatibility(dep, comp);
    if (checked == ManifestCode::ok || checked == ManifestCode::noMatchingDependency) continue;
    logMessage(installHandle, "Compatiliby check failed for dependency from installed manifest file %s with error %d",
               pathText(installedPath).c_str(), static_cast<int>(checked));
    incompatible.insert(dep.consumerId);
    result = checked;
  }
  return result;
}
