"""Cases of the harness itself, run with the probe DLL (e2e/fixtures/probe_action.cpp).

They pin what the product cases rely on: values reach an action unchanged,
several actions run in their order, Return="check" stops the install where
Return="ignore" does not, immediate actions see the package's properties, and
the prefix can be seeded before and inspected after an install.
"""

# Everything the installer's formatting would otherwise take for its own syntax.
AWKWARD = r"C:\Pkg\{1A2B}\[x].inf [1] {{y}} [\z] [%PATH]"

KEY = r"HalvesseE2E\probe_${uid}"
FOLDER = r"C:\e2e\probe_${uid}"


def deferred(entry, data="", returns="check", id=None):
    action = {"entry": entry, "data": data, "return": returns}
    if id:
        action["id"] = id
    return action


def immediate(entry, returns="check"):
    return {"entry": entry, "execute": "immediate", "return": returns}


CASES = [
    {
        "name": "data_unchanged",
        "actions": [deferred("CA_ProbeData", AWKWARD)],
        "expect": [{"line": "Probe data: " + AWKWARD}],
    },
    {
        "name": "deferred_in_order",
        "actions": [deferred("CA_ProbeData", "first", id="First"),
                    deferred("CA_ProbeData", "second", id="Second"),
                    deferred("CA_ProbeData", "third", id="Third")],
        "expect": ["Probe data: first", "Probe data: second", "Probe data: third"],
    },
    {
        "name": "ignored_failure_goes_on",
        "actions": [deferred("CA_ProbeFail", returns="ignore"), deferred("CA_ProbeData", "after")],
        "expect": ["Probe failing", "Probe data: after"],
    },
    {
        "name": "checked_failure_stops",
        "actions": [deferred("CA_ProbeFail"), deferred("CA_ProbeData", "after")],
        "expect": ["Probe failing"],
        "forbid": ["Probe data: after"],
        "result": "failure",
    },
    {
        "name": "immediate_sees_property",
        "properties": {"PROBE_VALUE": AWKWARD},
        "actions": [immediate("CA_ProbeProperty")],
        "expect": [{"line": "Probe property: " + AWKWARD}],
    },
    {
        "name": "immediate_checked_failure",
        "actions": [immediate("CA_ProbeFail")],
        "expect": ["Probe failing"],
        "result": "failure",
    },
    {
        # Immediate actions run while the script is written, before any deferred one.
        "name": "immediate_before_deferred",
        "properties": {"PROBE_VALUE": "now"},
        "actions": [deferred("CA_ProbeData", "later"), immediate("CA_ProbeProperty")],
        "expect": ["Probe property: now", "Probe data: later"],
    },
    {
        "name": "seeded_prefix",
        "setup": [
            {"run": ["reg", "delete", "HKLM\\Software\\" + KEY, "/f"], "may_fail": True},
            {"remove": FOLDER},
            {"run": ["reg", "add", "HKLM\\Software\\" + KEY, "/v", "Seed", "/d", "seed ${uid}", "/f"]},
            {"write": FOLDER + r"\in.txt", "text": "file ${uid}"},
        ],
        "actions": [deferred("CA_ProbeSeed", KEY + "|" + FOLDER)],
        "expect": ["Probe seed: seed ${uid}", "Probe file: file ${uid}"],
        "checks": [
            {"run": ["reg", "query", "HKLM\\Software\\" + KEY, "/v", "Result"], "status": "success",
             "contains": ["seed ${uid} + file ${uid}"]},
            {"file": FOLDER + r"\out.txt", "contains": ["seed ${uid} + file ${uid}"]},
            {"file": FOLDER + r"\missing.txt", "exists": False},
        ],
        "teardown": [
            {"run": ["reg", "delete", "HKLM\\Software\\" + KEY, "/f"]},
            {"remove": FOLDER},
        ],
    },
]

# The code pages each prefix gives an action: the system's (the log's) and its
# thread's (the one of the libraries' narrow lines), apart only in x86-zh.
for arch, system, thread in (("x64", 1252, 1252), ("x86", 1252, 1252), ("x86-ja", 932, 932), ("x86-zh", 1252, 936)):
    CASES.append({
        "name": "code_pages_" + arch.replace("-", "_"),
        "arches": (arch,),
        "actions": [deferred("CA_ProbeCodePages")],
        "expect": [{"line": f"Probe code pages: system {system}, thread {thread}"}],
    })
