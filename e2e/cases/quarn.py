"""Cases of the tunnel-client actions (quarncustomaction.dll, x86 only).

Wine reports a machine that is not ARM64, so CA_CheckARM64 only shows its
path without the property here; the ARM64 path and the faults are host tests.
"""

ACTION_FILE = r"File: vpn\Installer\Win32\QuarnCustomAction\QuarnCustomAction.cpp"


def action_line(text):
    # One four-line message per log call: function, file, line, text.
    return [{"line": "Function: CA_CheckARM64"}, {"line": ACTION_FILE}, "Line: ", {"line": text}]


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
]
