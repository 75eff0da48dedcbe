#!/usr/bin/env python3
"""Checks that each code block of a README section stands, line for line, in
the file it is taken from: the last `path` ending in a source suffix named in
the section's text before the block.

    check_snippets.py README SECTION REPO_ROOT [--whole] [--installed] [--altered]

--whole: each block is its file in full, not a part of it.
--installed: each file is one that a package source (.wxs) in its folder
installs (a File whose Source is the file's name).
--altered: the check passes when each block, one line changed, is caught.
"""

import os
import re
import sys

SOURCE = re.compile(r"`([^`\s]+\.(?:wxs|inf|py|cpp|h|txt|json))`")
FILE_SOURCE = re.compile(r"<File\b[^>]*\bSource=\"([^\"]+)\"")
OPTIONS = ("--whole", "--installed", "--altered")
INDENT = "    "


def section_lines(readme, title):
    lines = readme.split("\n")
    try:
        start = lines.index(title) + 1
    except ValueError:
        raise SystemExit(f"no section {title!r}")
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def blocks(lines):
    """(file named before it, its lines without the Markdown indent) for each indented block."""
    found, source, block = [], None, None
    for line in lines + [""]:
        if line.startswith(INDENT):
            if block is None:
                if source is None:
                    raise SystemExit(f"a code block names no file before it: {line.strip()!r}")
                block = (source, [])
                found.append(block)
            block[1].append(line[len(INDENT):])
        elif line.strip() == "" and block is not None:
            block[1].append("")
        else:
            block = None
            names = SOURCE.findall(line)
            source = names[-1] if names else source
    for _, text in found:
        while text and text[-1] == "":
            text.pop()
    return found


def stands_in(text, source_lines):
    return any(source_lines[i:i + len(text)] == text for i in range(len(source_lines) - len(text) + 1))


def whole_file(text, source_lines):
    while source_lines and source_lines[-1] == "":
        source_lines = source_lines[:-1]
    return text == source_lines


def installed_by_package(source, root):
    folder = os.path.dirname(os.path.join(root, source))
    for name in sorted(os.listdir(folder)):
        if name.endswith(".wxs"):
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                if os.path.basename(source) in FILE_SOURCE.findall(file.read()):
                    return True
    return False


def problems(found, root, whole=False):
    out = []
    for source, text in found:
        with open(os.path.join(root, source), encoding="utf-8") as file:
            source_lines = file.read().split("\n")
        if whole and not whole_file(text, source_lines):
            out.append(f"a block of {len(text)} lines is not the whole of {source}")
        elif not stands_in(text, source_lines):
            missing = next((line for line in text if line not in source_lines), None)
            detail = f"no line {missing!r}" if missing is not None else "its lines in another order or spacing"
            out.append(f"a block of {len(text)} lines is not in {source}: {detail}")
    return out


def installation_problems(found, root):
    return [f"no package source beside {source} installs it"
            for source in sorted({source for source, _ in found}) if not installed_by_package(source, root)]


def main():
    options = sys.argv[4:]
    if len(sys.argv) < 4 or any(option not in OPTIONS for option in options) or len(set(options)) != len(options):
        raise SystemExit(__doc__)
    readme, title, root = sys.argv[1:4]
    whole = "--whole" in options
    with open(readme, encoding="utf-8") as file:
        found = blocks(section_lines(file.read(), title))
    if not found:
        print(f"{readme}: section {title!r} has no code block")
        return 1
    if "--altered" in options:
        uncaught = []
        for source, text in found:
            middle = len(text) // 2
            altered = text[:middle] + [text[middle] + " x"] + text[middle + 1:]
            if not problems([(source, altered)], root, whole):
                uncaught.append(f"an altered line of a block from {source} went unnoticed: {altered[middle]!r}")
        print("\n".join(uncaught) or f"each of the {len(found)} blocks, with one line altered, is caught")
        return 1 if uncaught else 0
    found_problems = problems(found, root, whole)
    if "--installed" in options:
        found_problems += installation_problems(found, root)
    for problem in found_problems:
        print(f"{readme}: {problem}")
    if not found_problems:
        print(f"{len(found)} blocks of {title!r} stand in their files: "
              + ", ".join(sorted({source for source, _ in found})))
    return 1 if found_problems else 0


if __name__ == "__main__":
    sys.exit(main())
