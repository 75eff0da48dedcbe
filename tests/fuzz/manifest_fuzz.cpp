// Feeds arbitrary bytes to the text step of both manifest readers. A finding
// is a crash, a sanitizer report, or a broken promise of the readers: a code
// outside the reader's set, an error text without code 31 (or 31 without
// one), a successful record that breaks its invariants, or a second read of
// the same bytes that differs.
#include "ManifestTables.h"
#include "ManifestTextProbe.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "manifest_fuzz: %s\n", what);
  std::abort();
}

bool same(const Version& a, const Version& b) { return versionEqual(a, b); }
bool validOrAbsent(const Version& v) { return v.valid || same(v, Version()); }
bool inTable(const IdTextTable& table, int32_t id) { return table.count(id) == 1; }

bool same(const ComponentManifest& a, const ComponentManifest& b) {
  if (a.componentId != b.componentId || a.displayName != b.displayName || a.architecture != b.architecture ||
      a.platform != b.platform || !same(a.version, b.version) || !same(a.minOsVersion, b.minOsVersion) ||
      !same(a.maxOsVersion, b.maxOsVersion) || !same(a.libVersion, b.libVersion) ||
      !same(a.toolVersion, b.toolVersion) || a.interfaces.size() != b.interfaces.size())
    return false;
  for (size_t i = 0; i < a.interfaces.size(); ++i) {
    const auto &x = a.interfaces[i], &y = b.interfaces[i];
    if (x.apiId != y.apiId || !same(x.minSupported, y.minSupported) || !same(x.maxSupported, y.maxSupported))
      return false;
  }
  return true;
}

bool same(const DependencyEntry& a, const DependencyEntry& b) {
  if (a.componentId != b.componentId || a.displayName != b.displayName || a.architecture != b.architecture ||
      a.platform != b.platform || !same(a.minOsVersion, b.minOsVersion) || !same(a.maxOsVersion, b.maxOsVersion) ||
      !same(a.requiredVersion, b.requiredVersion) || a.requiredInterfaces.size() != b.requiredInterfaces.size())
    return false;
  for (size_t i = 0; i < a.requiredInterfaces.size(); ++i) {
    if (a.requiredInterfaces[i].apiId != b.requiredInterfaces[i].apiId ||
        !same(a.requiredInterfaces[i].version, b.requiredInterfaces[i].version))
      return false;
  }
  return true;
}

bool same(const DependencyManifest& a, const DependencyManifest& b) {
  if (a.consumerId != b.consumerId || a.displayName != b.displayName || !same(a.version, b.version) ||
      a.dependencies.size() != b.dependencies.size())
    return false;
  for (size_t i = 0; i < a.dependencies.size(); ++i) {
    if (!same(a.dependencies[i], b.dependencies[i])) return false;
  }
  return true;
}

void checkComponent(const std::string& text) {
  static const std::set<ManifestResult> codes = {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 31, 32, 33, 34,
                                                 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 52, 53};
  ManifestResult code = -1;
  std::string errorText = "stale";
  ComponentManifest m = ManifestTextProbe::component(text, code, errorText);
  require(codes.count(code) == 1, "component: code outside the reader's set");
  require(errorText.empty() == (code != 31), "component: error text not exactly with code 31");
  if (code == 0) {
    require(inTable(ludricComponentNames, m.componentId), "component: id outside its table");
    require(inTable(architectureNames, m.architecture), "component: architecture outside its table");
    require(inTable(platformNames, m.platform), "component: platform outside its table");
    require(m.version.valid && m.libVersion.valid && m.toolVersion.valid, "component: required version not valid");
    require(validOrAbsent(m.minOsVersion) && validOrAbsent(m.maxOsVersion), "component: OS bound half read");
    for (const auto& i : m.interfaces) {
      require(inTable(ludricApiNames, i.apiId), "component: interface id outside its table");
      require(i.minSupported.valid && i.maxSupported.valid, "component: interface version not valid");
    }
  }
  ManifestResult again = -1;
  std::string againText;
  ComponentManifest second = ManifestTextProbe::component(text, again, againText);
  require(again == code && againText == errorText && same(second, m), "component: second read differs");
}

void checkDependency(const std::string& text) {
  static const std::set<ManifestResult> codes = {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31};
  ManifestResult code = -1;
  std::string errorText = "stale";
  DependencyManifest m = ManifestTextProbe::dependency(text, code, errorText);
  require(codes.count(code) == 1, "dependency: code outside the reader's set");
  require(errorText.empty() == (code != 31), "dependency: error text not exactly with code 31");
  if (code == 0) {
    require(inTable(consumerNames, m.consumerId), "dependency: consumer outside its table");
    require(m.version.valid, "dependency: version not valid");
    for (const auto& e : m.dependencies) {
      require(inTable(ludricComponentNames, e.componentId), "dependency: entry id outside its table");
      require(inTable(architectureNames, e.architecture), "dependency: architecture outside its table");
      require(inTable(platformNames, e.platform), "dependency: platform outside its table");
      require(validOrAbsent(e.minOsVersion) && validOrAbsent(e.maxOsVersion), "dependency: OS bound half read");
      require(validOrAbsent(e.requiredVersion), "dependency: required version half read");
      for (const auto& r : e.requiredInterfaces) {
        require(inTable(ludricApiNames, r.apiId), "dependency: required interface outside its table");
        require(r.version.valid, "dependency: required interface version not valid");
      }
    }
  }
  ManifestResult again = -1;
  std::string againText;
  DependencyManifest second = ManifestTextProbe::dependency(text, again, againText);
  require(again == code && againText == errorText && same(second, m), "dependency: second read differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  checkComponent(text);
  checkDependency(text);
  return 0;
}
