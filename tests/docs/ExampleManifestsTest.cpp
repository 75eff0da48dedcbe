// The example manifests that the README shows in full: each reader takes its
// manifest, the dependency's entry selects the component and is met, and each
// check passes with the other manifest installed, without a skipped line.
#include "CompatTest.h"

#include "Actions.h"
#include "CompatibilityChecker.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace {

using testing::ElementsAre;

std::string example(const std::string& name) {
  std::ifstream file(std::string(EXAMPLE_MANIFESTS) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

const std::wstring kNewComponent = L"C:\\Staging\\ludric_component.json";
const std::wstring kNewDependency = L"C:\\Staging\\module_dependency.json";

class ExampleManifests : public CompatTest {
 protected:
  void SetUp() override {
    CompatTest::SetUp();
    testctl::writeFile(kNewComponent, component_);
    testctl::writeFile(kNewDependency, dependency_);
  }

  const std::string component_ = example("ludric_component.json");
  const std::string dependency_ = example("module_dependency.json");
};

TEST_F(ExampleManifests, TheReadersTakeThemAndTheEntrySelectsTheComponent) {
  ManifestResult code = -1;
  std::string errorText = "stale";
  ComponentManifest comp = CComponentManifestParser::parse(kNewComponent, code, errorText);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(errorText, "");
  DependencyManifest dep = CDependencyManifestParser::parse(kNewDependency, code, errorText);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(errorText, "");
  // 0, not 51: an entry selects the component and its requirements are met.
  EXPECT_EQ(CCompatibilityChecker::checkCompatibility(dep, comp), 0);
}

TEST_F(ExampleManifests, TheNewDependencyPassesAgainstTheInstalledComponent) {
  installComponent(L"pelvar64.json", component_);
  setActionData(kNewDependency);

  EXPECT_EQ(CA_CheckNewDependencyAgainstInstalledLudric(session_), 0u);

  EXPECT_THAT(lines(), ElementsAre("Start CA_CheckNewDependencyAgainstInstalledLudric",
                                   "End CA_CheckNewDependencyAgainstInstalledLudric"));
}

TEST_F(ExampleManifests, TheNewComponentPassesAgainstTheInstalledDependency) {
  installDependency(L"brackel_manifest.json", dependency_);
  setActionData(kNewComponent);

  EXPECT_EQ(CA_CheckNewLudricAgainstInstalledDependencies(session_), 0u);

  EXPECT_THAT(lines(), ElementsAre("Start CA_CheckNewLudricAgainstInstalledDependencies",
                                   "End CA_CheckNewLudricAgainstInstalledDependencies"));
}

}  // namespace
