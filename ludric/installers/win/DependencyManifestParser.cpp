#include "DependencyManifestParser.h"

#include "ManifestFile.h"
#include "ManifestTables.h"
#include "ManifestText.h"

#include <boost/property_tree/ptree.hpp>

using boost::property_tree::ptree;

DependencyManifest CDependencyManifestParser::parse(const std::wstring& path, ManifestResult& code,
                                                    std::string& errorText) {
  code = ManifestCode::ok;
  errorText.clear();
  std::optional<std::string> text = loadManifestText(path, code, errorText);
  if (!text) return DependencyManifest();
  return parseText(*text, code, errorText);
}

DependencyManifest CDependencyManifestParser::parseText(const std::string& text, ManifestResult& code,
                                                        std::string& errorText) {
  return parseManifestText<DependencyManifest>(text, code, errorText, parseKeys);
}

ManifestResult CDependencyManifestParser::parseKeys(const ptree& node, DependencyManifest& manifest) {
  auto type = node.get_child_optional("type");
  if (!type) return ManifestCode::typeMissing;
  if (lookupIdByText(manifestTypeNames, type->data()) != static_cast<int32_t>(ManifestType::module))
    return ManifestCode::typeInvalid;

  auto id = node.get_child_optional("id");
  if (!id) return ManifestCode::idMissing;
  std::optional<int32_t> consumerId = lookupIdByText(consumerNames, id->data());
  if (!consumerId) return ManifestCode::idInvalid;
  manifest.consumerId = *consumerId;

  auto displayName = node.get_child_optional("display_name");
  if (!displayName) return ManifestCode::displayNameMissing;
  manifest.displayName = displayName->data();

  if (int result = readVersion(node, "version", false, manifest.version)) return result;

  auto dependencies = node.get_child_optional("dependencies");
  if (!dependencies) return ManifestCode::dependenciesMissing;
  for (const auto& child : *dependencies) {
    DependencyEntry entry;
    if (ManifestResult result = parseDependencyEntry(child.second, entry)) return result;
    manifest.dependencies.push_back(std::move(entry));
  }
  return ManifestCode::ok;
}

ManifestResult CDependencyManifestParser::parseDependencyEntry(const ptree& node, DependencyEntry& entry) {
  auto displayName = node.get_child_optional("display_name");
  if (!displayName) return ManifestCode::entryDisplayNameMissing;
  entry.displayName = displayName->data();

  auto type = node.get_child_optional("type");
  if (!type) return ManifestCode::entryTypeMissing;
  if (lookupIdByText(manifestTypeNames, type->data()) != static_cast<int32_t>(ManifestType::component))
    return ManifestCode::entryTypeInvalid;

  auto id = node.get_child_optional("id");
  if (!id) return ManifestCode::entryIdMissing;
  std::optional<int32_t> componentId = lookupIdByText(ludricComponentNames, id->data());
  if (!componentId) return ManifestCode::entryIdInvalid;
  entry.componentId = *componentId;

  auto condition = node.get_child_optional("condition");
  if (!condition) return ManifestCode::entryConditionMissing;
  if (ManifestResult result = parseCondition(*condition, entry)) return result;

  auto require = node.get_child_optional("require");
  if (!require) return ManifestCode::entryRequireMissing;
  // A "require" without any element requires nothing, like an empty element.
  if (require->empty()) return ManifestCode::requireEmpty;
  return parseRequire(require->begin()->second, entry);
}

ManifestResult CDependencyManifestParser::parseCondition(const ptree& node, DependencyEntry& entry) {
  bool architectureSeen = false;
  bool platformSeen = false;
  // Every element counts: architecture and platform keep the last value given,
  // the OS bounds are those of the last element (readVersion resets them).
  for (const auto& child : node) {
    const ptree& element = child.second;
    if (auto text = element.get_child_optional("architecture")) {
      Architecture architecture;
      if (!parseArchitecture(text->data(), architecture)) return ManifestCode::conditionArchitectureInvalid;
      entry.architecture = static_cast<int32_t>(architecture);
      architectureSeen = true;
    }
    if (auto text = element.get_child_optional("platform")) {
      Platform platform;
      if (!parsePlatform(text->data(), platform)) return ManifestCode::conditionPlatformInvalid;
      entry.platform = static_cast<int32_t>(platform);
      platformSeen = true;
    }
    if (readVersion(element, "min_os_version", true, entry.minOsVersion))
      return ManifestCode::conditionMinOsVersionInvalid;
    if (readVersion(element, "max_os_version", true, entry.maxOsVersion))
      return ManifestCode::conditionMaxOsVersionInvalid;
  }
  if (!architectureSeen) return ManifestCode::conditionArchitectureMissing;
  if (!platformSeen) return ManifestCode::conditionPlatformMissing;
  return ManifestCode::ok;
}

ManifestResult CDependencyManifestParser::parseRequire(const ptree& node, DependencyEntry& entry) {
  if (readVersion(node, "version", true, entry.requiredVersion)) return ManifestCode::requireVersionInvalid;

  auto interfaces = node.get_child_optional("interfaces");
  if (interfaces) {
    for (const auto& child : *interfaces) {
      const ptree& element = child.second;
      RequiredInterface required;
      auto id = element.get_child_optional("id");
      if (!id) return ManifestCode::requiredInterfaceIdMissing;
      std::optional<int32_t> apiId = lookupIdByText(ludricApiNames, id->data());
      if (!apiId) return ManifestCode::requiredInterfaceIdInvalid;
      required.apiId = *apiId;
      switch (readVersion(element, "version", false, required.version)) {
        case ManifestCode::versionMissing: return ManifestCode::requiredInterfaceVersionMissing;
        case ManifestCode::versionInvalid: return ManifestCode::requireVersionInvalid;
      }
      entry.requiredInterfaces.push_back(required);
    }
  }
  if (!entry.requiredVersion.valid && !interfaces) return ManifestCode::requireEmpty;
  return ManifestCode::ok;
}
