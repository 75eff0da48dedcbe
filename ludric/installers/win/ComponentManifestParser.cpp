#include "ComponentManifestParser.h"

#include "ManifestFile.h"
#include "ManifestTables.h"
#include "ManifestText.h"

#include <boost/property_tree/ptree.hpp>

using boost::property_tree::ptree;

ComponentManifest CComponentManifestParser::parse(const std::wstring& path, ManifestResult& code,
                                                  std::string& errorText) {
  code = ManifestCode::ok;
  errorText.clear();
  std::optional<std::string> text = loadManifestText(path, code, errorText);
  if (!text) return ComponentManifest();
  return parseText(*text, code, errorText);
}

ComponentManifest CComponentManifestParser::parseText(const std::string& text, ManifestResult& code,
                                                      std::string& errorText) {
  return parseManifestText<ComponentManifest>(text, code, errorText, parseKeys);
}

ManifestResult CComponentManifestParser::parseKeys(const ptree& node, ComponentManifest& manifest) {
  auto type = node.get_child_optional("type");
  if (!type) return ManifestCode::typeMissing;
  if (lookupIdByText(manifestTypeNames, type->data()) != static_cast<int32_t>(ManifestType::component))
    return ManifestCode::typeInvalid;

  auto id = node.get_child_optional("id");
  if (!id) return ManifestCode::idMissing;
  std::optional<int32_t> componentId = lookupIdByText(ludricComponentNames, id->data());
  if (!componentId) return ManifestCode::idInvalid;
  manifest.componentId = *componentId;

  auto displayName = node.get_child_optional("display_name");
  if (!displayName) return ManifestCode::displayNameMissing;
  manifest.displayName = displayName->data();

  if (int result = readVersion(node, "version", false, manifest.version)) return result;

  auto architectureNode = node.get_child_optional("architecture");
  if (!architectureNode) return ManifestCode::componentArchitectureMissing;
  Architecture architecture;
  if (!parseArchitecture(architectureNode->data(), architecture)) return ManifestCode::componentArchitectureInvalid;
  manifest.architecture = static_cast<int32_t>(architecture);

  auto platformNode = node.get_child_optional("platform");
  if (!platformNode) return ManifestCode::componentPlatformMissing;
  Platform platform;
  if (!parsePlatform(platformNode->data(), platform)) return ManifestCode::componentPlatformInvalid;
  manifest.platform = static_cast<int32_t>(platform);

  if (readVersion(node, "min_os_version", true, manifest.minOsVersion))
    return ManifestCode::componentMinOsVersionInvalid;
  if (readVersion(node, "max_os_version", true, manifest.maxOsVersion))
    return ManifestCode::componentMaxOsVersionInvalid;

  // Asked of the Ludric component, the only component there is.
  switch (readVersion(node, "lib_version", false, manifest.libVersion)) {
    case ManifestCode::versionMissing: return ManifestCode::componentLibVersionMissing;
    case ManifestCode::versionInvalid: return ManifestCode::componentLibVersionInvalid;
  }
  switch (readVersion(node, "tool_version", false, manifest.toolVersion)) {
    case ManifestCode::versionMissing: return ManifestCode::componentToolVersionMissing;
    case ManifestCode::versionInvalid: return ManifestCode::componentToolVersionInvalid;
  }

  auto interfaces = node.get_child_optional("interfaces");
  if (!interfaces) return ManifestCode::ok;
  for (const auto& child : *interfaces) {
    InterfaceInfo info;
    if (ManifestResult result = parseInterfaceInfo(child.second, info)) return result;
    manifest.interfaces.push_back(info);
  }
  return ManifestCode::ok;
}

ManifestResult CComponentManifestParser::parseInterfaceInfo(const ptree& node, InterfaceInfo& out) {
  auto id = node.get_child_optional("id");
  if (!id) return ManifestCode::interfaceIdMissing;
  std::optional<int32_t> apiId = lookupIdByText(ludricApiNames, id->data());
  if (!apiId) return ManifestCode::interfaceIdInvalid;
  out.apiId = *apiId;

  switch (readVersion(node, "min_supported_version", false, out.minSupported)) {
    case ManifestCode::versionMissing: return ManifestCode::interfaceMinSupportedMissing;
    case ManifestCode::versionInvalid: return ManifestCode::interfaceMinSupportedInvalid;
  }
  switch (readVersion(node, "max_supported_version", false, out.maxSupported)) {
    case ManifestCode::versionMissing: return ManifestCode::interfaceMaxSupportedMissing;
    case ManifestCode::versionInvalid: return ManifestCode::interfaceMaxSupportedInvalid;
  }
  return ManifestCode::ok;
}
