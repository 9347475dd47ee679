"""The build of the command reference: every registered command has an
entry, and a registered command without one fails the build with its name.

usage: reference_check.py GEN-REFERENCE TERVAN COMMAND-LIST DOC-SOURCE REFERENCE-TXT
"""
import os
import subprocess
import sys
import tempfile

gen, tervan, command_list, source, reference = sys.argv[1:6]
# A sanitizer build reports no leaks of the listing program at its exit.
env = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
names = subprocess.run([command_list], check=True, capture_output=True, text=True, env=env).stdout.split()
failures = []

# The built reference holds a heading per registered command.
with open(reference) as f:
    lines = f.read().split("\n")
headings = {lines[i] for i in range(len(lines) - 1) if lines[i + 1] == "-" * len(lines[i]) and lines[i]}
missing = [n for n in names if n not in headings]
if missing or len(names) < 50:
    failures.append("reference.txt lacks %s (of %d commands)" % (missing, len(names)))

# A command with no option table and no written entry fails the build,
# named; the same list without it builds.
with tempfile.TemporaryDirectory() as work:
    listing = os.path.join(work, "commands")
    for planted, expect_ok in ((["notACommand"], False), ([], True)):
        with open(listing, "w") as f:
            f.write("\n".join(names + planted) + "\n")
        r = subprocess.run([sys.executable, gen, "--tervan", tervan, "--commands", listing, "--source", source,
                            "--out", os.path.join(work, "out")], capture_output=True, text=True)
        ok = r.returncode == 0
        if ok != expect_ok or (planted and "no entry for notACommand" not in r.stderr):
            failures.append("planted %s: status %d, %s" % (planted, r.returncode, r.stderr.strip()))
for f in failures:
    print("FAIL  " + f)
sys.exit(1 if failures else 0)
