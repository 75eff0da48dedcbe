#!/usr/bin/env python3
"""Installs and uninstalls a sample package of examples/ in Wine's msiexec.

    run_example.py --arch ARCH --source WXS --work DIR [--file NAME=PATH]...
                   [--agent PATH] [--break-entry ENTRY]

The package source is built with wixl beside copies of its folder's files and
of each --file PATH (defined as NAME, the copy's file name, for the source),
installed with "msiexec /i ... /qn /l*v" in the shared prefix of ARCH, checked,
uninstalled with "msiexec /x" and checked again.

What is checked comes from the source: each CustomAction with a DllEntry runs
in the phases its condition names (NOT REMOVE: install; REMOVE~="ALL":
uninstall; none: both), and its verbose-log lines must show the installer's
start, the library's own start and end lines for the entry and the
installer's end with "Return value 1". Its CustomActionData, worked out from
the source, must be what the installer gave it; from it follow what the
action must have done (a service, a folder) and what must be gone after the
uninstall. Before and after the run, whatever an earlier run left (products
of the package's UpgradeCode, services, folders, keys) is removed.

--agent PATH names the test tunnel agent (e2e/agent), started on the real IPC
port for each msiexec run when the package asks for an active session.

--break-entry ENTRY builds the package with that DllEntry misspelt: the run
then passes only when the checks catch the broken action, and prints what
caught it.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_case as harness  # noqa: E402

WIX = "{http://schemas.microsoft.com/wix/2006/wi}"

# The phases each condition of a custom action runs it in.
PHASES = {
    "": ("install", "uninstall"),
    "NOT REMOVE": ("install",),
    'REMOVE~="ALL"': ("uninstall",),
    'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE': ("uninstall",),
}
MSIEXEC_FLAG = {"install": "/i", "uninstall": "/x"}

# Where Wine puts the installer's standard folders, per prefix.
STANDARD_FOLDERS = {
    "x64": {"ProgramFiles64Folder": "C:\\Program Files\\", "ProgramFilesFolder": "C:\\Program Files (x86)\\",
            "CommonAppDataFolder": "C:\\ProgramData\\"},
    "x86": {"ProgramFilesFolder": "C:\\Program Files\\", "CommonAppDataFolder": "C:\\ProgramData\\"},
}
# Where the driver-package library looks for installed manifests (the shell's Program Files (x86)).
MANIFEST_TREE = {"x64": "C:\\Program Files (x86)\\Brenvok\\Brenvok Halvesse\\Install",
                 "x86": "C:\\Program Files\\Brenvok\\Brenvok Halvesse\\Install"}

# The libraries log "Start <entry> action" and "End <entry> action"; these
# driver-package actions leave out " action".
WITHOUT_ACTION_WORD = {"CA_CheckNewDependencyAgainstInstalledLudric", "CA_CheckNewLudricAgainstInstalledDependencies",
                       "CA_NotifyUpgradeStart", "CA_NotifyUpgradeComplete"}
DRIVER_ACTIONS = {"CA_DriverInstall", "CA_DriverUninstall"}
FOLDER_ACTIONS = {"CA_CreatePrivilegedFolder", "CA_SetFolderPrivilegedOnly", "CA_CheckReparsePointForFolder",
                  "CA_RecursiveDeleteFolder"}
MANIFEST_ACTIONS = {"CA_CheckNewDependencyAgainstInstalledLudric", "CA_CheckNewLudricAgainstInstalledDependencies",
                    "CA_NotifyUpgradeStart", "CA_NotifyUpgradeComplete"}
# The product key that the copy and the device-detail cache write.
PRODUCT_KEY = "HKLM\\SOFTWARE\\Brenvok\\Brenvok Halvesse"
REGISTRY_ACTIONS = {"CA_CopyVpnRegistryData", "CA_CacheDeviceDetailsForUUID"}
# The active-session check asks the tunnel agent here; the test agent answers
# "no active session" (state 3), so that the check logs its end line.
AGENT_ENTRY = "CA_CheckForActiveVpnSession"
AGENT_PORT = 62522


def library_lines(entry):
    word = "" if entry in WITHOUT_ACTION_WORD else " action"
    return f"Start {entry}{word}", f"End {entry}{word}"


def squished(guid):
    """A GUID as the installer names its registry keys: each group reversed, the last ones by byte."""
    digits = guid.strip("{}").replace("-", "").upper()
    return digits[7::-1] + digits[11:7:-1] + digits[15:11:-1] + "".join(
        digits[i + 1] + digits[i] for i in range(16, 32, 2))


def guid_of(squished_code):
    digits = squished(squished_code)  # the transformation is its own inverse
    return "{%s-%s-%s-%s-%s}" % (digits[:8], digits[8:12], digits[12:16], digits[16:20], digits[20:])


class Action:
    def __init__(self, action_id, entry, phases, data):
        self.id = action_id
        self.entry = entry
        self.phases = phases
        # The CustomActionData as the installer gives it (None: the action reads none).
        self.data = data


class Package:
    """What the checks need from a package source."""

    def __init__(self, text, arch):
        root = ElementTree.fromstring(text)
        product = root.find(WIX + "Product")
        self.upgrade_code = product.get("UpgradeCode")
        if not self.upgrade_code:
            raise harness.CaseFailure("the product has no UpgradeCode, so a leftover cannot be found")
        self.folders = dict(STANDARD_FOLDERS[arch])
        self.files = {}
        # The folders that hold the package's components.
        self.installed_folders = set()
        for top in product.iter(WIX + "Directory"):
            if top.get("Id") == "TARGETDIR":
                self._read_directories(top, "C:\\")
        sequence = {custom.get("Action"): (custom.text or "").strip()
                    for table in product.findall(WIX + "InstallExecuteSequence")
                    for custom in table.findall(WIX + "Custom")}
        values = {action.get("Property"): action.get("Value") for action in product.iter(WIX + "CustomAction")
                  if action.get("Property")}
        self.actions = []
        for action in product.iter(WIX + "CustomAction"):
            entry = action.get("DllEntry")
            if entry is None:
                continue
            action_id = action.get("Id")
            if action.get("Execute", "immediate") not in ("immediate", "deferred"):
                raise harness.CaseFailure(f"{action_id}: no phase known for an action run {action.get('Execute')}")
            if action_id not in sequence:
                raise harness.CaseFailure(f"{action_id} is not in the InstallExecuteSequence")
            condition = sequence[action_id]
            if condition not in PHASES:
                raise harness.CaseFailure(f"{action_id}: no phase known for the condition {condition!r}")
            data = values.get(action_id)
            self.actions.append(Action(action_id, entry, PHASES[condition],
                                       None if data is None else self.resolve(data)))

    def _read_directories(self, element, path):
        for child in element.findall(WIX + "Directory"):
            child_id = child.get("Id")
            if child_id in self.folders:
                folder = self.folders[child_id]
            elif child.get("Name"):
                folder = path + child.get("Name") + "\\"
            else:
                raise harness.CaseFailure(f"no place known for the folder {child_id}")
            self.folders[child_id] = folder
            for component in child.findall(WIX + "Component"):
                self.installed_folders.add(folder)
                for file in component.findall(WIX + "File"):
                    self.files[file.get("Id")] = folder + (file.get("Name") or os.path.basename(file.get("Source")))
            self._read_directories(child, folder)

    def resolve(self, value):
        """The installer's formatting of [Folder] and [#File]; nothing else may appear."""
        out, rest = "", value
        while "[" in rest:
            before, _, rest = rest.partition("[")
            name, closed, rest = rest.partition("]")
            if not closed:
                raise harness.CaseFailure(f"unclosed [ in {value!r}")
            if name.startswith("#") and name[1:] in self.files:
                out += before + self.files[name[1:]]
            elif name in self.folders:
                out += before + self.folders[name]
            else:
                raise harness.CaseFailure(f"cannot work out [{name}] in {value!r}")
        return out + rest

    def entries(self):
        return {action.entry for action in self.actions}

    def data_of(self, entries):
        return [action.data for action in self.actions if action.entry in entries and action.data is not None]

    def services(self):
        return sorted({service_of(data) for data in self.data_of(DRIVER_ACTIONS)})

    def folders_made(self):
        """The folders of the folder actions and of the components."""
        return sorted(set(self.data_of(FOLDER_ACTIONS)) | self.installed_folders)


def remove_with_empty_parents(prefix, folder, roots):
    """Removes folder and then each parent left empty, up to a standard folder."""
    target = prefix.unix_path(folder)
    harness.run_step(prefix, {"remove": folder}, strict=False)
    parent = os.path.dirname(target.rstrip("/"))
    while parent not in roots and os.path.isdir(parent) and not os.listdir(parent):
        os.rmdir(parent)
        parent = os.path.dirname(parent)


def remove_leftovers(prefix, package, arch):
    """Whatever an earlier or this run left of the package, so that runs can follow one another."""
    status, output = prefix.run(product_registered(package, True)["run"])
    if status == 0:
        for line in output.splitlines():
            name = line.split()[0] if line.split() else ""
            if len(name) == 32 and all(c in "0123456789abcdefABCDEF" for c in name):
                print(f"removing the installed product {guid_of(name)}")
                prefix.run(["msiexec", "/x", guid_of(name), "/qn"])
    for service in package.services():
        prefix.run(["sc", "stop", service])
        prefix.run(["sc", "delete", service])
    roots = {prefix.unix_path(folder).rstrip("/") for folder in STANDARD_FOLDERS[arch].values()}
    for folder in package.folders_made():
        remove_with_empty_parents(prefix, folder, roots)
    entries = package.entries()
    if entries & REGISTRY_ACTIONS:
        prefix.run(["reg", "delete", PRODUCT_KEY, "/f"])
    if entries & MANIFEST_ACTIONS:
        # Other packages' manifests would change what the checks and the notices do.
        harness.run_step(prefix, {"remove": MANIFEST_TREE[arch]}, strict=False)


def service_of(data):
    return data.partition("|")[2]


# Lines an action logs, between its start and end lines, only when it did its
# work on the given data: the service was started here (not found running),
# the folder was found and emptied. Each maps data to (wanted, unwanted).
WORK_LINES = {
    "CA_DriverInstall": lambda data: ([f"Successfully installed service {service_of(data)}"],
                                      [f"Service {service_of(data)} is already running"]),
    "CA_DriverUninstall": lambda data: ([f"Successfully uninstalled service {service_of(data)}"], []),
    "CA_RecursiveDeleteFolder": lambda data: ([f'Performing recursive delete of "{data}"'],
                                              ["Recursive delete was unable to remove all files and directories"]),
}


def first_missing(inside, wanted):
    """The first of wanted that is not found, in order, among the whole lines inside; None when all are."""
    position = 0
    for line in wanted:
        if line not in inside[position:]:
            return line
        position = inside.index(line, position) + 1
    return None


def action_problems(lines, action):
    """The action's stretch of the log: the installer's start, the library's lines, the installer's end."""
    start, end = library_lines(action.entry)
    work, unwanted = WORK_LINES[action.entry](action.data) if action.entry in WORK_LINES else ([], [])
    wanted = [start, *work, end]
    begin, finish = f": {action.id}.", f": {action.id}. Return value "
    seen = []
    for number, line in enumerate(lines):
        if not (line.startswith("Action start ") and line.endswith(begin)):
            continue
        stop = next((i for i in range(number + 1, len(lines))
                     if lines[i].startswith("Action ended ") and finish in lines[i]), None)
        if stop is None:
            seen.append("no \"Action ended\" line")
            continue
        # Wine also logs a deferred action once where it is scheduled, without running it.
        inside = lines[number + 1:stop]
        result = lines[stop].rpartition("Return value ")[2].rstrip(".")
        missing = first_missing(inside, wanted)
        found = [line for line in unwanted if line in inside]
        if missing is None and not found and result == "1":
            return []
        what = (f"without {missing!r}" if missing is not None and inside else "no lines" if not inside
                else f"with {found[0]!r}" if found else "all lines")
        seen.append(f"{what}, Return value {result}")
    return [f"{action.id} ({action.entry}): expected " + ", then ".join(repr(line) for line in wanted)
            + " between \"Action start\" and \"Action ended\" with Return value 1"
            + (f", and no {unwanted!r}" if unwanted else "") + "; found: "
            + ("; ".join(seen) or "no \"Action start\" line")]


def data_problems(lines, package, phase):
    """The CustomActionData worked out from the source must be what the installer set."""
    problems = []
    for action in package.actions:
        if action.data is None or phase not in action.phases:
            continue
        wanted = f"Property(S): {action.id} = {action.data}"
        if wanted not in lines:
            given = [line for line in lines if line.startswith(f"Property(S): {action.id} = ")]
            problems.append(f"{action.id}: expected the log line {wanted!r}, found {given}")
    return problems


def product_registered(package, registered):
    return {"run": ["reg", "query", "HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\"
                    + squished(package.upgrade_code)], "status": "success" if registered else "failure"}


def after_install(package):
    """What the actions must have done, in run_case's check form."""
    checks = [product_registered(package, True)]
    for service in package.services():
        # Started, then asked at once to stop: not running, and its exit code is not 1077
        # (0x435, ERROR_SERVICE_NEVER_STARTED), which a service that never ran shows.
        checks.append({"run": ["sc", "query", service], "status": "success", "excludes": ["RUNNING", "(0x435)"]})
    for action in package.actions:
        if action.entry in FOLDER_ACTIONS and action.entry != "CA_RecursiveDeleteFolder":
            checks.append({"file": action.data, "exists": True})
        elif action.entry == "CA_CacheDeviceDetailsForUUID":
            checks.append({"run": ["reg", "query", PRODUCT_KEY + "\\DeviceDetails", "/v", "Sid"],
                           "status": "success"})
    return checks


def after_uninstall(package):
    """Nothing of the package stays: its product, services and folders."""
    return ([product_registered(package, False)]
            + [{"run": ["sc", "query", service], "status": "failure"} for service in package.services()]
            + [{"file": folder, "exists": False} for folder in package.folders_made()])


def misspelt(entry):
    """The entry with its first letter after "CA_" in the other case: a typo that looks right,
    since export names are case-sensitive."""
    at = next(i for i, c in enumerate(entry) if i > entry.find("_") and c.swapcase() != c)
    return entry[:at] + entry[at].swapcase() + entry[at + 1:]


def prepare(args, work):
    """Copies the source's folder and the --file files into work; the wixl defines."""
    source_dir = os.path.dirname(os.path.abspath(args.source))
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(source_dir, work)
    defines = []
    for item in args.file:
        name, _, path = item.partition("=")
        shutil.copy(path, os.path.join(work, os.path.basename(path)))
        defines += ["-D", f"{name}={os.path.basename(path)}"]
    source = os.path.join(work, os.path.basename(args.source))
    if args.break_entry:
        with open(source, encoding="utf-8") as file:
            text = file.read()
        wanted = f'DllEntry="{args.break_entry}"'
        if text.count(wanted) != 1:
            raise harness.CaseFailure(f"{args.source}: {wanted} must occur once to be broken")
        with open(source, "w", encoding="utf-8") as file:
            file.write(text.replace(wanted, f'DllEntry="{misspelt(args.break_entry)}"'))
    return source, defines


def run_phase(prefix, package, phase, work, agent):
    host = harness.HostPrograms(work)
    try:
        wanted = [action for action in package.actions if phase in action.phases]
        if agent and any(action.entry == AGENT_ENTRY for action in wanted):
            host.start([os.path.abspath(agent), "--behaviour", "answer", "--state", "3", "--port", str(AGENT_PORT),
                        "--record", f"agent-{phase}.txt"])
        msi = harness.windows_path(os.path.join(work, "package.msi"))
        log_file = os.path.join(work, f"{phase}.log")
        status, output = prefix.run(["msiexec", MSIEXEC_FLAG[phase], msi, "/qn", "/l*v",
                                     harness.windows_path(log_file)], cwd=work)
        lines = harness.read_log(log_file, prefix.ansi) if os.path.exists(log_file) else []
        problems = [] if status == 0 else [f"{phase}: msiexec exited with status {status}\n{output}"]
        for action in wanted:
            problems += action_problems(lines, action)
        problems += data_problems(lines, package, phase)
        problems += host.end()
        checks = after_install(package) if phase == "install" else after_uninstall(package)
        problems += harness.check_problems(prefix, {"checks": checks})
        return [f"{phase}: {problem}" for problem in problems]
    finally:
        host.stop()


def run_example(args):
    work = os.path.abspath(args.work)
    started = time.monotonic()
    source, defines = prepare(args, work)
    package_arch = harness.PREFIXES[args.arch][0]
    wixl = ["wixl", "-a", package_arch, *defines, os.path.basename(source)]
    build = subprocess.run(wixl + ["-o", "package.msi"], cwd=work, capture_output=True, text=True)
    # The checks read the source as wixl reads it, with its variables filled in.
    preprocessed = subprocess.run(wixl + ["-E"], cwd=work, capture_output=True, text=True)
    if build.returncode != 0 or preprocessed.returncode != 0:
        raise harness.CaseFailure(f"wixl failed:\n{build.stdout}{build.stderr}{preprocessed.stderr}")
    package = Package(preprocessed.stdout, args.arch)
    uses_agent = AGENT_ENTRY in package.entries()
    if uses_agent:
        if not args.agent:
            raise harness.CaseFailure(f"{args.source} runs {AGENT_ENTRY}: give --agent")
        if harness.listening(AGENT_PORT):
            print(f"skipped: something else already listens on 127.0.0.1:{AGENT_PORT}")
            return harness.SKIP_STATUS

    prefix = harness.Prefix(args.arch)
    problems, timings = [], []
    remove_leftovers(prefix, package, args.arch)
    try:
        for phase in ("install", "uninstall"):
            phase_started = time.monotonic()
            problems += run_phase(prefix, package, phase, work, args.agent if uses_agent else None)
            timings.append(f"{phase} {time.monotonic() - phase_started:.2f} s")
    finally:
        remove_leftovers(prefix, package, args.arch)
    summary = f"msiexec logs in {work}; {', '.join(timings)}, total {time.monotonic() - started:.2f} s"

    if args.break_entry:
        broken = misspelt(args.break_entry)
        caught = [problem for problem in problems if f"({broken})" in problem]
        if not caught:
            raise harness.CaseFailure("\n".join([f"DllEntry {broken} in place of {args.break_entry} was not caught",
                                                 *("  - " + p for p in problems), summary]))
        print(f"DllEntry {broken} in place of {args.break_entry} was caught by:")
        print("\n".join("  - " + problem for problem in caught))
        others = [problem for problem in problems if problem not in caught]
        if others:
            print("and, following from it:\n" + "\n".join("  - " + problem for problem in others))
        print(summary)
        return 0
    if problems:
        raise harness.CaseFailure("\n".join([f"{os.path.basename(args.source)} ({args.arch}) failed:",
                                             *("  - " + p for p in problems), summary]))
    print(f"{os.path.basename(args.source)} ({args.arch}) passed: "
          + ", ".join(f"{action.id} ({'/'.join(action.phases)})" for action in package.actions))
    print(summary)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", required=True, choices=tuple(STANDARD_FOLDERS), help="the prefix it runs in")
    parser.add_argument("--source", required=True, help="the package source (.wxs)")
    parser.add_argument("--work", required=True, help="a folder of this run's own; emptied first")
    parser.add_argument("--file", action="append", default=[], help="NAME=PATH: a file the source names as $(var.NAME)")
    parser.add_argument("--agent", help="the test tunnel agent (a Linux program)")
    parser.add_argument("--break-entry", help="misspell this DllEntry; the run must be caught")
    args = parser.parse_args()
    try:
        return run_example(args)
    except harness.CaseFailure as failure:
        print(failure, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
