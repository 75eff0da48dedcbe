// The two compatibility actions as the installer calls them, over manifest
// files in the simulated Program Files (x86) folder.
#include "CompatTest.h"

#include "Actions.h"
#include "AllocationFailure.h"

#include <gmock/gmock.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using testing::ElementsAreArray;
using Lines = std::vector<std::string>;

// Runs the two installer actions against a simulated machine and compares the whole log, the
// result code and the number of file handles left open. Each table row carries a setup function
// that writes manifests or arms a fault; the shared runner then calls the action and frames the
// row's lines with Start and, on success, End. Further tests cover how paths are converted for the
// log, manifests held open by a writer, and failing allocations. Files, faults and folder caches
// are shared state, so the tests that loop over several runs clear the caches and open a new
// session for each run.
const std::wstring kNewManifest = L"C:\\Staging\\new_manifest.json";

// Both helpers narrow the path character by character, so they suit only ASCII names; the tests
// with other characters spell out the expected bytes themselves.
std::string component(const std::wstring& name) { return shown(kComponentFolder + name); }
std::string dependency(const std::wstring& name) { return shown(kDependencyFolder + name); }

void newManifest(const std::string& json) { testctl::writeFile(kNewManifest, json); }

// Fails in the JSON parser itself, which gives 31 plus the parser's own message, unlike the two
// texts below, which parse and then fail on a missing key.
const std::string kNotJson = "garbage";
// Parses, but lacks "dependencies" (11) or "component" (2).
const std::string kModuleWithoutDependencies =
    "{\"component\": [{\"type\": \"module\", \"id\": \"com.brenvok.halvesse.brackel\", \"display_name\": \"B\", "
    "\"version\": \"1.0\"}]}";
const std::string kNoComponent = "{}";

// Starts from a component that meets the default entry, so a row states only the field that makes
// its case differ.
std::string componentWith(std::function<void(ComponentText&)> change) {
  ComponentText text;
  change(text);
  return text.json();
}

// Builds a manifest with exactly one entry. The consumer name goes into the module id, which need
// not agree with the name of the file it is installed under.
std::string dependencyWith(const std::string& consumer, std::function<void(EntryText&)> change) {
  EntryText entry;
  change(entry);
  return dependencyJson(consumer, {entry});
}

// These two fit each other: the entry asks for vpn 1.4 on x64 Windows, the component offers vpn
// 1.0 to 1.5, and neither has OS bounds. Changing a default in either text struct shifts the
// expected result of many rows.
const std::string kGoodDependency = dependencyJson("brackel", {EntryText{}});
const std::string kGoodComponent = ComponentText{}.json();

// One row. The setup runs inside the test, while the expected lines are built together with the
// table.
struct ActionCase {
  const char* name;
  std::function<void()> setup;
  Lines afterStart;  // the End line follows when the result is 0
  UINT result;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures in
// place of the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class ActionTest : public CompatTest, public testing::WithParamInterface<ActionCase> {
 protected:
  // The property is set before the row's setup runs, so a row may arm a fault as its last word
  // before the action starts. The log is compared as a whole and in order: an extra line fails the
  // row just as a missing one does.
  void expectRun(UINT (*action)(MSIHANDLE), const char* actionName) {
    const ActionCase& c = GetParam();
    setActionData(kNewManifest);
    c.setup();
    EXPECT_EQ(action(session_), c.result);
    Lines expected{std::string("Start ") + actionName};
    expected.insert(expected.end(), c.afterStart.begin(), c.afterStart.end());
    // A failing action must not log its End line, so only a result of 0 adds it to the
    // expectation.
    if (c.result == 0) expected.push_back(std::string("End ") + actionName);
    EXPECT_THAT(lines(), ElementsAreArray(expected));
    // Holds for failing rows too: an action that gives up halfway through the manifests must still
    // have closed what it opened.
    EXPECT_EQ(testctl::openFileHandles(), 0u);
  }
};

// ERROR_INVALID_HANDLE is 6, the number the rows expect in the MsiGetPropertyW line. No manifest
// is written in those rows because the action ends before it needs one.
void unreadableProperty() { testctl::armFault("MsiGetPropertyW", 1, ERROR_INVALID_HANDLE); }
// SHGetFolderPathW returns an HRESULT, while the fault code is passed as a DWORD, hence the cast.
void noFolder() { testctl::armFault("SHGetFolderPathW", 1, static_cast<DWORD>(E_FAIL)); }

// New dependency manifest against the installed component manifests.
const ActionCase kDependencyCases[] = {
    {"property read fails", unreadableProperty, {"MsiGetPropertyW error 6", "getInstallerProperty error 1603"}, 1603},
    {"folder query fails",
     [] {
       // The new manifest is valid here, so 49 can come only from the folder query and not from
       // parsing.
       noFolder();
       newManifest(kGoodDependency);
     },
     {"Compatibility check failed with error 49"},
     1603},
    {"new manifest absent", [] {}, {"CDependencyManifestParser failed with error 1-", "Compatibility check failed with error 1"}, 1603},
    {"new manifest invalid", [] { newManifest(kModuleWithoutDependencies); },
     {"CDependencyManifestParser failed with error 11-", "Compatibility check failed with error 11"}, 1603},
    {"new manifest not JSON", [] { newManifest(kNotJson); },
     {"CDependencyManifestParser failed with error 31-<unspecified file>(1): expected value",
      "Compatibility check failed with error 31"},
     1603},
    {"installed manifest is a directory: nothing further is read",
     [] {
       // A directory under the manifest's name exists but cannot be read as a file, which gives 1.
       // An absent installed manifest, by contrast, is no error. The garbage in the second file
       // would log a 31 line if the loop went on, so its absence from the log shows that reading
       // stopped.
       newManifest(kGoodDependency);
       testctl::makeDirectory(kComponentFolder + L"pelvar.json");
       installComponent(L"pelvar64.json", kNotJson);
     },
     {"CComponentManifestParser failed with error 1- for installed manifest file " + component(L"pelvar.json"),
      "Compatibility check failed with error 1"},
     1603},
    {"installed manifest invalid",
     [] {
       newManifest(kGoodDependency);
       installComponent(L"pelvar64.json", kNoComponent);
     },
     {"CComponentManifestParser failed with error 2- for installed manifest file " + component(L"pelvar64.json"),
      "Compatibility check failed with error 2"},
     1603},
    {"version query fails: the manifest is skipped and the check goes on",
     [] {
       // Only a component with OS bounds needs the OS version. The armed failure has code 5, shown
       // in the first line; the bounded manifest is then skipped as irrelevant, and the second
       // one, without bounds, is checked and passes, so the result is 0.
       newManifest(kGoodDependency);
       testctl::armFault("GetVersionExW", 1, ERROR_ACCESS_DENIED);
       installComponent(L"pelvar.json", componentWith([](ComponentText& c) { c.minOs = "10.0"; }));
       installComponent(L"pelvar64.json", kGoodComponent);
     },
     {"::GetVersionEx failed (5)", "Failed to determine OS version",
      "Skipping irrelevant installed manifest file " + component(L"pelvar.json")},
     0},
    {"rule fails: the check stops",
     [] {
       // The component offers vpn 1.0 to 1.3 and the entry asks for 1.4, which is above the
       // maximum: 48. The garbage behind it would add a 31 line if the check did not stop at the
       // first rule failure.
       newManifest(kGoodDependency);
       installComponent(L"pelvar.json", componentWith([](ComponentText& c) { c.interfaces = {{"vpn", "1.0", "1.3"}}; }));
       installComponent(L"pelvar64.json", kNotJson);
     },
     {"Compatiliby check failed for component from installed manifest file " + component(L"pelvar.json") +
          " with error 48",
      "Compatibility check failed with error 48"},
     1603},
    {"all pass",
     [] {
       // Two of the installed file names are present and both satisfy the entry; passing manifests
       // leave no line of their own.
       newManifest(kGoodDependency);
       installComponent(L"pelvar.json", kGoodComponent);
       installComponent(L"pelvar64-kext.json", kGoodComponent);
     },
     {},
     0},
    {"nothing installed", [] { newManifest(kGoodDependency); }, {}, 0},
    {"nothing installed, new manifest still validated", [] { newManifest(kNotJson); },
     {"CDependencyManifestParser failed with error 31-<unspecified file>(1): expected value",
      "Compatibility check failed with error 31"},
     1603},
    {"a macOS component is skipped whatever it offers",
     [] {
       // The component lacks vpn, yet no 47 follows, because the platform is tested before the
       // rule. The line also differs from the one logged for a component that no entry selects.
       newManifest(kGoodDependency);
       installComponent(L"pelvar.json", componentWith([](ComponentText& c) {
                          c.platform = "macos";
                          c.interfaces = {{"ossel", "1.0", "1.0"}};
                        }));
     },
     {"Skipping irrelevant installed manifest file " + component(L"pelvar.json")},
     0},
    {"a component outside its OS bounds is skipped",
     [] {
       // The maximum of 6.3 lies below the simulated OS version, so the missing interfaces are not
       // held against the component.
       newManifest(kGoodDependency);
       installComponent(L"pelvar.json", componentWith([](ComponentText& c) {
                          c.maxOs = "6.3";
                          c.interfaces = {};
                        }));
     },
     {"Skipping irrelevant installed manifest file " + component(L"pelvar.json")},
     0},
    {"no entry selects the component",
     [] {
       // An arm64 component passes the platform and OS filter but is selected by no x64 entry. In
       // this direction that is logged and passed over, and the next manifest is still checked.
       newManifest(kGoodDependency);
       installComponent(L"pelvar-arm64.json", componentWith([](ComponentText& c) { c.architecture = "arm64"; }));
       installComponent(L"pelvar64.json", kGoodComponent);
     },
     {"Skipping component (" + component(L"pelvar-arm64.json") + ") irrelevant to dependency"},
     0},
};

// A class of its own gives this table its own suite, so its rows run with this action only; the
// component table has a sibling class.
class DependencyAction : public ActionTest {};

TEST_P(DependencyAction, LinesAndResult) {
  expectRun(CA_CheckNewDependencyAgainstInstalledLudric, "CA_CheckNewDependencyAgainstInstalledLudric");
}

INSTANTIATE_TEST_SUITE_P(Rows, DependencyAction, testing::ValuesIn(kDependencyCases));

// Asks for the given vpn version and nothing else. It fails only against a component whose range
// excludes that version: with the default 1.0 to 1.5, both 1.6 and 0.9 give 48.
std::string failingDependency(const std::string& consumer, const std::string& vpnVersion) {
  return dependencyWith(consumer, [&](EntryText& e) { e.interfaces = {{"vpn", vpnVersion}}; });
}

// New component manifest against the installed dependency manifests.
const ActionCase kComponentCases[] = {
    {"property read fails", unreadableProperty, {"MsiGetPropertyW error 6", "getInstallerProperty error 1603"}, 1603},
    {"folder query fails",
     [] {
       // The closing line of this action also carries the number of incompatible modules, which is
       // 0 when it fails before any rule was applied.
       noFolder();
       newManifest(kGoodComponent);
     },
     {"Compatibility check failed with error 49 (0 incompatible modules)"},
     1603},
    {"new manifest absent", [] {},
     {"CComponentManifestParser failed with error 1-", "Compatibility check failed with error 1 (0 incompatible modules)"},
     1603},
    {"new manifest invalid", [] { newManifest(kNoComponent); },
     {"CComponentManifestParser failed with error 2-", "Compatibility check failed with error 2 (0 incompatible modules)"},
     1603},
    {"new manifest not JSON", [] { newManifest(kNotJson); },
     {"CComponentManifestParser failed with error 31-<unspecified file>(1): expected value",
      "Compatibility check failed with error 31 (0 incompatible modules)"},
     1603},
    {"installed manifest is a directory: nothing further is read",
     [] {
       // The vesk manifest would fail the rule with 48 if it were read. The count of 0 shows that
       // an unreadable manifest ends the loop at once.
       newManifest(kGoodComponent);
       testctl::makeDirectory(kDependencyFolder + L"vpn_manifest.json");
       installDependency(L"vesk_manifest.json", failingDependency("vesk", "1.6"));
     },
     {"CDependencyManifestParser failed with error 1- for installed manifest file " + dependency(L"vpn_manifest.json"),
      "Compatibility check failed with error 1 (0 incompatible modules)"},
     1603},
    {"48, pass, 47: every manifest is read",
     [] {
       // Unlike the other action, this one goes on after a rule failure. vpn 1.6 is above 1.5
       // (48), vesk passes, and brackel asks for an interface that is not offered (47). The
       // closing line reports the last failure, 47, and counts two modules.
       newManifest(kGoodComponent);
       installDependency(L"vpn_manifest.json", failingDependency("vpn", "1.6"));
       installDependency(L"vesk_manifest.json", dependencyJson("vesk", {EntryText{}}));
       installDependency(L"brackel_manifest.json",
                         dependencyWith("brackel", [](EntryText& e) { e.interfaces = {{"brackel", "1.0"}}; }));
     },
     {"Compatiliby check failed for dependency from installed manifest file " + dependency(L"vpn_manifest.json") +
          " with error 48",
      "Compatiliby check failed for dependency from installed manifest file " + dependency(L"brackel_manifest.json") +
          " with error 47",
      "Compatibility check failed with error 47 (2 incompatible modules)"},
     1603},
    {"a failing manifest, then an unreadable one",
     [] {
       // vpn 0.9 is below the minimum 1.0, which counts one module and lets the loop go on. The
       // garbage then ends it: 31 replaces 48 as the result, but the count of 1 is kept.
       newManifest(kGoodComponent);
       installDependency(L"vpn_manifest.json", failingDependency("vpn", "0.9"));
       installDependency(L"vesk_manifest.json", kNotJson);
     },
     {"Compatiliby check failed for dependency from installed manifest file " + dependency(L"vpn_manifest.json") +
          " with error 48",
      "CDependencyManifestParser failed with error 31-<unspecified file>(1): expected value for installed manifest "
      "file " + dependency(L"vesk_manifest.json"),
      "Compatibility check failed with error 31 (1 incompatible modules)"},
     1603},
    {"two failing manifests naming one consumer count once",
     [] {
       newManifest(kGoodComponent);
       installDependency(L"vpn_manifest.json", failingDependency("vpn", "1.6"));
       installDependency(L"ossel_manifest.json",
                         dependencyWith("vpn", [](EntryText& e) { e.requiredVersion = "3.1"; }));
     },
     {"Compatiliby check failed for dependency from installed manifest file " + dependency(L"vpn_manifest.json") +
          " with error 48",
      "Compatiliby check failed for dependency from installed manifest file " + dependency(L"ossel_manifest.json") +
          " with error 46",
      "Compatibility check failed with error 46 (1 incompatible modules)"},
     1603},
    {"no matching entry is silent",
     [] {
       // An x86 entry does not select the x64 component. Here that leaves no line, while the
       // dependency action logs a skip for the same situation.
       newManifest(kGoodComponent);
       installDependency(L"vesk_manifest.json", dependencyWith("vesk", [](EntryText& e) { e.architecture = "x86"; }));
     },
     {},
     0},
    {"all pass",
     [] {
       newManifest(kGoodComponent);
       // Installs a manifest under each of the four consumer names. The iterator pair widens the
       // name character by character, which is enough for ASCII.
       for (const char* consumer : {"vpn", "vesk", "brackel", "ossel"}) {
         installDependency(std::wstring(consumer, consumer + std::strlen(consumer)) + L"_manifest.json",
                           dependencyJson(consumer, {EntryText{}}));
       }
     },
     {},
     0},
    {"nothing installed", [] { newManifest(kGoodComponent); }, {}, 0},
};

class ComponentAction : public ActionTest {};

TEST_P(ComponentAction, LinesAndResult) {
  expectRun(CA_CheckNewLudricAgainstInstalledDependencies, "CA_CheckNewLudricAgainstInstalledDependencies");
}

INSTANTIATE_TEST_SUITE_P(Rows, ComponentAction, testing::ValuesIn(kComponentCases));

// Uses the skip line to observe how a path is converted for the log, since that line contains the
// full path and the action still ends with 0.
class PathText : public CompatTest {
 protected:
  // One macOS component: its path appears in the skip line.
  Lines skipLines() {
    setActionData(kNewManifest);
    testctl::writeFile(kNewManifest, kGoodDependency);
    testctl::writeFile(componentFolder_ + L"pelvar.json", componentWith([](ComponentText& c) { c.platform = "macos"; }));
    EXPECT_EQ(CA_CheckNewDependencyAgainstInstalledLudric(session_), 0u);
    return lines();
  }
  std::wstring componentFolder_ = kComponentFolder;
};

// The simulated default code page has no form for U+4E2D, so the log shows a question mark. Only
// the log text is affected: the file is still found through its wide path.
TEST_F(PathText, ACharacterOutsideTheCodePageShowsAsItsDefault) {
  testctl::setShellFolder(CSIDL_PROGRAM_FILESX86, L"C:\\Programme\u4E2D");
  componentFolder_ = L"C:\\Programme\u4E2D\\Brenvok\\Brenvok Halvesse\\Install\\Component\\";
  EXPECT_EQ(skipLines().at(1),
            "Skipping irrelevant installed manifest file C:\\Programme?\\Brenvok\\Brenvok Halvesse\\Install\\Component\\"
            "pelvar.json");
}

// The same path under CP_UTF8: U+4E2D becomes the three bytes E4 B8 AD, so the path in the log is
// complete.
TEST_F(PathText, UnderUtf8TheCharacterIsKept) {
  testctl::setAnsiCodePage(CP_UTF8);
  testctl::setShellFolder(CSIDL_PROGRAM_FILESX86, L"C:\\Programme\u4E2D");
  componentFolder_ = L"C:\\Programme\u4E2D\\Brenvok\\Brenvok Halvesse\\Install\\Component\\";
  EXPECT_EQ(skipLines().at(1),
            "Skipping irrelevant installed manifest file C:\\Programme\xE4\xB8\xAD\\Brenvok\\Brenvok Halvesse\\Install\\"
            "Component\\pelvar.json");
}

TEST_F(PathText, AFailedConversionKeepsTheRestOfTheLine) {
  // The length query and the conversion itself each fail once.
  for (unsigned nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    // The reset drops the simulated files, the session and any fault left from the previous pass,
    // so the caches and the session must be renewed before the next fault is armed.
    testctl::reset();
    resetFolderCaches();
    session_ = testctl::openSession();
    testctl::armFault("WideCharToMultiByte", nth, ERROR_NO_UNICODE_TRANSLATION);
    // The placeholder takes the place of the path alone. The text before it, the End line and the
    // result of 0 stay as they are, so a conversion failure does not fail the check.
    EXPECT_THAT(skipLines(), ElementsAreArray({"Start CA_CheckNewDependencyAgainstInstalledLudric",
                                               "Skipping irrelevant installed manifest file <unconvertible path>",
                                               "End CA_CheckNewDependencyAgainstInstalledLudric"}));
  }
}

// An agent that updates a manifest holds it open for writing. One that lets
// others read it does not stop the check; one that shares nothing makes the
// manifest unreadable, installed or new.
TEST_F(CompatTest, AManifestHeldByAWriterIsReadUnlessTheWriterSharesNothing) {
  struct Case {
    const char* label;
    std::wstring held;
    // What the writer allows others to do while its handle is open, not what it does itself.
    DWORD share;
    UINT result;
    Lines afterStart;  // the End line follows when the result is 0
  };
  const std::wstring installed = kComponentFolder + L"pelvar.json";
  const Case cases[] = {
      {"installed, writer shares reading", installed, FILE_SHARE_READ, 0, {}},
      {"installed, writer shares nothing", installed, 0, 1603,
       {"CComponentManifestParser failed with error 1- for installed manifest file " + component(L"pelvar.json"),
        "Compatibility check failed with error 1"}},
      {"new, writer shares reading", kNewManifest, FILE_SHARE_READ | FILE_SHARE_DELETE, 0, {}},
      {"new, writer shares nothing", kNewManifest, 0, 1603,
       {"CDependencyManifestParser failed with error 1-", "Compatibility check failed with error 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each pass starts from an empty machine, so a file or handle of the previous case cannot
    // influence the next one.
    testctl::reset();
    resetFolderCaches();
    session_ = testctl::openSession();
    setActionData(kNewManifest);
    newManifest(kGoodDependency);
    installComponent(L"pelvar.json", kGoodComponent);
    // OPEN_EXISTING requires both manifests to be written first. The handle stays open across the
    // action, which is what makes the share mode count.
    HANDLE writer = CreateFileW(c.held.c_str(), GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    EXPECT_EQ(CA_CheckNewDependencyAgainstInstalledLudric(session_), c.result);

    Lines expected{"Start CA_CheckNewDependencyAgainstInstalledLudric"};
    expected.insert(expected.end(), c.afterStart.begin(), c.afterStart.end());
    if (c.result == 0) expected.push_back("End CA_CheckNewDependencyAgainstInstalledLudric");
    EXPECT_THAT(lines(), ElementsAreArray(expected));
    // The one open handle is the writer's own; a count of 2 would mean that the action left a
    // manifest open.
    EXPECT_EQ(testctl::openFileHandles(), 1u);
    CloseHandle(writer);
  }
}

// Every allocation of an action may fail: the action still ends with 1603
// (or 0 with its End line), closes its files, and an exception that reaches
// the boundary is logged there as the last line, without the End line.
struct SweptAction {
  const char* name;
  // Also serves as the key by which the test picks the new manifest that suits the action.
  UINT (*action)(MSIHANDLE);
};

class AllocationSweep : public CompatTest, public testing::WithParamInterface<SweptAction> {};

TEST_P(AllocationSweep, EveryFailedAllocationEndsTheActionCleanly) {
  const SweptAction& swept = GetParam();
  testctl::writeFile(L"C:\\Staging\\dependency.json", kGoodDependency);
  testctl::writeFile(L"C:\\Staging\\component.json", kGoodComponent);
  // Both actions must fail in a clean run so that the sweep also covers the failure lines. The
  // installed component stops at vpn 1.3 while the new entry asks for 1.4; for the other action,
  // 1.6 and 0.1 lie outside 1.0 to 1.5.
  installComponent(L"pelvar.json", componentWith([](ComponentText& c) { c.interfaces = {{"vpn", "1.0", "1.3"}}; }));
  installDependency(L"vpn_manifest.json", failingDependency("vpn", "1.6"));
  installDependency(L"vesk_manifest.json", dependencyJson("vesk", {EntryText{}}));
  installDependency(L"brackel_manifest.json", failingDependency("brackel", "0.1"));
  const std::wstring data = swept.action == CA_CheckNewDependencyAgainstInstalledLudric
                                ? L"C:\\Staging\\dependency.json"
                                : L"C:\\Staging\\component.json";
  const std::string boundaryLine = std::string(swept.name) + " failed with exception: std::bad_alloc";
  const std::string endLine = std::string("End ") + swept.name;

  // Arming comes directly before the action and disarming directly after it, so that neither the
  // preparation nor the assertions are counted or hit. Clearing the caches makes each run take the
  // cold path, which keeps the allocation numbers comparable between runs.
  auto run = [&](size_t nth) {
    resetFolderCaches();
    session_ = testctl::openSession();
    setActionData(data);
    failNthAllocation(nth);
    UINT result = swept.action(session_);
    size_t made = stopAllocationFailure();
    return std::make_pair(result, made);
  };

  // The first allocation is number 1, so 0 hits none. This run gives the clean result and the
  // number of allocations the loop has to cover.
  auto [cleanResult, allocations] = run(0);
  ASSERT_EQ(cleanResult, 1603u);
  // Without any allocation the loop below would not run and would prove nothing.
  ASSERT_GT(allocations, 0u);
  size_t atBoundary = 0;
  for (size_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    UINT result = run(nth).first;
    Lines seen = lines();
    // A stat that fails counts as an absent manifest, so a run may pass with its End line.
    bool ended = std::count(seen.begin(), seen.end(), endLine) == 1;
    // The End line and the result must agree: a run that logged End returns 0, and any other
    // returns 1603.
    EXPECT_EQ(result, ended ? 0u : 1603u);
    if (ended) {
      EXPECT_EQ(seen.back(), endLine);
    }
    EXPECT_EQ(testctl::openFileHandles(), 0u);
    auto boundary = std::find(seen.begin(), seen.end(), boundaryLine);
    // Not every failed allocation gets this far, because some are handled further in. Where the
    // exception does reach the boundary, its line must be the last one.
    if (boundary != seen.end()) {
      ++atBoundary;
      EXPECT_EQ(boundary + 1, seen.end()) << "the boundary line ends the action";
    }
  }
  // Guards against a sweep in which the boundary line did not appear at all and the check on its
  // position was skipped in each run.
  EXPECT_GT(atBoundary, 0u);
}

// Names the instances after the actions, so a failure shows which one was swept.
INSTANTIATE_TEST_SUITE_P(Actions, AllocationSweep,
                         testing::Values(SweptAction{"CA_CheckNewDependencyAgainstInstalledLudric",
                                                     CA_CheckNewDependencyAgainstInstalledLudric},
                                         SweptAction{"CA_CheckNewLudricAgainstInstalledDependencies",
                                                     CA_CheckNewLudricAgainstInstalledDependencies}),
                         [](const testing::TestParamInfo<SweptAction>& info) { return std::string(info.param.name); });

}  // namespace
