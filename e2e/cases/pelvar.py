"""Cases of the driver-package actions (pelvar_customaction_<arch>.dll).

Each case installs a service of its own (named after the run) from an INF
written into its folder; the service is the fixture e2e/fixtures/fixture_service.c,
given as ${service_exe}.
"""

SERVICE = "e2e_${uid}"
INF = r"${work}\driver.inf"
SERVICE_KEY = "HKLM\\System\\CurrentControlSet\\Services\\" + SERVICE

# 300 characters without a bar; running digits show where the log line was cut.
LONG_VALUE = "".join(str(i % 10) for i in range(300))
AWKWARD_VALUE = r"C:\Pkg\{1A2B}\[x].inf"


def driver_inf(start_type):
    return "\r\n".join([
        "[Version]",
        'Signature="$$Windows NT$$"',
        "",
        "[DefaultInstall]",
        "",
        "[DefaultInstall.Services]",
        "AddService=" + SERVICE + ",,fixture_service",
        "",
        "[DefaultUninstall]",
        "",
        "[DefaultUninstall.Services]",
        "DelService=" + SERVICE,
        "",
        "[fixture_service]",
        "ServiceType=0x10",
        "StartType=" + str(start_type),
        "ErrorControl=1",
        "ServiceBinary=${service_exe}",
        "",
    ])


def write_inf(path, start_type=3):
    return {"write": path, "text": driver_inf(start_type)}


def install_service(path):
    # Put the service in place the way an installer would, apart from the action under test.
    return {"run": ["rundll32", "setupapi.dll,InstallHinfSection", "DefaultInstall", "128", path]}


def install(data):
    return [{"entry": "CA_DriverInstall", "data": data}]


def uninstall(data):
    return [{"entry": "CA_DriverUninstall", "data": data}]


# Whatever a case left of its service goes, running or not.
REMOVE_SERVICE = [{"run": ["sc", "stop", SERVICE]}, {"run": ["sc", "delete", SERVICE]}]

INSTALL_LINES = ["Start CA_DriverInstall action", "Successfully installed service " + SERVICE,
                 "End CA_DriverInstall action"]


def service_registered(start_type):
    return {"run": ["reg", "query", SERVICE_KEY, "/v", "Start"], "status": "success",
            "contains": ["0x%x" % start_type]}


SERVICE_GONE = {"run": ["reg", "query", SERVICE_KEY], "status": "failure"}

CASES = [
    {
        "name": "install",
        "setup": [write_inf(INF)],
        "actions": install(INF + "|" + SERVICE),
        "expect": INSTALL_LINES,
        "forbid": ["performDriverAction error", "is already running"],
        "checks": [service_registered(3)],
        "teardown": REMOVE_SERVICE,
    },
    {
        # InstallHinfSection gets "DefaultInstall 128 " and the path without quotes.
        "name": "install_from_folder_with_blank",
        "setup": [write_inf(r"${work}\with blank\driver.inf")],
        "actions": install(r"${work}\with blank\driver.inf|" + SERVICE),
        "expect": INSTALL_LINES,
        "forbid": ["performDriverAction error"],
        "checks": [service_registered(3)],
        "teardown": REMOVE_SERVICE,
    },
    {
        "name": "already_running",
        "setup": [write_inf(INF), install_service(INF), {"run": ["sc", "start", SERVICE]}],
        "actions": install(INF + "|" + SERVICE),
        "expect": ["Start CA_DriverInstall action", "Service " + SERVICE + " is already running",
                   "Successfully installed service " + SERVICE, "End CA_DriverInstall action"],
        "forbid": ["performDriverAction error", "StartService error"],
        "teardown": REMOVE_SERVICE,
    },
    {
        "name": "no_bar",
        "actions": install("novalue"),
        "expect": ["Start CA_DriverInstall action", {"line": "Invalid parameter novalue"}],
        "forbid": ["End CA_DriverInstall action"],
        "result": "failure",
    },
    {
        # The line is cut to 254 characters; one more would mean an unbounded copy.
        "name": "long_value_cut",
        "actions": install(LONG_VALUE),
        "expect": ["Start CA_DriverInstall action", {"line": "Invalid parameter " + LONG_VALUE[:236]}],
        "forbid": ["Invalid parameter " + LONG_VALUE[:237], "End CA_DriverInstall action"],
        "result": "failure",
    },
    {
        "name": "value_with_brackets_and_braces",
        "actions": install(AWKWARD_VALUE),
        "expect": ["Start CA_DriverInstall action", {"line": "Invalid parameter " + AWKWARD_VALUE}],
        "forbid": ["End CA_DriverInstall action"],
        "result": "failure",
    },
    {
        # No INF installs it, so the service manager does not know the name.
        "name": "unknown_service",
        "actions": install(r"${work}\absent.inf|" + SERVICE),
        "expect": ["Start CA_DriverInstall action",
                   "OpenService error 1060 (unable to open service " + SERVICE + ")",
                   "performDriverAction error 1060", "End CA_DriverInstall action"],
        "forbid": ["Successfully installed service"],
        "result": "failure",
        "checks": [SERVICE_GONE],
    },
    {
        "name": "disabled_service",
        "setup": [write_inf(INF, start_type=4)],
        "actions": install(INF + "|" + SERVICE),
        "expect": ["Start CA_DriverInstall action",
                   "StartService error 1058 (unable to start service " + SERVICE + ")",
                   "performDriverAction error 1062", "End CA_DriverInstall action"],
        "forbid": ["Successfully installed service"],
        "result": "failure",
        "checks": [service_registered(4)],
        "teardown": REMOVE_SERVICE,
    },
    {
        "name": "uninstall",
        "setup": [write_inf(INF), install_service(INF), {"run": ["reg", "query", SERVICE_KEY]}],
        "actions": uninstall(INF + "|" + SERVICE),
        "expect": ["Start CA_DriverUninstall action", "Successfully uninstalled service " + SERVICE,
                   "End CA_DriverUninstall action"],
        "forbid": ["performDriverAction error"],
        "checks": [SERVICE_GONE],
        "teardown": REMOVE_SERVICE,
    },
]
