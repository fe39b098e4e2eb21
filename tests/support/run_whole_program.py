#!/usr/bin/env python3
"""Runs one GoogleTest program whole, as the sanitized test command does, and says what a whole run
would otherwise hide.

    run_whole_program.py SUMMARY PROGRAM [ARGS...]

The program's output goes through unchanged. Its "[ RUN ]" and result lines are followed, so that:
- a test that crashes the program (a sanitizer report, an abort, a signal) is named, and the
  program is started again for the tests that had not run yet (up to 20 times), so one crash
  hides no other test's result;
- a run that fails after every test ended (a leak found at exit) says so;
- skipped tests are listed at the end, with their reasons, and written to SUMMARY.skipped (one
  "Suite.Name: reason" per line; SUMMARY is a path without extension, its folder made when
  needed), which the test command prints after CTest's summary; crashes likewise to
  SUMMARY.crashed.
Exit status 0 when every test passed or was skipped and every run ended cleanly, else 1.
"""

import os
import re
import subprocess
import sys

RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)")
MAX_RESTARTS = 20


def describe(returncode):
    if returncode < 0:
        return "sinal %d" % -returncode
    return "status %d" % returncode


def run_once(command, done, skipped, failed):
    """Runs the program once; returns (returncode, the test left running or None)."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    running = None
    reason_lines = None  # after a "file:line: Skipped" line, what the test said
    for raw in proc.stdout:
        sys.stdout.buffer.write(raw)
        sys.stdout.buffer.flush()
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        m = RUN.match(line)
        if m:
            running = m.group(1)
            reason_lines = None
            continue
        m = ENDED.match(line)
        if m and m.group(2) == running:
            outcome, name = m.group(1), m.group(2)
            done.add(name)
            if outcome == "SKIPPED":
                skipped[name] = " ".join(l.strip() for l in (reason_lines or []) if l.strip())
            elif outcome == "FAILED":
                failed.add(name)
            running = None
            continue
        if running is not None and line.endswith(": Skipped"):
            reason_lines = []
        elif reason_lines is not None:
            reason_lines.append(line)
    proc.wait()
    return proc.returncode, running


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    summary, command = sys.argv[1], sys.argv[2:]
    program = os.path.basename(command[0])
    done, failed, crashed, skipped = set(), set(), [], {}
    status = 0
    # A filter given on the command line keeps its tests; the restarts leave out what already ran.
    positive, negative = "*", ""
    base = []
    for arg in command:
        if arg.startswith("--gtest_filter="):
            positive, _, negative = arg[len("--gtest_filter="):].partition("-")
        else:
            base.append(arg)
    exclude = []
    for attempt in range(MAX_RESTARTS + 1):
        args = list(base)
        left_out = [n for n in negative.split(":") if n] + sorted(exclude)
        args.append("--gtest_filter=" + (positive or "*") +
                    ("-" + ":".join(left_out) if left_out else ""))
        code, running = run_once(args, done, skipped, failed)
        if code == 0 and running is None:
            break
        if running is None:
            # Every test it started ended; the run failed anyway (failures, or a report at exit).
            if code != 0:
                status = 1
                if not failed:
                    crashed.append("%s: ao terminar, depois dos testes (%s)" %
                                   (program, describe(code)))
            break
        status = 1
        crashed.append("%s (%s)" % (running, describe(code)))
        sys.stdout.write("\n*** %s: o teste %s derrubou o programa (%s); "
                         "os testes que faltavam rodam de novo.\n" %
                         (program, running, describe(code)))
        sys.stdout.flush()
        exclude = sorted(done | {running})
        done.add(running)
    else:
        crashed.append("%s: parou de recomeçar depois de %d quedas" % (program, MAX_RESTARTS))
    if failed:
        status = 1

    os.makedirs(os.path.dirname(os.path.abspath(summary)), exist_ok=True)
    for suffix, lines in (("skipped", ["%s: %s" % kv for kv in sorted(skipped.items())]),
                          ("crashed", crashed)):
        path = "%s.%s" % (summary, suffix)
        if lines:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        elif os.path.exists(path):
            os.remove(path)
    if skipped:
        sys.stdout.write("\n%s: %d teste(s) pulado(s):\n" % (program, len(skipped)))
        for name, reason in sorted(skipped.items()):
            sys.stdout.write("  %s: %s\n" % (name, reason))
    for line in crashed:
        sys.stdout.write("QUEDA: %s\n" % line)
    return status


if __name__ == "__main__":
    sys.exit(main())
