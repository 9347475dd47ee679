#!/usr/bin/env python3
"""Every test's time limit guards against a hang only.

usage: check_limits.py CTEST BUILD_DIR FLOOR TIMES UNRECORDED SLOWDOWN

A test's TIMEOUT must be at least TIMES x SLOWDOWN x its COST (its seconds
in the normal build on two quiet cores; UNRECORDED for a test without one,
SLOWDOWN the checked build's pace against the normal one) and never under
FLOOR seconds, so that a machine loaded several times over gives the
verdict a quiet one does. A test without a limit of its own would run
under ctest's default, which nothing here sets: it fails too. The tests
come from ctest's own listing, the unit tests found in their binaries
included; nothing is timed.
"""
import json
import os
import subprocess
import sys
import tempfile


def tests_of(ctest, build):
    """Each test's properties. ctest asked in the build directory while a
    run goes on there would start a log of its own over the run's: it is
    asked from a directory that includes the build's tests."""
    with tempfile.TemporaryDirectory(prefix="tervan-limits-") as where:
        with open(os.path.join(where, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % os.path.abspath(build))
        out = subprocess.run([ctest, "--show-only=json-v1"], cwd=where, capture_output=True, text=True, check=True)
    return {t["name"]: {p["name"]: p["value"] for p in t.get("properties", [])}
            for t in json.loads(out.stdout)["tests"]}


def main():
    ctest, build = sys.argv[1:3]
    floor, times, unrecorded, slowdown = (float(a) for a in sys.argv[3:7])
    tests = tests_of(ctest, build)
    faults = []
    for name, props in sorted(tests.items()):
        cost = props.get("COST")
        least = max(floor, times * slowdown * (unrecorded if cost is None else float(cost)))
        limit = props.get("TIMEOUT")
        if limit is None:
            faults.append("%s: no time limit (at least %g s)" % (name, least))
        elif float(limit) < least:
            faults.append("%s: a limit of %g s, under %g s (cost %s)" % (
                name, float(limit), least, "unrecorded" if cost is None else "%g s" % float(cost)))
    for f in faults:
        print("FAIL  " + f)
    print("%d tests, %d with a limit under the rule" % (len(tests), len(faults)))
    if faults:
        print("A test's limit is set by tervan_time_limits in tests/CMakeLists.txt from its recorded "
              "cost; a long test goes into the cost table there.")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
