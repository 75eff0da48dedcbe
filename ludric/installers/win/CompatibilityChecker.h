#pragma once

#include <windows.h>
#include <msi.h>

#include "ComponentManifestParser.h"
#include "DependencyManifestParser.h"
#include "ManifestResult.h"

#include <cstdint>
#include <set>
#include <string>

// Decides whether a new manifest fits the installed manifests of the other
// kind, logging every decision to the installer session it was built for.
class CCompatibilityChecker {
 public:
  explicit CCompatibilityChecker(MSIHANDLE installHandle) : installHandle(installHandle) {}

  // The new dependency manifest against every installed, relevant Ludric
  // component manifest; stops at the first failure.
  ManifestResult checkNewDependencyAgainstInstalledLudric(const std::wstring& path);
  // The new component manifest against every installed dependency manifest.
  // Every manifest is checked; `incompatible` gets the consumer of each one
  // that fails, and the code of the last failure is returned.
  ManifestResult checkNewLudricAgainstInstalledDependencies(const std::wstring& path, std::set<int32_t>& incompatible);

  // 0 when some entry of `dep` selects `comp` and every selecting entry is
  // satisfied; 46, 47 or 48 for the first unsatisfied one; 51 when none selects it.
  static ManifestResult checkCompatibility(const DependencyManifest& dep, const ComponentManifest& comp);
  // A Windows component whose OS bounds admit the running system.
  bool isComponentRelevant(const ComponentManifest& comp);

 private:
  MSIHANDLE installHandle;
};
