#!/usr/bin/env python3
"""Checks run_whole_program.py on whole_program_sample: a skipped test is listed with its reason,
a crash names its test and the tests after it still run, and the exit status tells both apart.

    run_whole_program_check.py RUNNER SAMPLE SCRATCH_DIR
"""

import os
import subprocess
import sys

runner, sample, scratch = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(crash):
    env = dict(os.environ)
    env.pop("VELMORA_SAMPLE_CRASH", None)
    if crash:
        env["VELMORA_SAMPLE_CRASH"] = "1"
    prefix = os.path.join(scratch, "sample-crash" if crash else "sample")
    p = subprocess.run([sys.executable, runner, prefix, sample], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return p.returncode, p.stdout.decode("utf-8", "replace"), prefix


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


code, out, prefix = run(False)
check(code == 0, "a clean run with a skip exits 0 (got %d)" % code)
check("Sample.IsSkipped: sem o serviço de exemplo" in out, "the skip and its reason are listed")
check(read(prefix + ".skipped") == "Sample.IsSkipped: sem o serviço de exemplo\n",
      "the skip is written to the summary file")
check(read(prefix + ".crashed") is None, "no crash file for a clean run")

code, out, prefix = run(True)
check(code == 1, "a run with a crash exits 1 (got %d)" % code)
check("o teste Sample.CrashesWhenAsked derrubou o programa" in out, "the crash names its test")
check("[       OK ] Sample.RunsAfterTheCrash" in out, "the test after the crash still runs")
check(out.count("[       OK ] Sample.Passes") == 1, "the tests before the crash run once")
check("Sample.CrashesWhenAsked" in (read(prefix + ".crashed") or ""),
      "the crash is written to the summary file")

for f in failures:
    print("FALHOU: " + f)
if failures:
    print(out)
sys.exit(1 if failures else 0)
