// The example manifests that the README shows in full: each reader takes its
// manifest, the dependency's entry selects the component and is met, and each
// check passes with the other manifest installed, without a skipped line.
#include "CompatTest.h"

#include "Actions.h"
#include "CompatibilityChecker.h"

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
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
    stageNewManifests();
  }
  // Where a package that carries them puts them before its check runs.
  void stageNewManifests() {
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

TEST_F(ExampleManifests, EachCheckPassesWithTheOtherInstalled) {
  struct Check {
    const char* name;
    UINT (*action)(MSIHANDLE);
    std::wstring newManifest;
    std::function<void()> installOther;
  };
  const Check checks[] = {
      {"CA_CheckNewDependencyAgainstInstalledLudric", CA_CheckNewDependencyAgainstInstalledLudric, kNewDependency,
       [&] { installComponent(L"pelvar64.json", component_); }},
      {"CA_CheckNewLudricAgainstInstalledDependencies", CA_CheckNewLudricAgainstInstalledDependencies, kNewComponent,
       [&] { installDependency(L"brackel_manifest.json", dependency_); }},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    testctl::reset();
    resetFolderCaches();
    stageNewManifests();
    check.installOther();
    MSIHANDLE session = testctl::openSession();
    testctl::setProperty(session, L"CustomActionData", check.newManifest);

    EXPECT_EQ(check.action(session), 0u);

    EXPECT_THAT(testctl::infoLines(session),
                ElementsAre(std::string("Start ") + check.name, std::string("End ") + check.name));
  }
}

}  // namespace
