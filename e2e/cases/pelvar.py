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


# The compatibility actions read the manifests installed under the shell's
# Program Files (x86) folder: "C:\Program Files (x86)" in the 64-bit prefix,
# "C:\Program Files" in the 32-bit one. Both trees are cleared before and after
# every case, since the prefix is shared.
PROGRAM_FILES = {"x64": r"C:\Program Files (x86)", "x86": r"C:\Program Files"}
INSTALL_TREES = [r"C:\Program Files (x86)\Brenvok\Brenvok Halvesse\Install",
                 r"C:\Program Files\Brenvok\Brenvok Halvesse\Install"]
CLEAR_INSTALLED = [{"remove": tree} for tree in INSTALL_TREES]
NEW_MANIFEST = r"${work}\new_manifest.json"
API = "com.brenvok.halvesse.ludric.api."


def component_json(architecture="x64", min_os=None, max_os=None, interfaces=(("vpn", "1.0", "1.5"),)):
    bounds = "".join('"%s": "%s", ' % (key, value)
                     for key, value in (("min_os_version", min_os), ("max_os_version", max_os)) if value)
    offered = ", ".join('{"id": "%s%s", "min_supported_version": "%s", "max_supported_version": "%s"}'
                        % (API, api, low, high) for api, low, high in interfaces)
    return ('{"component": [{"type": "component", "id": "com.brenvok.halvesse.ludric", "display_name": "Ludric", '
            '"version": "3.1.0.7", "architecture": "%s", "platform": "windows", %s'
            '"lib_version": "2.4", "tool_version": "1.9.3", "interfaces": [%s]}]}' % (architecture, bounds, offered))


def dependency_json(consumer, architecture="x64", max_os=None, required=(("vpn", "1.4"),)):
    bounds = '"max_os_version": "%s", ' % max_os if max_os else ""
    asked = ", ".join('{"id": "%s%s", "version": "%s"}' % (API, api, version) for api, version in required)
    return ('{"component": [{"type": "module", "id": "com.brenvok.halvesse.%s", "display_name": "Module", '
            '"version": "5.2.1", "dependencies": [{"display_name": "Ludric", "type": "component", '
            '"id": "com.brenvok.halvesse.ludric", "condition": [{%s"architecture": "%s", "platform": "windows"}], '
            '"require": [{"interfaces": [%s]}]}]}]}' % (consumer, bounds, architecture, asked))


def compat_cases(arch):
    components = PROGRAM_FILES[arch] + r"\Brenvok\Brenvok Halvesse\Install\Component" + "\\"
    dependencies = PROGRAM_FILES[arch] + r"\Brenvok\Brenvok Halvesse\Install\Dependency" + "\\"

    def installed(folder, files):
        return CLEAR_INSTALLED + [{"write": folder + name, "text": text} for name, text in files]

    first = [{"entry": "CA_CheckNewDependencyAgainstInstalledLudric", "data": NEW_MANIFEST}]
    second = [{"entry": "CA_CheckNewLudricAgainstInstalledDependencies", "data": NEW_MANIFEST}]
    first_lines = ["Start CA_CheckNewDependencyAgainstInstalledLudric",
                   {"line": "End CA_CheckNewDependencyAgainstInstalledLudric"}]
    second_lines = ["Start CA_CheckNewLudricAgainstInstalledDependencies",
                    {"line": "End CA_CheckNewLudricAgainstInstalledDependencies"}]
    cases = [
        {
            "name": "compat_all_pass",
            "setup": installed(components, [("pelvar.json", component_json("x86")),
                                            ("pelvar64.json", component_json())])
                     + [{"write": dependencies + "vpn_manifest.json", "text": dependency_json("vpn")},
                        {"write": dependencies + "vesk_manifest.json", "text": dependency_json("vesk", "x86")},
                        {"write": r"${work}\new_dependency.json", "text": dependency_json("brackel")},
                        {"write": r"${work}\new_component.json", "text": component_json()}],
            "actions": [{"entry": "CA_CheckNewDependencyAgainstInstalledLudric",
                         "data": r"${work}\new_dependency.json"},
                        {"entry": "CA_CheckNewLudricAgainstInstalledDependencies",
                         "data": r"${work}\new_component.json"}],
            "expect": ["Start CA_CheckNewDependencyAgainstInstalledLudric",
                       {"line": "Skipping component (" + components + "pelvar.json) irrelevant to dependency"},
                       {"line": "End CA_CheckNewDependencyAgainstInstalledLudric"}] + second_lines,
            "forbid": ["failed with error", "Skipping irrelevant"],
        },
        {
            "name": "compat_two_failing_modules",
            "setup": installed(dependencies, [("vpn_manifest.json", dependency_json("vpn", required=[("vpn", "1.6")])),
                                              ("vesk_manifest.json", dependency_json("vesk")),
                                              ("brackel_manifest.json",
                                               dependency_json("brackel", required=[("brackel", "1.0")]))])
                     + [{"write": NEW_MANIFEST, "text": component_json()}],
            "actions": second,
            "expect": ["Start CA_CheckNewLudricAgainstInstalledDependencies",
                       {"line": "Compatiliby check failed for dependency from installed manifest file "
                                + dependencies + "vpn_manifest.json with error 48"},
                       {"line": "Compatiliby check failed for dependency from installed manifest file "
                                + dependencies + "brackel_manifest.json with error 47"},
                       {"line": "Compatibility check failed with error 47 (2 incompatible modules)"}],
            "forbid": ["End CA_CheckNewLudricAgainstInstalledDependencies", "vesk_manifest.json"],
            "result": "failure",
        },
        {
            "name": "compat_malformed_new_manifest",
            "setup": CLEAR_INSTALLED + [{"write": NEW_MANIFEST, "text": "garbage"}],
            "actions": first,
            "expect": ["Start CA_CheckNewDependencyAgainstInstalledLudric",
                       {"line": "CDependencyManifestParser failed with error 31-<unspecified file>(1): expected value"},
                       {"line": "Compatibility check failed with error 31"}],
            "forbid": ["End CA_CheckNewDependencyAgainstInstalledLudric"],
            "result": "failure",
        },
        {
            # 99.0 lies above every Wine version: the minimum skips, the maximum admits.
            "name": "compat_os_bounds",
            "setup": installed(components, [("pelvar.json", component_json(min_os="99.0")),
                                            ("pelvar64.json", component_json(max_os="99.0"))])
                     + [{"write": NEW_MANIFEST,
                         "text": dependency_json("brackel", max_os="99.0", required=[("vpn", "1.6")])}],
            "actions": first,
            "expect": ["Start CA_CheckNewDependencyAgainstInstalledLudric",
                       {"line": "Skipping irrelevant installed manifest file " + components + "pelvar.json"},
                       {"line": "Compatiliby check failed for component from installed manifest file "
                                + components + "pelvar64.json with error 48"},
                       {"line": "Compatibility check failed with error 48"}],
            "forbid": ["GetVersionEx failed", "End CA_CheckNewDependencyAgainstInstalledLudric"],
            "result": "failure",
        },
        {
            "name": "compat_nothing_installed",
            "setup": CLEAR_INSTALLED + [{"write": r"${work}\new_dependency.json", "text": dependency_json("vpn")},
                                        {"write": r"${work}\new_component.json", "text": component_json()}],
            "actions": [{"entry": "CA_CheckNewDependencyAgainstInstalledLudric",
                         "data": r"${work}\new_dependency.json"},
                        {"entry": "CA_CheckNewLudricAgainstInstalledDependencies",
                         "data": r"${work}\new_component.json"}],
            "expect": first_lines + second_lines,
            "forbid": ["failed with error", "Skipping"],
        },
    ]
    for case in cases:
        case["name"] += "_" + arch
        case["arches"] = [arch]
        case["teardown"] = CLEAR_INSTALLED
    return cases


CASES += compat_cases("x64") + compat_cases("x86")


def notify_cases(arch):
    # Only roads that stop before a private namespace is opened can run here:
    # Wine's namespace calls are stubs that end the custom-action server.
    dependencies = PROGRAM_FILES[arch] + r"\Brenvok\Brenvok Halvesse\Install\Dependency" + "\\"
    cases = [
        {
            "name": "notify_nothing_installed",
            "setup": CLEAR_INSTALLED,
            "actions": [{"entry": "CA_NotifyUpgradeStart"}, {"entry": "CA_NotifyUpgradeComplete"}],
            "expect": ["Start CA_NotifyUpgradeStart",
                       {"line": "No module to be notified of upgrade start"},
                       {"line": "End CA_NotifyUpgradeStart"},
                       "Start CA_NotifyUpgradeComplete",
                       {"line": "No module to be notified of upgrade completion"},
                       {"line": "End CA_NotifyUpgradeComplete"}],
            "forbid": ["Failed to notify"],
        },
        {
            # Brackel's consumer maps to two modules; neither agent is on disk.
            "name": "notify_brackel_without_agents",
            "setup": CLEAR_INSTALLED + [{"write": dependencies + "brackel_manifest.json", "text": "{}"}],
            "actions": [{"entry": "CA_NotifyUpgradeStart"}],
            "expect": ["Start CA_NotifyUpgradeStart",
                       {"line": "Failed to notify WENDRY of upgrade start (incorrect/missing executable)"},
                       {"line": "Failed to notify Brackel of upgrade start (incorrect/missing executable)"},
                       {"line": "Failed to notify Ludric upgrade start"}],
            "forbid": ["End CA_NotifyUpgradeStart", "No module to be notified"],
            "result": "failure",
        },
    ]
    for case in cases:
        case["name"] += "_" + arch
        case["arches"] = [arch]
        case["teardown"] = CLEAR_INSTALLED
    return cases


CASES += notify_cases("x64") + notify_cases("x86")


# The x86-ja prefix runs under code page 932, where the trail byte of "ー" is
# "[" (81 5B). There Program Files is moved to a folder of katakana and braces
# (its place is a machine setting, which a 32-bit prefix does not hold until
# it is moved), so the path of an installed manifest reaches the log through
# the narrow text of the driver library.
DOUBLE_BYTE_PROGRAM_FILES = r"C:\データー{x}"
CURRENT_VERSION = r"HKLM\Software\Microsoft\Windows\CurrentVersion"
DOUBLE_BYTE_COMPONENTS = DOUBLE_BYTE_PROGRAM_FILES + r"\Brenvok\Brenvok Halvesse\Install\Component" + "\\"
CASES.append({
    "name": "compat_double_byte_program_files",
    "arches": ("x86-ja",),
    "setup": [{"remove": DOUBLE_BYTE_PROGRAM_FILES},
              {"write": DOUBLE_BYTE_COMPONENTS + "pelvar.json", "text": component_json("x86")},
              {"write": r"${work}\new_dependency.json", "text": dependency_json("brackel")},
              {"run": ["reg", "add", CURRENT_VERSION, "/v", "ProgramFilesDir (x86)", "/t", "REG_SZ",
                       "/d", DOUBLE_BYTE_PROGRAM_FILES, "/f"]}],
    "actions": [{"entry": "CA_CheckNewDependencyAgainstInstalledLudric", "data": r"${work}\new_dependency.json"}],
    "expect": ["Start CA_CheckNewDependencyAgainstInstalledLudric",
               {"line": "Skipping component (" + DOUBLE_BYTE_COMPONENTS + "pelvar.json) irrelevant to dependency"},
               {"line": "End CA_CheckNewDependencyAgainstInstalledLudric"}],
    "forbid": ["failed with error"],
    "teardown": [{"run": ["reg", "delete", CURRENT_VERSION, "/v", "ProgramFilesDir (x86)", "/f"]},
                 {"remove": DOUBLE_BYTE_PROGRAM_FILES}],
})


# A service name outside ASCII reaches the driver actions through a public
# property on the command line (a package built by wixl holds ASCII only), and
# its "%ls" lines show it whole, braces included, in the code page of the
# prefix's log: x86-ja writes its log in 932; x86-zh makes its lines in 936
# and writes its log in 1252, which shows the Chinese characters as "?"; in
# x86 (1252) a character beyond U+FFFF, a pair of UTF-16 units, is one "?".
for arch, suffix, logged in (("x86-ja", "データ{x}", "データ{x}"), ("x86-zh", "乕{x}倉", "?{x}?"),
                             ("x86", "é\U0001F600{x}", "é?{x}")):
    CASES.append({
        "name": "uninstall_logs_wide_service_name_" + arch.replace("-", "_"),
        "arches": (arch,),
        "command_line": {"E2E_SERVICE": SERVICE + suffix},
        "actions": [{"entry": "CA_DriverUninstall", "data_template": r"${work}\absent.inf|[E2E_SERVICE]"}],
        "expect": ["Start CA_DriverUninstall action", {"line": "Successfully uninstalled service " + SERVICE + logged},
                   "End CA_DriverUninstall action"],
        "forbid": ["performDriverAction error"],
    })
