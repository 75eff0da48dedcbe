#include "ActionBoundary.h"
#include "Actions.h"

#include "PelvarTest.h"

#include <gmock/gmock.h>

#include <stdexcept>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

using Lines = std::vector<std::string>;

class DriverActionsTest : public PelvarTest {
 protected:
  UINT install(const std::wstring& data) {
    setActionData(data);
    return CA_DriverInstall(session_);
  }
  UINT uninstall(const std::wstring& data) {
    setActionData(data);
    return CA_DriverUninstall(session_);
  }
};

TEST_F(DriverActionsTest, SplitsAtTheFirstBarAndBuildsTheCommandLine) {
  struct Case {
    std::wstring data;
    std::wstring infPath;
    std::string serviceOpened;
  } cases[] = {
      {L"x.inf|drv", L"x.inf", "OpenServiceW drv"},
      {L"x.inf|b|c", L"x.inf", "OpenServiceW b|c"},
      {L"|drv", L"", "OpenServiceW drv"},
      {L"x.inf|", L"x.inf", "OpenServiceW "},
      {L"C:\\Program Files\\Pkg\\x.inf|drv", L"C:\\Program Files\\Pkg\\x.inf", "OpenServiceW drv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testctl::renderTemplate(session_, std::string(c.data.begin(), c.data.end())));
    testctl::reset();
    session_ = testctl::openSession();
    install(c.data);
    uninstall(c.data);
    EXPECT_THAT(testctl::infCommands(),
                ElementsAre(L"DefaultInstall 128 " + c.infPath, L"DefaultUninstall 128 " + c.infPath));
    EXPECT_EQ(testctl::serviceCalls().at(1), c.serviceOpened);
  }
}

TEST_F(DriverActionsTest, AValueWithoutABarIsRejectedBeforeAnyInfCall) {
  for (const std::wstring& data : {std::wstring(L""), std::wstring(L"novalue")}) {
    testctl::reset();
    session_ = testctl::openSession();
    EXPECT_EQ(install(data), 1603u);
    EXPECT_EQ(uninstall(data), 1603u);
    std::string shown(data.begin(), data.end());
    EXPECT_THAT(lines(), ElementsAre("Start CA_DriverInstall action", "Invalid parameter " + shown,
                                     "Start CA_DriverUninstall action", "Invalid parameter " + shown));
    EXPECT_THAT(testctl::infCommands(), IsEmpty());
    EXPECT_THAT(testctl::serviceCalls(), IsEmpty());
  }
}

TEST_F(DriverActionsTest, AnUnreadablePropertyStopsWithoutTheEndLine) {
  testctl::armFault("MsiGetPropertyW", 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(install(L"x.inf|drv"), 1603u);
  EXPECT_THAT(lines(), ElementsAre("Start CA_DriverInstall action", "MsiGetPropertyW error 6",
                                   "getInstallerProperty error 1603"));
  EXPECT_THAT(testctl::infCommands(), IsEmpty());
  EXPECT_THAT(testctl::serviceCalls(), IsEmpty());
}

struct InstallCase {
  const char* name;
  testctl::ServiceSeed service;
  const char* faultedCall;
  DWORD faultError;
  UINT result;
  Lines linesAfterStart;
  bool runningAfter;
  bool stopRequested;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallRoad : public DriverActionsTest, public testing::WithParamInterface<InstallCase> {};

TEST_P(InstallRoad, LinesResultAndServiceState) {
  const InstallCase& c = GetParam();
  testctl::seedService(c.service);
  if (c.faultedCall) testctl::armFault(c.faultedCall, 1, c.faultError);

  EXPECT_EQ(install(L"C:\\pkg\\x.inf|drv"), c.result);

  Lines expected{"Start CA_DriverInstall action"};
  expected.insert(expected.end(), c.linesAfterStart.begin(), c.linesAfterStart.end());
  expected.push_back("End CA_DriverInstall action");
  EXPECT_THAT(lines(), ElementsAreArray(expected));
  EXPECT_EQ(testctl::serviceRunning(L"drv"), c.runningAfter);
  const auto& calls = testctl::serviceCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ControlService drv 1"), c.stopRequested ? 1 : 0);
  EXPECT_EQ(testctl::openServiceHandles(), 0u);
  // The service handle is closed before the manager handle.
  auto service = std::find(calls.begin(), calls.end(), "CloseServiceHandle drv");
  auto manager = std::find(calls.begin(), calls.end(), "CloseServiceHandle manager");
  if (service != calls.end()) {
    EXPECT_LT(service, manager);
  }
}

const testctl::ServiceSeed kStopped{L"drv"};
const testctl::ServiceSeed kRunning{L"drv", SERVICE_DEMAND_START, true};
const testctl::ServiceSeed kDisabled{L"drv", SERVICE_DISABLED};
const testctl::ServiceSeed kDenied{L"drv", SERVICE_DEMAND_START, false, ERROR_ACCESS_DENIED};

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRoad,
    testing::Values(
        InstallCase{"started", kStopped, nullptr, 0, 0, {"Successfully installed service drv"}, false, true},
        InstallCase{"already_running",
                    kRunning,
                    nullptr,
                    0,
                    0,
                    {"Service drv is already running", "Successfully installed service drv"},
                    true,
                    false},
        InstallCase{"disabled",
                    kDisabled,
                    nullptr,
                    0,
                    1062,
                    {"StartService error 1058 (unable to start service drv)", "performDriverAction error 1062"},
                    false,
                    false},
        InstallCase{"start_denied",
                    kDenied,
                    nullptr,
                    0,
                    1062,
                    {"StartService error 5 (unable to start service drv)", "performDriverAction error 1062"},
                    false,
                    false},
        InstallCase{"stop_request_fails",
                    kStopped,
                    "ControlService",
                    ERROR_SERVICE_CANNOT_ACCEPT_CTRL,
                    0,
                    {"ControlService error 1061 (unable to stop service drv)", "Successfully installed service drv"},
                    true,
                    true},
        InstallCase{"manager_denied",
                    kStopped,
                    "OpenSCManagerW",
                    ERROR_ACCESS_DENIED,
                    5,
                    {"OpenSCManager error 5 (unable to open service drv)", "performDriverAction error 5"},
                    false,
                    false},
        InstallCase{"service_missing",
                    testctl::ServiceSeed{L"other"},
                    nullptr,
                    0,
                    1060,
                    {"OpenService error 1060 (unable to open service drv)", "performDriverAction error 1060"},
                    false,
                    false},
        // A failed opening that leaves no error must still fail the action.
        InstallCase{"manager_fails_without_error",
                    kStopped,
                    "OpenSCManagerW",
                    0,
                    1603,
                    {"OpenSCManager error 0 (unable to open service drv)", "performDriverAction error 1603"},
                    false,
                    false},
        InstallCase{"service_fails_without_error",
                    kStopped,
                    "OpenServiceW",
                    0,
                    1603,
                    {"OpenService error 0 (unable to open service drv)", "performDriverAction error 1603"},
                    false,
                    false}),
    [](const testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

TEST_F(DriverActionsTest, AnEmptyServiceNameGetsTheManagersError) {
  EXPECT_EQ(install(L"x.inf|"), 123u);
  EXPECT_THAT(lines(), ElementsAre("Start CA_DriverInstall action", "OpenService error 123 (unable to open service )",
                                   "performDriverAction error 123", "End CA_DriverInstall action"));
}

TEST_F(DriverActionsTest, UninstallNeverTouchesTheServiceManager) {
  for (const char* call : {"OpenSCManagerW", "OpenServiceW", "StartServiceW", "ControlService"}) {
    testctl::armFault(call, 1, ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(uninstall(L"x.inf|drv"), 0u);
  EXPECT_EQ(uninstall(L"x.inf|"), 0u);
  EXPECT_THAT(lines(), ElementsAre("Start CA_DriverUninstall action", "Successfully uninstalled service drv",
                                   "End CA_DriverUninstall action", "Start CA_DriverUninstall action",
                                   "Successfully uninstalled service ", "End CA_DriverUninstall action"));
  EXPECT_THAT(testctl::serviceCalls(), IsEmpty());
}

TEST_F(DriverActionsTest, AVeryLongValueIsReadWholeAndEveryLineIsCut) {
  std::wstring path = L"C:\\" + std::wstring(100000, L'p');
  EXPECT_EQ(install(path + L"|drv"), 1060u);
  ASSERT_EQ(testctl::infCommands().size(), 1u);
  EXPECT_EQ(testctl::infCommands()[0], L"DefaultInstall 128 " + path);

  std::wstring name(300, L'n');
  install(L"x.inf|" + name);
  for (const auto& line : lines()) EXPECT_LE(line.size(), 254u);
  EXPECT_EQ(lines().at(5), "OpenService error 1060 (unable to open service " + std::string(254 - 47, 'n'));
}

TEST_F(DriverActionsTest, ExceptionsEndInTheBoundary) {
  UINT result = runAction(session_, "CA_DriverInstall", []() -> UINT { throw std::runtime_error("boom"); });
  EXPECT_EQ(result, 1603u);
  EXPECT_THAT(lines(), ElementsAre("CA_DriverInstall failed with exception: boom"));
}

}  // namespace
