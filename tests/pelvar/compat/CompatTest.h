// Shared pieces of the compatibility tests: the installed folders, manifest
// texts built from a few fields, and a session fixture on cold caches.
#pragma once

#include "../FolderCaches.h"
#include "../PelvarTest.h"

#include <string>
#include <utility>
#include <vector>

inline const std::wstring kDependencyFolder =
    L"C:\\Program Files (x86)\\Brenvok\\Brenvok Halvesse\\Install\\Dependency\\";
inline const std::wstring kComponentFolder =
    L"C:\\Program Files (x86)\\Brenvok\\Brenvok Halvesse\\Install\\Component\\";

// Narrow form of a test path (ASCII only) as a log line shows it.
inline std::string shown(const std::wstring& path) { return std::string(path.begin(), path.end()); }

inline std::string optionalKey(const std::string& key, const std::string& value) {
  return value.empty() ? "" : "\"" + key + "\": \"" + value + "\", ";
}

struct ComponentText {
  std::string architecture = "x64";
  std::string platform = "windows";
  std::string version = "3.1.0.7";
  std::string minOs;  // empty: the key is absent
  std::string maxOs;
  // (api short name, min supported, max supported)
  std::vector<std::vector<std::string>> interfaces = {{"vpn", "1.0", "1.5"}, {"wendry", "2.0.1", "2.3.9"}};

  std::string json() const {
    std::string list;
    for (const auto& i : interfaces) {
      if (!list.empty()) list += ", ";
      list += "{\"id\": \"com.brenvok.halvesse.ludric.api." + i[0] + "\", \"min_supported_version\": \"" + i[1] +
              "\", \"max_supported_version\": \"" + i[2] + "\"}";
    }
    return "{\"component\": [{\"type\": \"component\", \"id\": \"com.brenvok.halvesse.ludric\", "
           "\"display_name\": \"Ludric\", \"version\": \"" + version + "\", \"architecture\": \"" + architecture +
           "\", \"platform\": \"" + platform + "\", " + optionalKey("min_os_version", minOs) +
           optionalKey("max_os_version", maxOs) +
           "\"lib_version\": \"2.4\", \"tool_version\": \"1.9.3\", \"interfaces\": [" + list + "]}]}";
  }
};

struct EntryText {
  std::string architecture = "x64";
  std::string platform = "windows";
  std::string minOs;
  std::string maxOs;
  std::string requiredVersion;
  // (api short name, version)
  std::vector<std::pair<std::string, std::string>> interfaces = {{"vpn", "1.4"}};

  std::string json() const {
    std::string list;
    for (const auto& [api, version] : interfaces) {
      if (!list.empty()) list += ", ";
      list += "{\"id\": \"com.brenvok.halvesse.ludric.api." + api + "\", \"version\": \"" + version + "\"}";
    }
    std::string require = requiredVersion.empty() ? "" : "\"version\": \"" + requiredVersion + "\", ";
    return "{\"display_name\": \"Ludric\", \"type\": \"component\", \"id\": \"com.brenvok.halvesse.ludric\", "
           "\"condition\": [{" + optionalKey("min_os_version", minOs) + optionalKey("max_os_version", maxOs) +
           "\"architecture\": \"" + architecture + "\", \"platform\": \"" + platform + "\"}], \"require\": [{" +
           require + "\"interfaces\": [" + list + "]}]}";
  }
};

// A dependency manifest of `consumer` ("vpn", "vesk", "brackel", "ossel").
inline std::string dependencyJson(const std::string& consumer, const std::vector<EntryText>& entries) {
  std::string list;
  for (const auto& e : entries) {
    if (!list.empty()) list += ", ";
    list += e.json();
  }
  return "{\"component\": [{\"type\": \"module\", \"id\": \"com.brenvok.halvesse." + consumer +
         "\", \"display_name\": \"Module\", \"version\": \"5.2.1\", \"dependencies\": [" + list + "]}]}";
}

inline void installComponent(const std::wstring& name, const std::string& json) {
  testctl::writeFile(kComponentFolder + name, json);
}
inline void installDependency(const std::wstring& name, const std::string& json) {
  testctl::writeFile(kDependencyFolder + name, json);
}

class CompatTest : public PelvarTest {
 protected:
  // The caches outlive a machine reset; each test starts as a freshly loaded library.
  void SetUp() override { resetFolderCaches(); }
  void TearDown() override { resetFolderCaches(); }
};
