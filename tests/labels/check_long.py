#!/usr/bin/env python3
"""Every test of 5 s or more in the normal build carries the label `long`.

usage: check_long.py CTEST BUILD_DIR

Runs last in a run of the normal build's suite (the cleanup of a fixture
every other test requires) and judges two things:

1. The record. A test whose COST (its seconds in the normal build on two
   quiet cores, the cost table of tests/CMakeLists.txt) is 5 or more must
   carry `long`. This verdict reads no clock: every machine gives the same.

2. This run's times, for the tests the record does not hold. A machine
   with two loaded cores runs every test two or three times slower than
   eight idle ones, so a time is read against the run's own pace: the
   median, over the recorded tests of this run, of measured over recorded
   seconds. The load and the number of cores scale the recorded tests'
   times as they scale the others', but not evenly: the load of a busy
   machine comes and goes over a run, and the long recorded tests run
   first, so a short test at the end can read two or three times its
   normal time at the run's pace (tests of 2-3 s read 5-8 s on a machine
   whose load rose late). So a test without `long` whose time so
   normalised reaches 5 s is named in a note, and one that reaches four
   times that, which no such scatter gives a short test, fails. A test
   the note names goes into the record, which then judges it by rule 1 on
   every machine alike. A run of fewer than five recorded tests (a run of
   a few chosen tests) has no pace to read and judges the record only.

The times come from the log ctest writes as the tests end
(Testing/Temporary/LastTest.log.tmp while the run goes on).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

MARK = 5.0
# How far past the mark a measured time must read to fail rather than be
# noted (rule 2).
SCATTER = 4.0
MIN_RECORDED = 5
SELF = "labels.long"


def tests_of(ctest, build):
    """Each test's COST and labels. ctest asked in the build directory
    would start a log of its own there, over the one of the run going on:
    it is asked from a directory that includes the build's tests."""
    with tempfile.TemporaryDirectory(prefix="tervan-labels-") as where:
        with open(os.path.join(where, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % os.path.abspath(build))
        out = subprocess.run([ctest, "--show-only=json-v1"], cwd=where, capture_output=True, text=True, check=True)
    tests = {}
    for t in json.loads(out.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests[t["name"]] = (props.get("COST"), props.get("LABELS", []))
    return tests


def times_of_this_run(build):
    """Seconds of each test ended so far in the run going on."""
    log = os.path.join(build, "Testing", "Temporary", "LastTest.log.tmp")
    if not os.path.exists(log):
        return {}
    times, name = {}, None
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"^\d+/\d+ Test: (\S+)$", line)
            if m:
                name = m.group(1)
                continue
            m = re.match(r"^Test time =\s*([0-9.]+) sec", line)
            if m and name is not None:
                times[name] = float(m.group(1))
                name = None
    return times


def main():
    ctest, build = sys.argv[1:3]
    times = times_of_this_run(build)
    tests = tests_of(ctest, build)
    faults = []
    for name, (cost, labels) in sorted(tests.items()):
        if cost is not None and cost >= MARK and "long" not in labels:
            faults.append("%s: recorded at %g s in the normal build, without the label long" % (name, cost))

    ratios = [times[n] / c for n, (c, _) in tests.items() if n in times and c is not None and c > 0]
    if len(ratios) < MIN_RECORDED:
        print("%d recorded tests in this run: the times are not judged, the record is" % len(ratios))
    else:
        pace = statistics.median(ratios)
        print("this run's pace: %.2f times the recorded seconds (median of %d tests)" % (pace, len(ratios)))
        for name, seconds in sorted(times.items()):
            if name == SELF or name not in tests:
                continue
            cost, labels = tests[name]
            if cost is not None or "long" in labels or seconds / pace < MARK:
                continue
            said = "%s: %.1f s here, %.1f s at the recorded pace, without the label long" % (
                name, seconds, seconds / pace)
            if seconds / pace >= SCATTER * MARK:
                faults.append(said)
            else:
                print("NOTE  " + said + " (fails from %g s)" % (SCATTER * MARK))
    for f in faults:
        print("FAIL  " + f)
    if faults:
        print("A test of %g s or more in the normal build goes on the list of tests labelled long "
              "and into the cost table of tests/CMakeLists.txt." % MARK)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
