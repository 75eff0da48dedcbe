#include "ManifestTables.h"

// Defined in load order: the library builds them in this order and destroys
// them in reverse when it unloads.

const IdTextTable manifestTypeNames = {
    {0, "component"},
    {1, "module"},
};

const IdTextTable consumerNames = {
    {0, "com.brenvok.halvesse.vpn"},
    {1, "com.brenvok.halvesse.vesk"},
    {2, "com.brenvok.halvesse.brackel"},
    {3, "com.brenvok.halvesse.ossel"},
};

const IdTextTable ludricComponentNames = {
    {0, "com.brenvok.halvesse.ludric"},
};

const IdTextTable ludricApiNames = {
    {0, "com.brenvok.halvesse.ludric.api.vpn"},
    {1, "com.brenvok.halvesse.ludric.api.brackel"},
    {2, "com.brenvok.halvesse.ludric.api.wendry"},
    {3, "com.brenvok.halvesse.ludric.api.vesk"},
    {4, "com.brenvok.halvesse.ludric.api.ossel"},
};

const IdTextTable architectureNames = {
    {0, "x86"},
    {1, "x86_64"},
    {2, "x64"},
    {3, "arm64"},
};

const IdTextTable platformNames = {
    {0, "macos"},
    {1, "windows"},
};

const std::map<int32_t, std::wstring> dependencyManifestFileNames = {
    {0, L"vpn_manifest.json"},
    {1, L"vesk_manifest.json"},
    {2, L"brackel_manifest.json"},
    {3, L"ossel_manifest.json"},
};

const std::vector<std::pair<int32_t, std::wstring>> componentManifestFileNames = {
    {0, L"pelvar.json"},        {0, L"pelvar64.json"},          {0, L"pelvar-arm64.json"},
    {0, L"pelvar64-kext.json"}, {0, L"pelvar-arm64-kext.json"},
};

std::wstring dependencyFolder;
std::wstring componentFolder;

const std::map<int32_t, std::set<int32_t>> consumerModules = {
    {0, {0}},
    {1, {1}},
    {2, {2, 3}},
    {3, {4}},
};

std::wstring programFilesFolder;

const std::map<int32_t, std::wstring> agentExecutablePaths = {
    {0, L"\\Brenvok\\Brenvok Halvesse\\corvald.exe"},
    {1, L"\\Brenvok\\Brenvok Halvesse\\VESK\\veskagent.exe"},
    {2, L"\\Brenvok\\Brenvok Halvesse\\tvx_wendryagent.exe"},
    {3, L"\\Brenvok\\Brenvok Halvesse\\brackelagent.exe"},
    {4, L"\\Brenvok\\Brenvok Halvesse\\OSSEL\\tvx_ossel_agent.exe"},
};

const std::map<int32_t, const char*> moduleDisplayNames = {
    {0, "VPN"}, {1, "VESK"}, {2, "WENDRY"}, {3, "Brackel"}, {4, "NARVO"},
};

std::optional<int32_t> lookupIdByText(const IdTextTable& table, const std::string& text) {
  // Whole-string comparison: a text with an embedded NUL must not match its prefix.
  for (const auto& [id, name] : table) {
    if (name == text) return id;
  }
  return std::nullopt;
}

bool parseArchitecture(const std::string& text, Architecture& architecture) {
  std::optional<int32_t> id = lookupIdByText(architectureNames, text);
  if (!id) return false;
  architecture = static_cast<Architecture>(*id);
  return true;
}

bool parsePlatform(const std::string& text, Platform& platform) {
  std::optional<int32_t> id = lookupIdByText(platformNames, text);
  if (!id) return false;
  platform = static_cast<Platform>(*id);
  return true;
}
