#pragma once

#include "ManifestResult.h"
#include "Version.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct RequiredInterface {
  int32_t apiId = 0;  // a LudricApiId
  Version version;
};

struct DependencyEntry {
  int32_t componentId = 0;   // a LudricComponentId
  std::string displayName;
  int32_t architecture = 0;  // an Architecture
  int32_t platform = 1;      // a Platform: windows
  Version minOsVersion;
  Version maxOsVersion;
  std::vector<RequiredInterface> requiredInterfaces;
  Version requiredVersion;
};

// A module's dependency manifest. Holds only what was read before a failure
// when the code is not 0.
struct DependencyManifest {
  int32_t consumerId = 0;  // a ConsumerId
  std::string displayName;
  Version version;
  std::vector<DependencyEntry> dependencies;
};

class CDependencyManifestParser {
 public:
  // Reads and validates the manifest file. `errorText` is empty except with
  // code 31, where it holds the exception's message.
  static DependencyManifest parse(const std::wstring& path, ManifestResult& code, std::string& errorText);

 private:
  friend struct ManifestTextProbe;  // tests and the fuzz target reach the text step directly

  static DependencyManifest parseText(const std::string& text, ManifestResult& code, std::string& errorText);
  static ManifestResult parseKeys(const boost::property_tree::ptree& node, DependencyManifest& manifest);
  static ManifestResult parseDependencyEntry(const boost::property_tree::ptree& node, DependencyEntry& entry);
  static ManifestResult parseCondition(const boost::property_tree::ptree& node, DependencyEntry& entry);
  static ManifestResult parseRequire(const boost::property_tree::ptree& node, DependencyEntry& entry);
};
