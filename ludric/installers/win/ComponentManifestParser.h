#pragma once

#include "ManifestResult.h"
#include "Version.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceInfo {
  int32_t apiId = 0;  // a LudricApiId
  Version minSupported;
  Version maxSupported;
};

// A Ludric component manifest. Holds only what was read before a failure when
// the code is not 0.
struct ComponentManifest {
  int32_t componentId = 0;   // a LudricComponentId
  std::string displayName;
  int32_t architecture = 0;  // an Architecture
  int32_t platform = 1;      // a Platform: windows
  Version version;
  Version minOsVersion;
  Version maxOsVersion;
  Version libVersion;
  Version toolVersion;
  std::vector<InterfaceInfo> interfaces;
};

class CComponentManifestParser {
 public:
  // Reads and validates the manifest file. `errorText` is empty except with
  // code 31, where it holds the exception's message.
  static ComponentManifest parse(const std::wstring& path, ManifestResult& code, std::string& errorText);

 private:
  friend struct ManifestTextProbe;  // tests and the fuzz target reach the text step directly

  static ComponentManifest parseText(const std::string& text, ManifestResult& code, std::string& errorText);
  static ManifestResult parseKeys(const boost::property_tree::ptree& node, ComponentManifest& manifest);
  static ManifestResult parseInterfaceInfo(const boost::property_tree::ptree& node, InterfaceInfo& out);
};
