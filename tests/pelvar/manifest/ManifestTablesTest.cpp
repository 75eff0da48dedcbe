#include "ManifestResult.h"
#include "ManifestTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using testing::ElementsAre;
using testing::Pair;

namespace {

TEST(ManifestTablesTest, RowsMatchTheirTexts) {
  EXPECT_EQ(manifestTypeNames.at(0), "component");
  EXPECT_EQ(manifestTypeNames.at(1), "module");
  EXPECT_EQ(consumerNames.size(), 4u);
  EXPECT_EQ(consumerNames.at(0), "com.brenvok.halvesse.vpn");
  EXPECT_EQ(consumerNames.at(3), "com.brenvok.halvesse.ossel");
  EXPECT_THAT(ludricComponentNames, ElementsAre(Pair(0, "com.brenvok.halvesse.ludric")));
  EXPECT_EQ(ludricApiNames.size(), 5u);
  EXPECT_EQ(ludricApiNames.at(1), "com.brenvok.halvesse.ludric.api.brackel");
  EXPECT_EQ(ludricApiNames.at(3), "com.brenvok.halvesse.ludric.api.vesk");
  EXPECT_THAT(architectureNames, ElementsAre(Pair(0, "x86"), Pair(1, "x86_64"), Pair(2, "x64"), Pair(3, "arm64")));
  EXPECT_THAT(platformNames, ElementsAre(Pair(0, "macos"), Pair(1, "windows")));
  EXPECT_EQ(dependencyManifestFileNames.at(1), L"vesk_manifest.json");
  EXPECT_EQ(dependencyManifestFileNames.at(2), L"brackel_manifest.json");
  EXPECT_EQ(agentExecutablePaths.at(0), L"\\Brenvok\\Brenvok Halvesse\\corvald.exe");
  EXPECT_EQ(agentExecutablePaths.at(4), L"\\Brenvok\\Brenvok Halvesse\\OSSEL\\tvx_ossel_agent.exe");
  EXPECT_STREQ(moduleDisplayNames.at(3), "Brackel");
  EXPECT_STREQ(moduleDisplayNames.at(4), "NARVO");
  EXPECT_TRUE(dependencyFolder.empty());
  EXPECT_TRUE(componentFolder.empty());
  EXPECT_TRUE(programFilesFolder.empty());
}

TEST(ManifestTablesTest, ComponentFileNamesKeepAllFiveRowsInOrder) {
  EXPECT_THAT(componentManifestFileNames,
              ElementsAre(Pair(0, L"pelvar.json"), Pair(0, L"pelvar64.json"), Pair(0, L"pelvar-arm64.json"),
                          Pair(0, L"pelvar64-kext.json"), Pair(0, L"pelvar-arm64-kext.json")));
}

TEST(ManifestTablesTest, ConsumerModulesHoldEveryModuleOnce) {
  std::multiset<int32_t> all;
  for (const auto& [consumer, modules] : consumerModules) all.insert(modules.begin(), modules.end());
  EXPECT_THAT(all, ElementsAre(0, 1, 2, 3, 4));
  EXPECT_THAT(consumerModules.at(static_cast<int32_t>(ConsumerId::brackel)),
              ElementsAre(static_cast<int32_t>(ModuleId::WENDRY), static_cast<int32_t>(ModuleId::Brackel)));
}

TEST(ManifestTablesTest, LookupMatchesWholeTextExactly) {
  struct Case {
    const IdTextTable* table;
    std::string text;
    std::optional<int32_t> expected;
  } cases[] = {
      {&architectureNames, "x64", 2},
      {&architectureNames, "x86_64", 1},
      {&architectureNames, "X64", std::nullopt},
      {&architectureNames, "x64 ", std::nullopt},
      {&architectureNames, " x64", std::nullopt},
      {&architectureNames, "", std::nullopt},
      {&architectureNames, std::string("x64\0", 4), std::nullopt},
      {&platformNames, "windows", 1},
      {&platformNames, "Windows", std::nullopt},
      {&consumerNames, "com.brenvok.halvesse.vesk", 1},
      {&consumerNames, "com.brenvok.halvesse.ludric", std::nullopt},
      {&ludricComponentNames, "com.brenvok.halvesse.ludric", 0},
      {&ludricApiNames, "com.brenvok.halvesse.ludric.api.wendry", 2},
      {&ludricApiNames, "com.brenvok.halvesse.ludric.api", std::nullopt},
      {&manifestTypeNames, "Component", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" (" + std::to_string(c.text.size()) + " bytes)");
    EXPECT_EQ(lookupIdByText(*c.table, c.text), c.expected);
  }
}

TEST(ManifestTablesTest, ParseLeavesOutputAloneOnFailure) {
  Architecture architecture = Architecture::arm64;
  EXPECT_FALSE(parseArchitecture("amd64", architecture));
  EXPECT_EQ(architecture, Architecture::arm64);
  EXPECT_TRUE(parseArchitecture("x86", architecture));
  EXPECT_EQ(architecture, Architecture::x86);

  Platform platform = Platform::macos;
  EXPECT_FALSE(parsePlatform("Windows", platform));
  EXPECT_EQ(platform, Platform::macos);
  EXPECT_TRUE(parsePlatform("windows", platform));
  EXPECT_EQ(platform, Platform::windows);
}

TEST(ManifestTablesTest, ResultCodesKeepTheirNumbers) {
  struct Case {
    ManifestResult code;
    ManifestResult number;
  } cases[] = {
      {ManifestCode::fileNotOpened, 1},
      {ManifestCode::componentKeyMissing, 2},
      {ManifestCode::componentNotOneElement, 3},
      {ManifestCode::typeMissing, 7},
      {ManifestCode::versionInvalid, 10},
      {ManifestCode::entryTypeMissing, 15},
      {ManifestCode::conditionPlatformMissing, 20},
      {ManifestCode::requiredInterfaceVersionMissing, 28},
      {ManifestCode::requireEmpty, 30},
      {ManifestCode::jsonError, 31},
      {ManifestCode::componentArchitectureMissing, 32},
      {ManifestCode::interfaceMaxSupportedInvalid, 45},
      {ManifestCode::requiredVersionMismatch, 46},
      {ManifestCode::manifestsNotListed, 49},
      {ManifestCode::noMatchingDependency, 51},
      {ManifestCode::componentToolVersionMissing, 52},
      {ManifestCode::componentToolVersionInvalid, 53},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.number);
}

}  // namespace
