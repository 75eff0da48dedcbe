#!/usr/bin/env python3
"""Runs one end-to-end case: a custom-action DLL inside Wine's msiexec.

    run_case.py --list CASES --arch ARCH
    run_case.py --ports CASES --arch ARCH
    run_case.py --arch ARCH --dll DLL --cases CASES --case NAME --work DIR
                [--path NAME=UNIX_PATH]... [--var NAME=VALUE]...

CASES is a Python file whose CASES list holds one dict per case (see
e2e/README.md). The runner writes a package source that embeds DLL and
schedules the case's actions, builds it with wixl, installs it with
"msiexec /i ... /qn /l*v" in the shared prefix of ARCH and checks the verbose
log, the exit status and the prefix afterwards.

A case that names a loopback "port" uses that real port: it is skipped (exit
status SKIP_STATUS) when something else already listens there.

Every text of a case may use ${name} placeholders: ${uid} (unique to this
run), ${work} (the case folder as a Windows path), ${arch}, each --path NAME
(a Unix path given as a Windows path) and each --var NAME.
"""

import argparse
import importlib.util
import os
import select
import shlex
import shutil
import socket
import string
import subprocess
import sys
import time
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_EXEC = os.path.join(HERE, "wine-exec")
# A hung Wine program must end the case rather than the whole test run.
COMMAND_TIMEOUT = 180
# What Wine prints when it could not start a program at all.
NOT_STARTED = "ShellExecuteEx failed"
# A host program started for a case: how long it may take to say it is ready,
# and to end once the install is over.
HOST_READY_TIMEOUT = 10
HOST_END_TIMEOUT = 30
# ctest's SKIP_RETURN_CODE for the e2e tests.
SKIP_STATUS = 77


# Each prefix: the architecture of its packages, the ANSI code page of its
# logs and the OEM code page of its console programs' output.
PREFIXES = {
    "x64": ("x64", "cp1252", "cp437"),
    "x86": ("x86", "cp1252", "cp437"),
    "x86-ja": ("x86", "cp932", "cp932"),
    # The system's code page, in which the log is written, is 1252 there; the
    # thread's, of the Chinese user locale, 936.
    "x86-zh": ("x86", "cp1252", "cp437"),
}


class CaseFailure(Exception):
    pass


# A misspelt key would leave a check unmade and the case passing: every key is known.
CASE_KEYS = {"name", "arches", "actions", "properties", "command_line", "setup", "expect", "forbid", "result", "checks",
             "teardown", "port"}
ACTION_KEYS = {"entry", "execute", "return", "data", "data_template", "id", "sequence"}
# Steps and checks are told apart by their leading key.
STEP_KINDS = {"run": {"may_fail"}, "write": {"text"}, "remove": set(), "link": {"target"}, "start": set()}
INSTALL_FAILURE = 1603
CHECK_KINDS = {"run": {"status", "contains", "excludes"}, "file": {"exists", "contains", "excludes"}}


def unknown_keys(item, kinds):
    kind = next((kind for kind in kinds if kind in item), None)
    return set(item) - {kind} - kinds[kind] if kind else set(item)


def load_cases(path):
    found = importlib.util.spec_from_file_location("e2e_cases", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    names = [case["name"] for case in module.CASES]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise SystemExit(f"{path}: duplicate case names {duplicates}")
    for case in module.CASES:
        parts = [(case, {"name": CASE_KEYS})] + [(action, {"entry": ACTION_KEYS}) for action in case["actions"]]
        parts += [(step, STEP_KINDS) for step in case.get("setup", []) + case.get("teardown", [])]
        parts += [(check, CHECK_KINDS) for check in case.get("checks", [])]
        for item, allowed in parts:
            unknown = unknown_keys(item, allowed)
            if unknown:
                raise SystemExit(f"{path}: case {case['name']}: unknown keys {sorted(unknown)} in {item}")
    return module.CASES


def cases_for(cases, arch):
    return [case for case in cases if arch in case.get("arches", ("x64", "x86"))]


def windows_path(unix_path):
    # Wine's Z: drive is the Unix root.
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def expand(value, variables):
    """Fills ${name} placeholders in every text of a case."""
    if isinstance(value, str):
        return string.Template(value).substitute(variables)
    if isinstance(value, list):
        return [expand(item, variables) for item in value]
    if isinstance(value, dict):
        return {key: expand(item, variables) for key, item in value.items()}
    return value


def formatted_literal(text):
    """Writes text so that the installer's formatting gives it back unchanged."""
    return "".join(f"[\\{c}]" if c in "[]{}" else c for c in text)


class Prefix:
    def __init__(self, arch):
        self.arch = arch
        self.package_arch, self.ansi, self.oem = PREFIXES[arch]
        exports = subprocess.run([WINE_EXEC, arch, "--env"], check=True, capture_output=True, text=True).stdout
        settings = dict(shlex.split(line)[1].split("=", 1) for line in exports.splitlines())
        self.root = settings["WINEPREFIX"]

    def unix_path(self, path):
        """Maps a C: or Z: path to the Unix file it names."""
        drive, rest = path[:2].upper(), path[2:].replace("\\", "/").lstrip("/")
        if drive == "C:":
            return os.path.join(self.root, "drive_c", rest)
        if drive == "Z:":
            return "/" + rest
        raise CaseFailure(f"only C: and Z: paths can be reached from the host: {path}")

    def run(self, argv, cwd=None):
        """Runs a Windows program; returns its status and its output."""
        status, output = self.run_once(argv, cwd)
        # Now and then Wine fails to start a program at all; it never ran, so
        # it is started once more.
        if status != 0 and NOT_STARTED in output:
            print(f"started once more after {NOT_STARTED!r}: {' '.join(argv)}")
            status, output = self.run_once(argv, cwd)
        return status, output

    def run_once(self, argv, cwd):
        try:
            done = subprocess.run([WINE_EXEC, self.arch, *argv], cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"timed out after {COMMAND_TIMEOUT} s: {' '.join(argv)}")
        # Wine's console programs write redirected output in the OEM code page.
        return done.returncode, done.stdout.decode(self.oem, errors="replace")


def listening(port):
    """True when something accepts connections on 127.0.0.1 at port."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


class HostPrograms:
    """Linux programs started for a case (a peer on the loopback, say); each
    prints one line once it is ready and must end with status 0 after the install."""

    def __init__(self, work):
        self.work = work
        self.started = []

    def start(self, argv):
        try:
            program = subprocess.Popen(argv, cwd=self.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
        except OSError as error:
            raise CaseFailure(f"cannot start host program {argv[0]}: {error}")
        self.started.append((argv, program))
        ready, _, _ = select.select([program.stdout], [], [], HOST_READY_TIMEOUT)
        line = program.stdout.readline().decode(errors="replace") if ready else ""
        if not line:
            program.kill()
            output = program.communicate()[0].decode(errors="replace")
            raise CaseFailure(f"host program not ready: {' '.join(argv)} (status {program.returncode})\n{output}")
        print(f"host program {os.path.basename(argv[0])}: {line.rstrip()}")

    def end(self):
        """Waits for each program to end; the problems found."""
        problems = []
        for argv, program in self.started:
            what = " ".join(argv)
            try:
                output = program.communicate(timeout=HOST_END_TIMEOUT)[0]
                ended = True
            except subprocess.TimeoutExpired:
                program.kill()
                output = program.communicate()[0]
                ended = False
            text = output.decode(errors="replace").rstrip()
            print(f"host program {what} ended with status {program.returncode}" + (f":\n{text}" if text else ""))
            if not ended:
                problems.append(f"host program still running after {HOST_END_TIMEOUT} s: {what}")
            elif program.returncode != 0:
                problems.append(f"host program ended with status {program.returncode}: {what}\n{text}")
        self.started = []
        return problems

    def stop(self):
        for _, program in self.started:
            if program.poll() is None:
                program.kill()
            program.communicate()
        self.started = []


def run_step(prefix, step, strict, host=None):
    """One setup or teardown step: run a program, write a file or remove a path."""
    if "start" in step:
        if host is None:
            raise CaseFailure(f"a host program can be started only in the setup: {step}")
        host.start(step["start"])
    elif "run" in step:
        status, output = prefix.run(step["run"])
        if strict and status != 0 and not step.get("may_fail"):
            raise CaseFailure(f"setup step failed with status {status}: {' '.join(step['run'])}\n{output}")
    elif "write" in step:
        target = prefix.unix_path(step["write"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        data = step["text"]
        with open(target, "wb") as file:
            file.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    elif "remove" in step:
        target = prefix.unix_path(step["remove"])
        if os.path.isdir(target) and not os.path.islink(target):
            shutil.rmtree(target)
        elif os.path.lexists(target):
            os.remove(target)
    elif "link" in step:
        # Made from Linux: Wine reads a Unix link in drive_c as a reparse point.
        target = prefix.unix_path(step["link"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.lexists(target):
            os.remove(target)
        os.symlink(prefix.unix_path(step["target"]), target)
    else:
        raise CaseFailure(f"unknown step {step}")


def package_source(case, dll_name):
    """The .wxs text: the DLL as a Binary and the case's actions in the execute sequence."""
    actions, sequence = [], []
    ids = [action.get("id", action["entry"]) for action in case["actions"]]
    if len(set(ids)) != len(ids):
        raise CaseFailure(f"action ids must differ (give each an id): {ids}")
    for index, (action_id, action) in enumerate(zip(ids, case["actions"])):
        execute = action.get("execute", "deferred")
        returns = action.get("return", "check")
        number = action.get("sequence", 4000 + index)
        if "data" in action and "data_template" in action:
            raise CaseFailure(f"{action_id}: give data or data_template, not both")
        if execute == "deferred":
            # A deferred action sees only CustomActionData, set by a type-51 action
            # named after it; the installer formats that value first.
            value = action.get("data_template", formatted_literal(action.get("data", "")))
            actions.append(f'<CustomAction Id={quoteattr("Set" + action_id)} Property={quoteattr(action_id)} '
                           f'Value={quoteattr(value)}/>')
            sequence.append(f'<Custom Action={quoteattr("Set" + action_id)} Sequence="{number - 1000}"/>')
            extra = ' Execute="deferred" Impersonate="no"'
        elif execute == "immediate":
            if "data" in action or "data_template" in action:
                raise CaseFailure(f"{action_id}: an immediate action has no CustomActionData")
            extra = ""
        else:
            raise CaseFailure(f"{action_id}: execute must be deferred or immediate, not {execute}")
        if returns not in ("check", "ignore"):
            raise CaseFailure(f"{action_id}: return must be check or ignore, not {returns}")
        actions.append(f'<CustomAction Id={quoteattr(action_id)} BinaryKey="CaseDll" '
                       f'DllEntry={quoteattr(action["entry"])}{extra} Return="{returns}"/>')
        sequence.append(f'<Custom Action={quoteattr(action_id)} Sequence="{number}"/>')
    properties = [f'<Property Id={quoteattr(name)} Value={quoteattr(value)}/>'
                  for name, value in case.get("properties", {}).items()]
    nl = "\n    "
    # A fresh ProductCode (Id="*") keeps every install out of maintenance mode in the shared prefix.
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name={quoteattr("E2E " + case["name"])} Language="1033" Version="1.0.0" Manufacturer="E2E">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="case.cab" EmbedCab="yes"/>
    <Binary Id="CaseDll" SourceFile={quoteattr(dll_name)}/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Empty" Guid="8f0c52d1-4b7e-4c39-9a43-6e2e00000001"/>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Empty"/></Feature>
    {nl.join(properties)}
    {nl.join(actions)}
    <InstallExecuteSequence>
      {(nl + "  ").join(sequence)}
    </InstallExecuteSequence>
  </Product>
</Wix>
"""


def read_log(path, ansi):
    """The verbose log as lines: Windows writes UTF-16 with a BOM, Wine the ANSI code page."""
    with open(path, "rb") as file:
        data = file.read()
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        text = data.decode(ansi, errors="replace")
    return text.replace("\r\n", "\n").split("\n")


def log_problems(lines, case):
    problems = []
    position = 0
    for expected in case.get("expect", []):
        exact = isinstance(expected, dict)
        wanted = expected["line"] if exact else expected
        found = next((i for i in range(position, len(lines))
                      if (lines[i] == wanted if exact else wanted in lines[i])), None)
        if found is None:
            kind = "line" if exact else "text"
            problems.append(f"expected {kind} not found after log line {position}: {wanted!r}")
        else:
            position = found + 1
    for forbidden in case.get("forbid", []):
        for number, line in enumerate(lines, 1):
            if forbidden in line:
                problems.append(f"forbidden text {forbidden!r} in log line {number}: {line!r}")
    return problems


def check_problems(prefix, case):
    problems = []
    for check in case.get("checks", []):
        if "run" in check:
            what = " ".join(check["run"])
            status, text = prefix.run(check["run"])
            # The test log keeps what the prefix held, also when the case passes.
            print(f"check {what} (status {status}):\n{text.rstrip()}")
            wanted = check.get("status")
            if wanted == "success" and status != 0 or wanted == "failure" and status == 0:
                problems.append(f"{what}: expected {wanted}, got status {status}")
        elif "file" in check:
            what = check["file"]
            target = prefix.unix_path(what)
            # A folder counts too; only a file has a text to look into.
            exists = os.path.lexists(target)
            if exists != check.get("exists", True):
                problems.append(f"{what}: expected it {'to exist' if not exists else 'not to exist'}")
                continue
            if not os.path.isfile(target):
                continue
            with open(target, "rb") as file:
                text = file.read().decode("utf-8", errors="replace")
        else:
            raise CaseFailure(f"unknown check {check}")
        problems += [f"{what}: missing {wanted!r} in:\n{text}" for wanted in check.get("contains", [])
                     if wanted not in text]
        problems += [f"{what}: unwanted {unwanted!r} in:\n{text}" for unwanted in check.get("excludes", [])
                     if unwanted in text]
    return problems


def relevant_part(lines, case):
    """From the first line about the case's actions to the end of the install action."""
    ids = [action.get("id", action["entry"]) for action in case["actions"]]
    start = next((i for i, line in enumerate(lines) if any(f": {a}." in line for a in ids)), 0)
    end = next((i for i in range(start, len(lines)) if ": INSTALL. Return value" in lines[i]), len(lines) - 1)
    return lines[start:end + 1]


def run_case(args):
    case = next((c for c in load_cases(args.cases) if c["name"] == args.case), None)
    if case is None:
        raise SystemExit(f"{args.cases}: no case named {args.case}")
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    variables = {"uid": f"{os.getpid():x}{int(time.time() * 1000) & 0xffffff:x}",
                 "work": windows_path(work), "arch": PREFIXES[args.arch][0]}
    for option, convert in ((args.path, windows_path), (args.var, str)):
        for item in option:
            name, _, value = item.partition("=")
            variables[name] = convert(value)
    case = expand(case, variables)

    port = case.get("port")
    if port is not None and listening(port):
        print(f"skipped: something else already listens on 127.0.0.1:{port}")
        return SKIP_STATUS

    started = time.monotonic()
    prefix = Prefix(args.arch)
    dll_name = os.path.basename(args.dll)
    shutil.copy(args.dll, os.path.join(work, dll_name))
    with open(os.path.join(work, "case.wxs"), "w", encoding="utf-8") as file:
        file.write(package_source(case, dll_name))
    # wixl takes only relative source paths, hence the copy of the DLL beside the source.
    build = subprocess.run(["wixl", "-a", prefix.package_arch, "-o", "pkg.msi", "case.wxs"], cwd=work,
                           capture_output=True, text=True)
    if build.returncode != 0:
        raise CaseFailure(f"wixl failed:\n{build.stdout}{build.stderr}")
    built = time.monotonic()

    host = HostPrograms(work)
    try:
        for step in case.get("setup", []):
            run_step(prefix, step, strict=True, host=host)
        install_started = time.monotonic()
        msi, log = windows_path(os.path.join(work, "pkg.msi")), windows_path(os.path.join(work, "log.txt"))
        # Public properties on the command line carry what a package built by
        # wixl cannot: text outside ASCII.
        public = [f"{name}={value}" for name, value in case.get("command_line", {}).items()]
        status, output = prefix.run(["msiexec", "/i", msi, "/qn", "/l*v", log, *public], cwd=work)
        installed = time.monotonic()
        log_file = os.path.join(work, "log.txt")
        lines = read_log(log_file, prefix.ansi) if os.path.exists(log_file) else []

        problems = []
        wanted = case.get("result", "success")
        # A failed action fails the install with ERROR_INSTALL_FAILURE; a Linux
        # exit status keeps only its low byte (67).
        expected_status = 0 if wanted == "success" else INSTALL_FAILURE & 0xFF
        if status != expected_status:
            problems.append(f"expected {wanted}, msiexec exited with status {status}")
        problems += log_problems(lines, case)
        # What a host program wrote is complete only once it has ended.
        problems += host.end()
        problems += check_problems(prefix, case)
    finally:
        host.stop()
        for step in case.get("teardown", []):
            run_step(prefix, step, strict=False)

    if problems:
        report = [f"case {case['name']} ({args.arch}) failed:", *("  - " + p for p in problems),
                  f"msiexec status {status}; log {os.path.join(work, 'log.txt')}"]
        if output.strip():
            report += ["msiexec output:", output.rstrip()]
        report += ["log, from the case's first action:", *relevant_part(lines, case)]
        raise CaseFailure("\n".join(report))
    print(f"case {case['name']} ({args.arch}) passed: msiexec status {status}; "
          f"build {built - started:.2f} s, install {installed - install_started:.2f} s, "
          f"total {time.monotonic() - started:.2f} s")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--arch", required=True, choices=tuple(PREFIXES), help="the prefix the case runs in")
    parser.add_argument("--cases", required=True, help="the case table (a Python file with CASES)")
    parser.add_argument("--list", action="store_true", help="print the names of the cases for ARCH")
    parser.add_argument("--ports", action="store_true",
                        help="print NAME PORT for each case of ARCH that uses a real loopback port")
    parser.add_argument("--case", help="the case to run")
    parser.add_argument("--dll", help="the custom-action DLL")
    parser.add_argument("--work", help="a folder of this case's own; emptied first")
    parser.add_argument("--path", action="append", default=[], help="NAME=UNIX_PATH, a ${NAME} Windows path")
    parser.add_argument("--var", action="append", default=[], help="NAME=VALUE, a ${NAME} text")
    args = parser.parse_args()
    if args.list:
        print("\n".join(case["name"] for case in cases_for(load_cases(args.cases), args.arch)))
        return 0
    if args.ports:
        print("\n".join(f"{case['name']} {case['port']}" for case in cases_for(load_cases(args.cases), args.arch)
                        if "port" in case))
        return 0
    if not (args.case and args.dll and args.work):
        parser.error("--case, --dll and --work are needed to run a case")
    try:
        return run_case(args)
    except CaseFailure as failure:
        print(failure, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
