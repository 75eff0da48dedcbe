#pragma once

// The fixed vocabulary of the manifests and the modules: identifiers, their
// texts, the manifest file names and the agents. Built when the library loads,
// only read afterwards (the folder caches excepted).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

enum class ManifestType : int32_t { component = 0, module = 1 };
enum class ConsumerId : int32_t { vpn = 0, vesk = 1, brackel = 2, ossel = 3 };
enum class LudricComponentId : int32_t { ludric = 0 };
enum class LudricApiId : int32_t { vpn = 0, brackel = 1, wendry = 2, vesk = 3, ossel = 4 };
enum class Architecture : int32_t { x86 = 0, x86_64 = 1, x64 = 2, arm64 = 3 };
enum class Platform : int32_t { macos = 0, windows = 1 };
enum class ModuleId : int32_t { VPN = 0, VESK = 1, WENDRY = 2, Brackel = 3, NARVO = 4 };

using IdTextTable = std::map<int32_t, std::string>;

extern const IdTextTable manifestTypeNames;
extern const IdTextTable consumerNames;
extern const IdTextTable ludricComponentNames;
extern const IdTextTable ludricApiNames;
extern const IdTextTable architectureNames;
extern const IdTextTable platformNames;
extern const std::map<int32_t, std::wstring> dependencyManifestFileNames;
// A list, not a map: every row carries the one component id.
extern const std::vector<std::pair<int32_t, std::wstring>> componentManifestFileNames;
extern std::wstring dependencyFolder;
extern std::wstring componentFolder;
extern const std::map<int32_t, std::set<int32_t>> consumerModules;
extern std::wstring programFilesFolder;
extern const std::map<int32_t, std::wstring> agentExecutablePaths;
extern const std::map<int32_t, const char*> moduleDisplayNames;

// The id whose text has exactly the bytes of `text` (length included), if any.
std::optional<int32_t> lookupIdByText(const IdTextTable& table, const std::string& text);

// Leave the output untouched when the text names no row.
bool parseArchitecture(const std::string& text, Architecture& architecture);
bool parsePlatform(const std::string& text, Platform& platform);
