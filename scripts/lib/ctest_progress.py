"""Copies ctest's output from standard input into a log and prints, every
INTERVAL seconds (30 unless given), one line of how many tests have finished
and failed, for scripts/test:

    ctest ... 2>&1 | python3 ctest_progress.py LOG [INTERVAL]

It ends when its input ends, that is with ctest. It reads in blocks, so a
flood of failure output never holds ctest back."""
import os
import re
import select
import signal
import sys
import time

# "  12/340 Test  #7: name ......   Passed    0.01 sec", or ***Failed, ***Timeout ...
RESULT = re.compile(rb"^ *(\d+)/(\d+) Test +#\d+: ")
PASSED = re.compile(rb" Passed +[0-9.]+ sec$")


def failed(line):
    return not (PASSED.search(line) or b"***Skipped" in line or b"(Disabled)" in line)


def main():
    # Ctrl-C ends the reader together with ctest, without a traceback.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    interval = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    finished, total, failures = 0, "?", 0
    pending = b""
    next_report = time.monotonic() + interval
    with open(sys.argv[1], "wb") as log:
        while True:
            ready, _, _ = select.select([0], [], [], max(0.0, next_report - time.monotonic()))
            if ready:
                chunk = os.read(0, 65536)
                if not chunk:
                    return
                log.write(chunk)
                log.flush()
                lines = (pending + chunk).split(b"\n")
                pending = lines.pop()
                for line in lines:
                    match = RESULT.match(line)
                    if match:
                        finished, total = int(match[1]), match[2].decode()
                        failures += failed(line)
            if time.monotonic() >= next_report:
                print(f"ctest: {finished}/{total} finished, {failures} failed", flush=True)
                next_report = time.monotonic() + interval


main()
