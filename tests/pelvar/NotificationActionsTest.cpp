#include "Actions.h"
#include "FolderCaches.h"
#include "PlannedDisruptionNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testctl.h"

#include <shlobj.h>

#include <string>
#include <vector>

using testing::ElementsAreArray;

namespace {

using Lines = std::vector<std::string>;

const std::wstring kProgramFiles = L"C:\\Program Files (x86)";
const std::wstring kDependencyFolder = kProgramFiles + L"\\Brenvok\\Brenvok Halvesse\\Install\\Dependency\\";
const char kStartEvent[] = "186184DC-0A4D-44EE-A695-EAD2B2840DD4";
const char kCompletionEvent[] = "EE338B4A-4E57-46B8-9901-BD648B0E0C1D";
const wchar_t* const kAgents[] = {
    L"\\Brenvok\\Brenvok Halvesse\\corvald.exe",         L"\\Brenvok\\Brenvok Halvesse\\VESK\\veskagent.exe",
    L"\\Brenvok\\Brenvok Halvesse\\tvx_wendryagent.exe", L"\\Brenvok\\Brenvok Halvesse\\brackelagent.exe",
    L"\\Brenvok\\Brenvok Halvesse\\OSSEL\\tvx_ossel_agent.exe"};
const wchar_t* const kManifests[] = {L"vpn_manifest.json", L"vesk_manifest.json", L"brackel_manifest.json",
                                     L"ossel_manifest.json"};
const char* const kNames[] = {"VPN", "VESK", "WENDRY", "Brackel", "NARVO"};

std::string alias(int module) { return "com.brenvok.halvesse.ludric." + std::to_string(module); }
std::wstring agentPath(int module) { return kProgramFiles + kAgents[module]; }

std::wstring upperCased(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

struct Fault {
  const char* call;
  unsigned nth;
  DWORD error;
};

struct Scenario {
  const char* name;
  bool start;
  std::vector<int> consumers;         // installed manifests
  std::vector<int> executables;       // agent executables present
  std::vector<int> agents;            // namespaces with both events
  std::vector<int> agentsWithoutEvent;  // namespaces with no event inside
  std::vector<testctl::ProcessSeed> processes;
  std::vector<Fault> faults;
  Lines lines;  // between the Start line and the End or failure line
  bool succeeds;
  std::vector<std::string> signalled;
  unsigned enumerations;  // K32EnumProcesses calls: a full array is asked again, larger
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class NotifierTest : public testing::Test {
 protected:
  NotifierTest() {
    testctl::reset();
    resetFolderCaches();
    session_ = testctl::openSession();
  }

  void seed(const Scenario& s) {
    for (int consumer : s.consumers) testctl::writeFile(kDependencyFolder + kManifests[consumer], "{}");
    for (int module : s.executables) testctl::writeFile(agentPath(module), "MZ");
    for (int module : s.agents) {
      testctl::seedNamespace({alias(module), {"S-1-5-18"}, alias(module), {kStartEvent, kCompletionEvent}});
    }
    for (int module : s.agentsWithoutEvent) testctl::seedNamespace({alias(module), {"S-1-5-18"}, alias(module), {}});
    for (const auto& process : s.processes) testctl::seedProcess(process);
    for (const auto& fault : s.faults) testctl::armFault(fault.call, fault.nth, fault.error);
  }

  void expectNothingLeftOpen() {
    EXPECT_EQ(testctl::openBoundaries(), 0u);
    EXPECT_EQ(testctl::openNamespaces(), 0u);
    EXPECT_EQ(testctl::openEventHandles(), 0u);
    EXPECT_EQ(testctl::openProcessHandles(), 0u);
    EXPECT_EQ(testctl::liveLocalBlocks(), 0u);
  }

  MSIHANDLE session_ = 0;
};

class NotifierScenario : public NotifierTest, public testing::WithParamInterface<Scenario> {};

TEST_P(NotifierScenario, LinesResultEventsAndWait) {
  const Scenario& s = GetParam();
  seed(s);
  const std::string action = s.start ? "CA_NotifyUpgradeStart" : "CA_NotifyUpgradeComplete";
  UINT result = s.start ? CA_NotifyUpgradeStart(session_) : CA_NotifyUpgradeComplete(session_);

  Lines expected = {"Start " + action};
  expected.insert(expected.end(), s.lines.begin(), s.lines.end());
  expected.push_back(s.succeeds ? "End " + action
                                : std::string("Failed to notify Ludric upgrade ") + (s.start ? "start" : "completion"));
  EXPECT_THAT(testctl::infoLines(session_), ElementsAreArray(expected));
  EXPECT_EQ(result, s.succeeds ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE);
  EXPECT_THAT(testctl::signalledEvents(), ElementsAreArray(s.signalled));
  std::vector<DWORD> sleeps;
  if (s.start && s.succeeds) sleeps.push_back(1000);
  EXPECT_THAT(testctl::sleeps(), ElementsAreArray(sleeps)) << "the wait follows a successful start only";
  EXPECT_EQ(testctl::callCount("K32EnumProcesses"), s.enumerations);
  expectNothingLeftOpen();
}

std::string notified(int module, const char* phase) { return std::string("Notified ") + kNames[module] + " of " + phase; }
std::string missing(int module) {
  return std::string("Failed to notify ") + kNames[module] + " of upgrade start (incorrect/missing executable)";
}
std::string found(int module, bool running) {
  return std::string("Failed to notify ") + kNames[module] + (running ? " (found running)" : " (found not running)") +
         " of upgrade start";
}
std::string startEvent(int module) { return alias(module) + "\\" + kStartEvent; }
std::string completionEvent(int module) { return alias(module) + "\\" + kCompletionEvent; }

const Lines kNamespaceMissing = {"[CPrivateNamespaceHelper::openPrivateNamespace] ::OpenPrivateNamespaceA returned 2",
                                 "CPrivateNamespaceHelper::openPrivateNamespace failed",
                                 "CPrivateNamespaceHelper failed"};
const char kEventMissing[] = "[CPlannedDisruptionNotifier::notify] ::OpenEventA returned 2";

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 1,499 processes that are no agent, then the VPN agent.
std::vector<testctl::ProcessSeed> crowdedMachine() {
  std::vector<testctl::ProcessSeed> seeds;
  for (DWORD pid = 10000; pid < 11499; ++pid) seeds.push_back({pid, L"C:\\Windows\\System32\\svchost.exe"});
  seeds.push_back({20000, agentPath(0)});
  return seeds;
}

// A boundary step fails: the namespace cannot be opened.
Lines boundaryFails(const char* call, DWORD error) {
  return {"[CPrivateNamespaceHelper::createPrivateNamespaceBoundary] ::" + std::string(call) + " returned " +
              std::to_string(error),
          "createPrivateNamespaceBoundary failed", "CPrivateNamespaceHelper::openPrivateNamespace failed",
          "CPrivateNamespaceHelper failed"};
}

const char kSetEventFailed[] = "[CPlannedDisruptionNotifier::notify] ::SetEvent returned 6";

const std::string kShortVpnAgent = "C:\\PROGRA~2\\Brenvok\\Brenvok Halvesse\\corvald.exe";

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifierScenario,
    testing::Values(
        Scenario{"nothing_installed_start", true, {}, {}, {}, {}, {}, {},
                 {"No module to be notified of upgrade start"}, true, {}, 0},
        Scenario{"nothing_installed_completion", false, {}, {}, {}, {}, {}, {},
                 {"No module to be notified of upgrade completion"}, true, {}, 0},
        Scenario{"all_signalled_start", true, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {}, {}, {},
                 {notified(0, "upgrade start"), notified(1, "upgrade start"), notified(2, "upgrade start"),
                  notified(3, "upgrade start"), notified(4, "upgrade start")},
                 true, {startEvent(0), startEvent(1), startEvent(2), startEvent(3), startEvent(4)}, 0},
        Scenario{"all_signalled_completion", false, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {}, {}, {},
                 {notified(0, "upgrade completion"), notified(1, "upgrade completion"),
                  notified(2, "upgrade completion"), notified(3, "upgrade completion"),
                  notified(4, "upgrade completion")},
                 true,
                 {completionEvent(0), completionEvent(1), completionEvent(2), completionEvent(3), completionEvent(4)},
                 0},
        Scenario{"only_brackel", true, {2}, {2, 3}, {2, 3}, {}, {}, {},
                 {notified(2, "upgrade start"), notified(3, "upgrade start")}, true, {startEvent(2), startEvent(3)}, 0},
        Scenario{"one_executable_missing", true, {0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 3, 4}, {}, {}, {},
                 {notified(0, "upgrade start"), missing(1), notified(2, "upgrade start"), notified(3, "upgrade start"),
                  notified(4, "upgrade start")},
                 false, {startEvent(0), startEvent(2), startEvent(3), startEvent(4)}, 0},
        Scenario{"executable_missing_completion", false, {0}, {}, {0}, {}, {}, {},
                 {"Failed to notify VPN of upgrade completion (incorrect/missing executable)"}, false, {}, 0},
        Scenario{"agent_stopped", true, {2}, {2, 3}, {2}, {}, {}, {},
                 concat({{notified(2, "upgrade start")}, kNamespaceMissing, {found(3, false)}}), true,
                 {startEvent(2)}, 1},
        Scenario{"running_agent_without_event", true, {0}, {0}, {}, {0}, {{1000, agentPath(0)}}, {},
                 {kEventMissing, found(0, true)}, false, {}, 1},
        Scenario{"two_failed_modules_one_enumeration", true, {2}, {2, 3}, {}, {}, {}, {},
                 concat({kNamespaceMissing, {found(2, false)}, kNamespaceMissing, {found(3, false)}}), true, {}, 1},
        Scenario{"enumeration_fails", true, {2}, {2, 3}, {}, {}, {}, {{"K32EnumProcesses", 1, ERROR_ACCESS_DENIED}},
                 concat({kNamespaceMissing,
                         {"EnumProcesses failed [5]", "Failed to populate consumer state cache", found(2, false)},
                         kNamespaceMissing, {found(3, false)}}),
                 true, {}, 1},
        Scenario{"unreadable_image_path", true, {0}, {0}, {}, {0},
                 {{900, L"C:\\Windows\\notepad.exe", 0, ERROR_GEN_FAILURE}, {1000, agentPath(0)}}, {},
                 {kEventMissing, "QueryFullProcessImageName failed [31] for PID 900", found(0, true)}, false, {}, 1},
        Scenario{"image_path_beyond_max_path", true, {0}, {0}, {}, {0},
                 {{900, L"C:\\" + std::wstring(MAX_PATH, L'a') + L".exe"}, {1000, agentPath(0)}}, {},
                 {kEventMissing, "QueryFullProcessImageName failed [122] for PID 900", found(0, true)}, false, {}, 1},
        Scenario{"program_files_query_fails", true, {2}, {2, 3}, {2, 3}, {}, {},
                 {{"SHGetFolderPathW", 2, static_cast<DWORD>(E_FAIL)}, {"SHGetFolderPathW", 3, static_cast<DWORD>(E_FAIL)}},
                 {"SHGetFolderPath failed [-2147467259]", "Failed to initialize program files directory", missing(2),
                  "SHGetFolderPath failed [-2147467259]", "Failed to initialize program files directory", missing(3)},
                 false, {}, 0},
        Scenario{"dependency_folder_fails", true, {2}, {2, 3}, {2, 3}, {}, {},
                 {{"SHGetFolderPathW", 1, static_cast<DWORD>(E_FAIL)}}, {"Failed to retrieve installed dependencies"},
                 false, {}, 0},
        Scenario{"agent_beyond_1024_processes", true, {0}, {0}, {}, {0}, crowdedMachine(), {},
                 {kEventMissing, found(0, true)}, false, {}, 2},
        Scenario{"image_path_in_other_case", true, {0}, {0}, {}, {0}, {{1000, upperCased(agentPath(0))}}, {},
                 {kEventMissing, found(0, true)}, false, {}, 1},
        Scenario{"short_name_path", true, {0}, {0}, {}, {0},
                 {{1000, std::wstring(kShortVpnAgent.begin(), kShortVpnAgent.end())}}, {},
                 {kEventMissing, found(0, false)}, true, {}, 1},
        Scenario{"boundary_creation_fails", true, {0}, {0}, {0}, {}, {{1000, agentPath(0)}},
                 {{"CreateBoundaryDescriptorA", 1, ERROR_NOT_ENOUGH_MEMORY}},
                 concat({boundaryFails("CreateBoundaryDescriptorA", 8), {found(0, true)}}), false, {}, 1},
        Scenario{"sid_build_fails", true, {0}, {0}, {0}, {}, {{1000, agentPath(0)}},
                 {{"CreateWellKnownSid", 1, ERROR_INVALID_PARAMETER}},
                 concat({boundaryFails("CreateWellKnownSid", 87), {found(0, true)}}), false, {}, 1},
        Scenario{"sid_add_fails", true, {0}, {0}, {0}, {}, {},
                 {{"AddSIDToBoundaryDescriptor", 1, ERROR_NOT_ENOUGH_MEMORY}},
                 concat({boundaryFails("AddSIDToBoundaryDescriptor", 8), {found(0, false)}}), true, {}, 1},
        Scenario{"set_event_fails_agent_running", true, {0}, {0}, {0}, {}, {{1000, agentPath(0)}},
                 {{"SetEvent", 1, ERROR_INVALID_HANDLE}}, {kSetEventFailed, found(0, true)}, false, {}, 1},
        Scenario{"set_event_fails_agent_stopped", false, {0}, {0}, {0}, {}, {},
                 {{"SetEvent", 1, ERROR_INVALID_HANDLE}},
                 {"[CPlannedDisruptionNotifier::notify] ::SetEvent returned 6",
                  "Failed to notify VPN (found not running) of upgrade completion"},
                 true, {}, 1}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A failed close is logged and the signal still counts as sent. The shim keeps
// what it could not close, as Windows would.
struct CloseFailure {
  const char* name;
  const char* call;
  const char* line;
  size_t eventHandlesLeft;
  size_t namespacesLeft;
};

void PrintTo(const CloseFailure& c, std::ostream* os) { *os << c.name; }

class NotifierCloseFailure : public NotifierTest, public testing::WithParamInterface<CloseFailure> {};

TEST_P(NotifierCloseFailure, IsLoggedAndTheModuleCountsAsNotified) {
  const CloseFailure& c = GetParam();
  seed({"", true, {0}, {0}, {0}, {}, {}, {{c.call, 1, ERROR_INVALID_HANDLE}}, {}, true, {}, 0});
  EXPECT_EQ(CA_NotifyUpgradeStart(session_), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_THAT(testctl::infoLines(session_),
              ElementsAreArray({"Start CA_NotifyUpgradeStart", c.line, "Notified VPN of upgrade start",
                                "End CA_NotifyUpgradeStart"}));
  EXPECT_THAT(testctl::signalledEvents(), ElementsAreArray({startEvent(0)}));
  EXPECT_EQ(testctl::openEventHandles(), c.eventHandlesLeft);
  EXPECT_EQ(testctl::openNamespaces(), c.namespacesLeft);
  EXPECT_EQ(testctl::openBoundaries(), 0u);
  EXPECT_EQ(testctl::liveLocalBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotifierCloseFailure,
    testing::Values(CloseFailure{"event_handle", "CloseHandle",
                                 "[CPlannedDisruptionNotifier::notify] ::CloseHandle returned 6", 1, 0},
                    CloseFailure{"namespace", "ClosePrivateNamespace",
                                 "[CPrivateNamespaceHelper::closePrivateNamespace] ::ClosePrivateNamespace returned 6",
                                 0, 1}),
    [](const testing::TestParamInfo<CloseFailure>& info) { return std::string(info.param.name); });

TEST_F(NotifierTest, ASecondCallStartsWithAnEmptyCache) {
  seed({"", true, {0}, {0}, {}, {0}, {}, {}, {}, true, {}, 0});
  CPlannedDisruptionNotifier notifier(DisruptionKind::upgrade, session_);
  EXPECT_TRUE(notifier.notifyModules(true));
  // The agent starts between the two calls: only a fresh enumeration sees it.
  testctl::seedProcess({1000, agentPath(0)});
  EXPECT_FALSE(notifier.notifyModules(true));
  EXPECT_THAT(testctl::infoLines(session_),
              ElementsAreArray({kEventMissing, found(0, false).c_str(), kEventMissing, found(0, true).c_str()}));
  EXPECT_EQ(testctl::callCount("K32EnumProcesses"), 2u);
  expectNothingLeftOpen();
}

TEST_F(NotifierTest, AgentsAreLookedForWhereProgramFilesIsNow) {
  const std::wstring moved = L"D:\\Apps (x86)\\Brenvok\\Brenvok Halvesse";
  testctl::moveShellFolder(CSIDL_PROGRAM_FILESX86, L"D:\\Apps (x86)");
  testctl::writeFile(moved + L"\\Install\\Dependency\\vpn_manifest.json", "{}");
  testctl::writeFile(moved + L"\\corvald.exe", "MZ");
  testctl::seedNamespace({alias(0), {"S-1-5-18"}, alias(0), {kStartEvent, kCompletionEvent}});
  CPlannedDisruptionNotifier notifier(DisruptionKind::upgrade, session_);
  EXPECT_TRUE(notifier.notifyModules(true));
  EXPECT_THAT(testctl::infoLines(session_), ElementsAreArray({"Notified VPN of upgrade start"}));
  EXPECT_THAT(testctl::signalledEvents(), ElementsAreArray({alias(0) + "\\" + kStartEvent}));
  expectNothingLeftOpen();
}

TEST_F(NotifierTest, EachFolderIsAskedOnceWhileTheLibraryStaysLoaded) {
  seed({"", true, {2}, {2, 3}, {2, 3}, {}, {}, {}, {}, true, {}, 0});
  // Two modules, two actions: every presence check after the first uses the
  // folder already found.
  EXPECT_EQ(CA_NotifyUpgradeStart(session_), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(CA_NotifyUpgradeComplete(session_), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(testctl::callCount("SHGetFolderPathW"), 2u) << "the dependency folder and Program Files (x86), once each";
  EXPECT_EQ(testctl::signalledEvents().size(), 4u);
}

TEST_F(NotifierTest, ABrokenModuleTableStopsBeforeAnyoneIsNotified) {
  seed({"", true, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {}, {}, {}, {}, true, {}, 0});
  CPlannedDisruptionNotifier notifier(DisruptionKind::upgrade, session_);
  const std::map<int32_t, std::set<int32_t>> withoutNarvo = {{0, {0}}, {1, {1}}, {2, {2, 3}}, {3, {}}};
  EXPECT_FALSE(notifier.notifyModules(true, withoutNarvo));
  EXPECT_THAT(testctl::infoLines(session_),
              ElementsAreArray({"Not all consumers are mapped to dependency modules"}));
  EXPECT_THAT(testctl::signalledEvents(), testing::IsEmpty());
  EXPECT_EQ(countMappedModules(consumerModules), 5u);
}

struct EventNameCase {
  DisruptionKind kind;
  bool start;
  const char* name;
};

TEST(DisruptionEvents, NamesOfEveryKindAndPhase) {
  const EventNameCase cases[] = {
      {DisruptionKind::upgrade, true, "com.brenvok.halvesse.ludric.3\\186184DC-0A4D-44EE-A695-EAD2B2840DD4"},
      {DisruptionKind::upgrade, false, "com.brenvok.halvesse.ludric.3\\EE338B4A-4E57-46B8-9901-BD648B0E0C1D"},
      {DisruptionKind::debugFlagUpdate, true, "com.brenvok.halvesse.ludric.3\\15974690-0E14-45C6-BD68-997113826745"},
      {DisruptionKind::debugFlagUpdate, false, "com.brenvok.halvesse.ludric.3\\F9686899-DDE4-4B11-ACD5-A61A537EFD3E"},
      {DisruptionKind::kextFailover, true, ""},
      {DisruptionKind::kextFailover, false, ""},
      {DisruptionKind::kextFailoverReversal, true, ""},
      {DisruptionKind::kextFailoverReversal, false, ""},
      {static_cast<DisruptionKind>(7), true, ""},
      {static_cast<DisruptionKind>(7), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.start ? " start" : " completion"));
    std::string name = disruptionEventName(c.kind, c.start, 3);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(name.size(), *c.name ? 66u : 0u);
  }
}

TEST(DisruptionEvents, KindTexts) {
  EXPECT_EQ(disruptionKindText(DisruptionKind::upgrade), "upgrade");
  EXPECT_EQ(disruptionKindText(DisruptionKind::debugFlagUpdate), "debug flag update");
  EXPECT_EQ(disruptionKindText(DisruptionKind::kextFailover), "kext failover");
  EXPECT_EQ(disruptionKindText(DisruptionKind::kextFailoverReversal), "kext failover reversal");
  EXPECT_EQ(disruptionKindText(static_cast<DisruptionKind>(7)), "");
}

}  // namespace
