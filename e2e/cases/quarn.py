"""Cases of the tunnel-client actions (quarncustomaction.dll, x86 only).

Wine reports a machine that is not ARM64, so CA_CheckARM64 only shows its
path without the property here; the ARM64 path and the faults are host tests.

The folder actions: Wine cannot show DACLs, owners, LocalSystem or elevation,
file links as reparse points, link-safe removal or moves across volumes (host
tests carry those). Its DeleteFileW and RemoveDirectoryW act on a Unix link's
target, so no case deletes or re-ACLs a tree that holds a link (a link on the
named path is refused before anything is changed); links are made and removed
from Linux. The helper program is given as ${hold_exe}.
"""

ACTION_FILE = r"File: vpn\Installer\Win32\QuarnCustomAction\QuarnCustomAction.cpp"


def action_line(text, function="CA_CheckARM64"):
    # One four-line message per log call: function, file, line, text.
    return [{"line": "Function: " + function}, {"line": ACTION_FILE}, "Line: ", {"line": text}]


BASE = r"C:\e2e\quarn_${uid}"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"
INCOMPLETE = "Recursive delete was unable to remove all files and directories"


def folder_case(name, entry, folder, expect, result="success", setup=(), checks=(), forbid=(), teardown=()):
    """One deferred folder action on a folder of the case's own below BASE."""
    base = BASE + "_" + name
    fill = lambda value: expand_base(value, base)
    return {
        "name": name,
        "arches": ("x86",),
        "setup": [{"remove": base}] + [fill(step) for step in setup],
        "actions": [{"entry": entry, "data": fill(folder)}],
        "expect": [fill(line) for line in expect],
        "forbid": [fill(text) for text in forbid],
        "result": result,
        "checks": [fill(check) for check in checks],
        # Links go first, from Linux, so that no removal follows one.
        "teardown": [fill(step) for step in teardown] + [{"remove": base}],
    }


def expand_base(value, base):
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [expand_base(item, base) for item in value]
    if isinstance(value, dict):
        return {key: expand_base(item, base) for key, item in value.items()}
    return value


def start_hold(args):
    # "start" returns at once and leaves the helper running during the install.
    return {"run": ["cmd", "/c", "start", "", *args]}


def copy_helper(folder):
    return [{"run": ["cmd", "/c", "mkdir", folder]},
            {"run": ["cmd", "/c", "copy", "/y", "${hold_exe}", folder + r"\hold_${uid}.exe"]}]


STOP_HELPER = {"run": ["taskkill", "/f", "/im", "hold_${uid}.exe"]}


CASES = [
    {
        "name": "check_arm64_twice",
        "arches": ("x86",),
        "actions": [
            {"entry": "CA_CheckARM64", "execute": "immediate", "id": "CheckArm64First"},
            {"entry": "CA_CheckARM64", "execute": "immediate", "id": "CheckArm64Second"},
        ],
        "expect": (action_line("Start CA_CheckARM64 action") + action_line("End CA_CheckARM64 action")) * 2,
        "forbid": ["INSTALL_ARM64 = 1", "Invoked Function:"],
    },
    folder_case(
        "create_privileged_folder", "CA_CreatePrivilegedFolder", r"{base}\made\deeper",
        expect=action_line("Start CA_CreatePrivilegedFolder action", "CA_CreatePrivilegedFolder")
        + action_line("End CA_CreatePrivilegedFolder action", "CA_CreatePrivilegedFolder"),
        checks=[{"file": r"{base}\made\deeper", "exists": True}],
        forbid=["Invoked Function:"]),
    folder_case(
        "set_privileged_only_existing", "CA_SetFolderPrivilegedOnly", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"}],
        expect=action_line("End CA_SetFolderPrivilegedOnly action", "CA_SetFolderPrivilegedOnly"),
        checks=[{"file": r"{base}\tree\a.txt", "contains": ["a"]}]),
    folder_case(
        "set_privileged_only_refuses_top_link", "CA_SetFolderPrivilegedOnly", r"{base}\toplink",
        setup=[{"write": r"{base}\target\kept.txt", "text": "kept"},
               {"link": r"{base}\toplink", "target": r"{base}\target"}],
        expect=[{"line": r'"{base}\toplink" is not a valid directory'},
                {"line": r'Failed to set ACL on "{base}\toplink"'}],
        result="failure",
        checks=[{"file": r"{base}\target\kept.txt", "contains": ["kept"]}],
        teardown=[{"remove": r"{base}\toplink"}]),
    folder_case(
        "check_plain_tree", "CA_CheckReparsePointForFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"}, {"write": r"{base}\tree\sub\b.txt", "text": "b"}],
        expect=action_line("End CA_CheckReparsePointForFolder action", "CA_CheckReparsePointForFolder")),
    folder_case(
        "check_link_below", "CA_CheckReparsePointForFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"}, {"write": r"{base}\target\kept.txt", "text": "k"},
               {"link": r"{base}\tree\sub\deeper\link", "target": r"{base}\target"}],
        expect=action_line("Start CA_CheckReparsePointForFolder action", "CA_CheckReparsePointForFolder"),
        forbid=["End CA_CheckReparsePointForFolder action", r"{base}\\tree\\sub\\deeper\\link"],
        result="failure",
        teardown=[{"remove": r"{base}\tree\sub\deeper\link"}]),
    folder_case(
        "check_top_link", "CA_CheckReparsePointForFolder", r"{base}\toplink",
        setup=[{"write": r"{base}\target\kept.txt", "text": "k"},
               {"link": r"{base}\toplink", "target": r"{base}\target"}],
        expect=[{"line": r'Invalid directory "{base}\toplink"'}],
        result="failure",
        teardown=[{"remove": r"{base}\toplink"}]),
    folder_case(
        "delete_plain_tree", "CA_RecursiveDeleteFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"}, {"write": r"{base}\tree\sub\ro.txt", "text": "r"},
               {"run": ["attrib", "+r", r"{base}\tree\sub\ro.txt"]}],
        expect=[{"line": r'Performing recursive delete of "{base}\tree"'},
                {"line": r'Using "C:\windows\temp" as temporary directory'},
                {"line": "End CA_RecursiveDeleteFolder action"}],
        forbid=[INCOMPLETE, "Invoked Function:"],
        checks=[{"file": r"{base}\tree", "exists": False}]),
    folder_case(
        "delete_running_image", "CA_RecursiveDeleteFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"}, *copy_helper(r"{base}\tree\bin"),
               start_hold([r"{base}\tree\bin\hold_${uid}.exe", "image", "30"])],
        expect=[{"line": r'Using "C:\windows\temp" as temporary directory'},
                {"line": "End CA_RecursiveDeleteFolder action"}],
        forbid=[INCOMPLETE, "Unable to move"],
        checks=[{"file": r"{base}\tree", "exists": False},
                {"run": ["cmd", "/c", "dir", "/b", r"C:\windows\temp\Orvalink_delete_after_reboot_*_hold_${uid}.exe"],
                 "status": "success", "contains": ["_hold_${uid}.exe"]},
                {"run": ["reg", "query", SESSION_MANAGER, "/v", "PendingFileRenameOperations"], "status": "success",
                 "contains": ["Orvalink_delete_after_reboot_", "_hold_${uid}.exe"]}],
        teardown=[STOP_HELPER]),
    folder_case(
        "delete_file_held_open", "CA_RecursiveDeleteFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\held.dat", "text": "h"}, *copy_helper(r"{base}\helper"),
               start_hold([r"{base}\helper\hold_${uid}.exe", "open", r"{base}\tree\held.dat", "30"])],
        expect=[r"Unable to move {base}\tree\held.dat to C:\windows\temp\Orvalink_delete_after_reboot_",
                {"line": r'Failed to mark file "{base}\tree\held.dat" for delete after reboot'},
                {"line": INCOMPLETE}, {"line": "End CA_RecursiveDeleteFolder action"}],
        checks=[{"run": ["reg", "query", SESSION_MANAGER, "/v", "PendingFileRenameOperations"], "status": "success",
                 "contains": [r"{base}\tree\held.dat"]}],
        teardown=[STOP_HELPER]),
]

# A folder on the named path that is a link, made from Linux to a folder
# outside the prefix: the named folder lies behind it, so each action that
# changes the disk refuses it and leaves what the link leads to as it was.
OUTSIDE = r"${work}\outside"
OUTSIDE_FILES = ["kept.txt", r"sub\kept.txt", r"sub\deeper\kept.txt"]
LINK = r"{base}\link"


def parent_link_case(name, entry, below, absent=None):
    """`entry` on LINK\\below; `absent` is a folder behind the link that must not appear."""
    folder = LINK + "\\" + below
    return folder_case(
        name, entry, folder,
        setup=[{"write": OUTSIDE + "\\" + file, "text": file} for file in OUTSIDE_FILES]
        + [{"link": LINK, "target": OUTSIDE}],
        expect=action_line("Start " + entry + " action", entry)
        + [{"line": f'"{folder}" lies below the reparse point "{LINK}"'}],
        forbid=["End " + entry + " action"],
        result="failure",
        checks=[{"file": OUTSIDE + "\\" + file, "contains": [file]} for file in OUTSIDE_FILES]
        + ([{"file": OUTSIDE + "\\" + absent, "exists": False}] if absent else []),
        teardown=[{"remove": LINK}])


CASES += [
    parent_link_case("delete_below_parent_link", "CA_RecursiveDeleteFolder", "sub"),
    parent_link_case("delete_below_grandparent_link", "CA_RecursiveDeleteFolder", r"sub\deeper"),
    parent_link_case("create_below_parent_link", "CA_CreatePrivilegedFolder", "made", absent="made"),
    parent_link_case("create_below_grandparent_link", "CA_CreatePrivilegedFolder", r"sub\made", absent=r"sub\made"),
    parent_link_case("set_privileged_only_below_parent_link", "CA_SetFolderPrivilegedOnly", "sub"),
    parent_link_case("set_privileged_only_below_grandparent_link", "CA_SetFolderPrivilegedOnly", r"sub\deeper"),
]

OLD_KEY = r"HKLM\SOFTWARE\Brenvok\Brenvok Orvalink Pennrith Client"
NEW_KEY = r"HKLM\SOFTWARE\Brenvok\Brenvok Halvesse"
CACHE_KEY = NEW_KEY + r"\DeviceDetails"

# The earlier product's values: (subkey, name, type, data as reg add takes it).
EARLIER_VALUES = [
    (r"\DeviceDetails", "DigitalProductId", "REG_BINARY", "a4000000030000003535"),
    (r"\DeviceDetails", "Sid", "REG_BINARY", "010400000000000515000000070000000800000009000000" + "00" * 8),
    ("", "SuppressModalDialogs", "REG_DWORD", "1"),
    ("", "LeftPosition", "REG_DWORD", "0x120"),
    ("", "TopPosition", "REG_DWORD", "0x63"),
    (r"\Sound Events", "ORVVPNConnected", "REG_SZ", r"C:\Sounds\up.wav"),
    ("", "AccessibilityProcess", "REG_SZ", "narrator.exe"),
]


def reg(*argv, view=None):
    return list(argv) + ([f"/reg:{view}"] if view else [])


def reset_product_keys(view=None):
    # Fixed names: the library hard-wires them. The prefix lock keeps cases apart.
    return [{"run": reg("reg", "delete", key, "/f", view=view), "may_fail": True} for key in (OLD_KEY, NEW_KEY)]


def seed_earlier_product(view=None):
    return [{"run": reg("reg", "add", OLD_KEY + subkey, "/v", name, "/t", kind, "/d", data, "/f", view=view)}
            for subkey, name, kind, data in EARLIER_VALUES]


def shown(name, kind, data):
    # How reg query prints a value: REG_DWORD in hex with 0x, binary as hex digits.
    if kind == "REG_DWORD":
        data = hex(int(data, 0))
    return f"    {name}    {kind}    {data.upper() if kind == 'REG_BINARY' else data}\r\n"


def copied_values(view=None):
    return [{"run": reg("reg", "query", NEW_KEY + subkey, "/v", name, view=view), "status": "success",
             "contains": [shown(name, kind, data)]}
            for subkey, name, kind, data in EARLIER_VALUES if name != "TopPosition"]


COPY_ACTION = {"entry": "CA_CopyVpnRegistryData", "return": "ignore"}
CACHE_ACTION = {"entry": "CA_CacheDeviceDetailsForUUID"}
# Wine's machine SID, S-1-5-21-0-0-0 (24 bytes), as the whole 32-byte lookup buffer.
WINE_SID = "010400000000000515000000000000000000000000000000" + "00" * 8
WINE_PRODUCT_ID = "00" * 164

CASES += [
    {
        "name": "copy_registry_values",
        "arches": ("x86",),
        "setup": reset_product_keys() + seed_earlier_product() + [
            {"run": ["reg", "add", NEW_KEY, "/v", "TopPosition", "/t", "REG_DWORD", "/d", "7", "/f"]},
        ],
        "actions": [COPY_ACTION],
        "expect": [
            "Start CA_CopyVpnRegistryData action",
            {"line": r'Created new registry value "SOFTWARE\Brenvok\Brenvok Halvesse\DeviceDetails\DigitalProductId"'},
            {"line": r'Registry value "SOFTWARE\Brenvok\Brenvok Halvesse\TopPosition" already exists'},
            {"line": r'Created new registry value "SOFTWARE\Brenvok\Brenvok Halvesse\Sound Events\ORVVPNConnected"'},
            {"line": r'Created new registry value "SOFTWARE\Brenvok\Brenvok Halvesse\AccessibilityProcess"'},
            {"line": "End CA_CopyVpnRegistryData action"},
        ],
        "checks": copied_values() + [
            {"run": ["reg", "query", NEW_KEY, "/v", "TopPosition"], "status": "success",
             "contains": [shown("TopPosition", "REG_DWORD", "7")]},
            {"run": ["reg", "query", NEW_KEY, "/v", "Accessibility"], "status": "failure"},
        ],
        "teardown": reset_product_keys(),
    },
    {
        # The x86 library runs as a 32-bit process here: its keys land in the
        # 32-bit view, under SOFTWARE\Wow6432Node of the 64-bit one.
        "name": "copy_registry_values_32bit_view",
        "arches": ("x64",),
        "setup": reset_product_keys("32") + reset_product_keys("64") + seed_earlier_product("32"),
        "actions": [COPY_ACTION],
        "expect": [
            "Start CA_CopyVpnRegistryData action",
            {"line": r'Created new registry value "SOFTWARE\Brenvok\Brenvok Halvesse\TopPosition"'},
            {"line": "End CA_CopyVpnRegistryData action"},
        ],
        "checks": copied_values("32") + [
            {"run": ["reg", "query", NEW_KEY, "/s", "/reg:64"], "status": "failure"},
            {"run": ["reg", "query", r"HKLM\SOFTWARE\Wow6432Node\Brenvok\Brenvok Halvesse", "/v", "LeftPosition",
                     "/reg:64"], "status": "success", "contains": [shown("LeftPosition", "REG_DWORD", "0x120")]},
        ],
        "teardown": reset_product_keys("32") + reset_product_keys("64"),
    },
    {
        "name": "cache_device_details",
        "arches": ("x86",),
        "setup": reset_product_keys(),
        "actions": [CACHE_ACTION],
        "expect": [
            "Start CA_CacheDeviceDetailsForUUID action",
            {"line": "Getting device details from OS settings"},
            {"line": "Failed to get DigitalProductId4 detail from OS"},
            {"line": "End CA_CacheDeviceDetailsForUUID action"},
        ],
        "forbid": ["Failed to cache device details"],
        "checks": [
            {"run": ["reg", "query", CACHE_KEY], "status": "success",
             "contains": [shown("Sid", "REG_BINARY", WINE_SID), shown("DigitalProductId", "REG_BINARY", WINE_PRODUCT_ID)],
             "excludes": ["DigitalProductId4"]},
        ],
        "teardown": reset_product_keys(),
    },
    {
        # The first install runs in the set-up; the checked one finds its cache.
        "name": "cache_device_details_second_install",
        "arches": ("x86",),
        "setup": reset_product_keys() + [{"run": ["msiexec", "/i", r"${work}\pkg.msi", "/qn"]}],
        "actions": [CACHE_ACTION],
        "expect": [
            "Start CA_CacheDeviceDetailsForUUID action",
            {"line": "Retrieving device details from cache"},
            {"line": "Device details are already cached"},
            {"line": "End CA_CacheDeviceDetailsForUUID action"},
        ],
        "forbid": ["Getting device details from OS settings"],
        "checks": [
            {"run": ["reg", "query", CACHE_KEY, "/v", "Sid"], "status": "success",
             "contains": [shown("Sid", "REG_BINARY", WINE_SID)]},
        ],
        "teardown": reset_product_keys(),
    },
]


def utf16(text):
    return text.encode("utf-16-le").hex()


# String values stored without their NUL, which reg add cannot write (its own
# write counts one in): seeded and shown byte for byte by ${reg_value_exe}.
UNTERMINATED_VALUES = [
    (r"\Sound Events", "ORVVPNConnected", 1, utf16("up.wav")),
    (r"\Sound Events", "ORVQLMConnected", 1, utf16("qlm.wav") + "00"),  # odd size, a 0 byte last
    (r"\Sound Events", "ORVVPNCredentialRequest", 7, utf16("one\0two")),
    ("", "AccessibilityProcess", 2, utf16("%windir%\\osk.exe")),
]
OLD_SUBKEY = OLD_KEY.removeprefix("HKLM\\")
NEW_SUBKEY = NEW_KEY.removeprefix("HKLM\\")

CASES += [
    {
        "name": "copy_registry_strings_without_nul",
        "arches": ("x86",),
        "setup": reset_product_keys() + [
            {"run": ["${reg_value_exe}", "set", OLD_SUBKEY + subkey, name, str(kind), data]}
            for subkey, name, kind, data in UNTERMINATED_VALUES],
        "actions": [COPY_ACTION],
        "expect": ["Start CA_CopyVpnRegistryData action"] + [
            {"line": f'Created new registry value "{NEW_SUBKEY}{subkey}\\{name}"'}
            for subkey, name, _, _ in UNTERMINATED_VALUES] + [{"line": "End CA_CopyVpnRegistryData action"}],
        "checks": [
            {"run": ["${reg_value_exe}", "show", NEW_SUBKEY + subkey, name], "status": "success",
             "contains": [f"type {kind} size {len(data) // 2} bytes {data}\r\n"]}
            for subkey, name, kind, data in UNTERMINATED_VALUES],
        "teardown": reset_product_keys(),
    },
]

# The active-session check asks the tunnel agent on the real 127.0.0.1:62522
# (Wine's sockets are host sockets): the test agent, a Linux program given as
# ${agent}, serves one connection and writes what it received to agent.txt in
# the case's folder. Wine cannot show injected faults, levels or Windows'
# slower refused connect; host tests carry those.
AGENT_PORT = 62522
CHECK = "CA_CheckForActiveVpnSession"
AGENT_RECORD = r"${work}\agent.txt"
END_LINE = "End CA_CheckForActiveVpnSession action"


def start_agent(behaviour, state=3, timeout=None, bytes=None):
    limit = ["--timeout", str(timeout)] if timeout else []
    shape = ["--bytes", str(bytes)] if bytes is not None else []
    return {"start": ["${agent}", "--behaviour", behaviour, "--state", str(state), "--port", str(AGENT_PORT),
                      "--record", "agent.txt"] + shape + limit}


def check_line(text):
    return action_line(text, CHECK)


# The numbered state request (word 2 non-zero), then the closing message at
# teardown, then the end of the stream: nothing else.
REQUEST_THEN_CLOSING = {
    "file": AGENT_RECORD,
    "contains": ["message 1: 31 bytes, id 15, type byte 04, words FFFFFFFF ",
                 " 00000000, payload 00 11 00 01 01\n",
                 "message 2: 26 bytes, id 13, type byte 05, words 00000000 00000000 00000000, payload none\n",
                 "end of stream after 57 bytes\nserved\n"],
    "excludes": ["words FFFFFFFF 00000000", "message 3", "trailing bytes"],
}


def session_case(name, expect, result="success", setup=(), forbid=(), checks=()):
    return {
        "name": name,
        "arches": ("x86",),
        "port": AGENT_PORT,
        "setup": list(setup),
        "actions": [{"entry": CHECK}],
        "expect": check_line("Start CA_CheckForActiveVpnSession action") + expect,
        "forbid": list(forbid),
        "result": result,
        "checks": list(checks),
    }


CASES += [
    # Two pieces split the reply's header: real overlapped partial reads.
    session_case(
        "active_session_state_3_in_pieces",
        setup=[start_agent("answer-in-pieces", 3)],
        expect=check_line(END_LINE),
        forbid=["Invoked Function:", "VPN session is active"],
        checks=[REQUEST_THEN_CLOSING]),
    session_case(
        "active_session_state_0",
        setup=[start_agent("answer", 0)],
        expect=check_line("VPN session is active. Tunnel State - 0") + check_line(END_LINE),
        result="failure",
        forbid=["Invoked Function:"],
        checks=[REQUEST_THEN_CLOSING]),
    # The agent answers state 0 and closes at once: its end is read with the
    # answer, which still stops the install.
    session_case(
        "active_session_state_0_then_close",
        setup=[start_agent("close-in-reply", 0, bytes=34)],
        expect=check_line("VPN session is active. Tunnel State - 0") + check_line(END_LINE),
        result="failure",
        checks=[{"file": AGENT_RECORD, "contains": ["message 1: 31 bytes, id 15, ", "no end of stream after 31 bytes"],
                 "excludes": ["message 2"]}]),
    # Nothing was connected, so nothing is closed.
    session_case(
        "active_session_no_agent",
        expect=[{"line": "Invoked Function: ::WSAConnect"}, {"line": "Return Code: 10061 (0x0000274D)"},
                {"line": "Function: " + CHECK}, {"line": "Invoked Function: CAgentIpc::Connect"}],
        forbid=[END_LINE, "VPN session is active", "Closing IPC connection", "CSocketTransport::writeSocketBlocking"]),
    # A hung agent: its listener's queue is full, so the connect gets no
    # answer. The check gives up at its 8-s bound (the agent holds 14 s, then
    # ends), where a plain blocking connect would wait out Linux's 127 s of
    # retries and then, the agent gone, be refused.
    session_case(
        "active_session_agent_never_accepts",
        setup=[start_agent("never-accept", timeout=14)],
        expect=[{"line": "Invoked Function: ::WSAConnect"}, {"line": "Return Code: 10060 (0x0000274C)"},
                {"line": "Function: " + CHECK}, {"line": "Invoked Function: CAgentIpc::Connect"}],
        forbid=[END_LINE, "VPN session is active", "Closing IPC connection", "CSocketTransport::writeSocketBlocking"],
        checks=[{"file": AGENT_RECORD, "contains": ["accepted nothing"]}]),
    # A state attribute of no bytes is no state: the install goes on.
    session_case(
        "active_session_empty_state",
        setup=[start_agent("empty-state")],
        expect=[{"line": "Invoked Function: CStateTlv::getSessionState"}, "TLV_ERROR_NO_ATTRIBUTE",
                {"line": "Function: " + CHECK}, {"line": "Invoked Function: CAgentIpc::GetTunnelState"}],
        forbid=[END_LINE, "VPN session is active"],
        checks=[REQUEST_THEN_CLOSING]),
    # The one long case: the check gives up after its 60-second deadline.
    session_case(
        "active_session_silent_agent",
        setup=[start_agent("silent")],
        expect=["EVENT_ERROR_WAIT_TIMEOUT", {"line": "Function: " + CHECK},
                {"line": "Invoked Function: CAgentIpc::GetTunnelState"}],
        forbid=[END_LINE, "VPN session is active"],
        checks=[REQUEST_THEN_CLOSING]),
]

ENVIRONMENT = SESSION_MANAGER + r"\Environment"


def temporary_folder_case(name, arch, tmp, logged):
    """A delete with the system's TMP set to `tmp`, whose line shows it as `logged`."""
    case = folder_case(
        name, "CA_RecursiveDeleteFolder", r"{base}\tree",
        setup=[{"write": r"{base}\tree\a.txt", "text": "a"},
               {"run": ["reg", "add", ENVIRONMENT, "/v", "TMP", "/t", "REG_SZ", "/d", tmp, "/f"]}],
        expect=[{"line": r'Performing recursive delete of "{base}\tree"'},
                {"line": 'Using "' + logged + '" as temporary directory'},
                {"line": "End CA_RecursiveDeleteFolder action"}],
        forbid=[INCOMPLETE],
        checks=[{"file": r"{base}\tree", "exists": False}],
        teardown=[{"run": ["reg", "add", ENVIRONMENT, "/v", "TMP", "/t", "REG_EXPAND_SZ", "/d",
                           r"%SystemRoot%\temp", "/f"]}])
    case["arches"] = (arch,)
    return case


# The x86-ja prefix runs under code page 932, where the trail byte of "ー" is
# "[" (81 5B): a temporary folder with katakana and braces reaches the log
# exactly only when the template escaping keeps every character whole.
DOUBLE_BYTE_TMP = r"C:\windows\temp\データー{x}"
CASES.append(temporary_folder_case("delete_logs_double_byte_temp", "x86-ja", DOUBLE_BYTE_TMP, DOUBLE_BYTE_TMP))

# The x86-zh prefix makes its lines in 936, where the trail byte of "乕" is
# "[" (81 5B), and writes its log in 1252: the temporary folder's line reaches
# the log whole only when the installer gets it in UTF-16, read in 936. The
# log shows the Chinese characters as "?".
CASES.append(temporary_folder_case("delete_logs_chinese_temp", "x86-zh", r"C:\windows\temp\乕{x}倉",
                                   r"C:\windows\temp\?{x}?"))


def create_below_file_case(name, arch, tail, logged):
    """A folder `tail` below a file, which cannot be made: the failure's text ends with its path, shown as `logged`."""
    case = folder_case(
        name, "CA_CreatePrivilegedFolder", r"{base}\file.txt" + "\\" + tail,
        setup=[{"write": r"{base}\file.txt", "text": "a"}],
        expect=[" [" + r"{base}\file.txt" + "\\" + logged + "]"],
        result="failure")
    case["arches"] = (arch,)
    # A path outside ASCII reaches the action through a public property on
    # the command line (a package built by wixl holds ASCII only).
    case["command_line"] = {"E2E_FOLDER": case["actions"][0].pop("data")}
    case["actions"][0]["data_template"] = "[E2E_FOLDER]"
    return case


# The failure's own text shows the path a second time, after the "%ls" copy,
# and must show it in the code page of the line as well: in 1252 the UTF-8
# form of "é" would read as two letters, and in 936 that of "倉" would end in
# a lead byte that takes the closing bracket.
CASES.append(create_below_file_case("create_logs_accented_path", "x86", "Données{x}", "Données{x}"))
CASES.append(create_below_file_case("create_logs_double_byte_path", "x86-ja", "データー{x}", "データー{x}"))
CASES.append(create_below_file_case("create_logs_chinese_path", "x86-zh", "乕{x}倉", "?{x}?"))
