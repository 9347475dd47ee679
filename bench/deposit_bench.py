#!/usr/bin/python3
"""`deposit` of 0.1 um of oxide on a trench 0.6 wide and 0.5 deep in
silicon 2 um wide, at level-set spacings (tolerance) 0.02, 0.01, 0.005 and
0.0025 um, remeshed through the Triangle stand-in and through Gmsh. The CPU
seconds that the command prints are split into the signed-distance start
(total less the advance and the remeshing), the level-set updates, the
extension of the speed and the remeshing (the rest of the advance-and-remesh
time; the process's own share, without the mesher it runs).

Beside them, in the same run:
- skfmm.travel_time on a grid of the same node count (when scikit-fmm is
  installed: run with /usr/bin/python3);
- the bare mesher: every mesher run of the remeshing is recorded (its
  arguments and a copy of its work directory, by a stand-in program that
  then runs the real one), and run again alone on the same files.

Each tervan run is pinned to one core; the rounds interleave the project,
the peer and the bare mesher. Seconds are user CPU; min and median over the
rounds.

usage: bench/deposit_bench.py [-b BUILD_DIR] [-r ROUNDS] [-c CORE] [TOLERANCES...]
"""
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCRIPT = """
pdbSet LevelSet gmsh GMSH
line x loc=0 tag=t spacing=0.05
line x loc=0.5 tag=f spacing=0.05
line x loc=1 tag=b spacing=0.2
line y loc=0 tag=l spacing=0.1
line y loc=0.7 tag=tl spacing=0.05
line y loc=1.3 tag=tr spacing=0.05
line y loc=2 tag=r spacing=0.1
region silicon xlo=f xhi=b ylo=l yhi=r
region silicon xlo=t xhi=f ylo=l yhi=tl
region silicon xlo=t xhi=f ylo=tr yhi=r
region photoresist xlo=t xhi=f ylo=tl yhi=tr
init
strip photoresist
deposit oxide rate=0.1 time=1 tolerance=TOL
"""

# The stand-in: keeps the arguments and a copy of the directory of the
# last argument (the mesher's input), then runs the real program.
RECORDER = """#!/bin/sh
keep=KEEP
n=$(ls "$keep" | grep -c '\\.argv$')
last=""
for a in "$@"; do last="$a"; done
dir=$(dirname "$last")
cp -r "$dir" "$keep/$n.dir"
printf '%s\\n' "$dir" > "$keep/$n.argv"
printf '%s\\n' REAL "$@" >> "$keep/$n.argv"
exec REAL "$@"
"""


def number(out, label):
    m = re.search("^" + label + r" ([-0-9.e+]+)$", out, re.M)
    return float(m.group(1)) if m else float("nan")


def child_cpu():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime


def recorder(path, real, keep):
    with open(path, "w") as f:
        f.write(RECORDER.replace("KEEP", keep).replace("REAL", real))
    os.chmod(path, 0o755)


def shadow_home(build, wd, keep):
    """A TRVNHOME whose src/triangle is the recorder, the rest linked."""
    real = os.path.join(build, "share", "tervan")
    home = os.path.join(wd, "home")
    os.makedirs(os.path.join(home, "src"))
    for e in os.listdir(real):
        if e != "src":
            os.symlink(os.path.join(real, e), os.path.join(home, e))
    for e in os.listdir(os.path.join(real, "src")):
        if e != "triangle":
            os.symlink(os.path.join(real, "src", e), os.path.join(home, "src", e))
    recorder(os.path.join(home, "src", "triangle"), os.path.realpath(os.path.join(real, "src", "triangle")), keep)
    bindir = os.path.join(wd, "bin")
    os.makedirs(bindir)
    recorder(os.path.join(bindir, "gmsh"), shutil.which("gmsh") or "gmsh", keep)
    return home, bindir


def bare_mesher(keep, core):
    """User CPU seconds of every recorded mesher run, run again alone."""
    runs = sorted((int(n.split(".")[0]) for n in os.listdir(keep) if n.endswith(".argv")))
    total = 0.0
    for k in runs:
        with open(os.path.join(keep, "%d.argv" % k)) as f:
            lines = f.read().split("\n")[:-1]
        olddir, argv = lines[0], lines[1:]
        newdir = os.path.join(keep, "%d.dir" % k)
        argv = [newdir + a[len(olddir):] if a.startswith(olddir) and olddir != "." else a for a in argv]
        t0 = child_cpu()
        subprocess.run(["taskset", "-c", str(core)] + argv, cwd=newdir, check=True, capture_output=True)
        total += child_cpu() - t0
    return total, len(runs)


def tervan(build, exe, tol, gmsh, core):
    with tempfile.TemporaryDirectory() as wd:
        keep = os.path.join(wd, "keep")
        os.makedirs(keep)
        home, bindir = shadow_home(build, wd, keep)
        env = dict(os.environ, TRVNHOME=home, PATH=bindir + os.pathsep + os.environ["PATH"],
                   OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
        path = os.path.join(wd, "deposit.tcl")
        with open(path, "w") as f:
            f.write(SCRIPT.replace("TOL", str(tol)).replace("GMSH", "1" if gmsh else "0"))
        out = subprocess.run(["taskset", "-c", str(core), exe, path, "-noplot"], cwd=wd, env=env, check=True,
                             capture_output=True, text=True).stdout
        total = number(out, "Total Deposit Time")
        advance = number(out, "Deposition Grid")
        prep, ext, upd = (number(out, k) for k in ("Velocity Preparation", "Extension Velocity", "Level Set Updates"))
        row = {"start": total - advance, "updates": upd, "extension": prep + ext,
               "remeshing": advance - prep - ext - upd, "total": total}
        row["mesher"], row["runs"] = bare_mesher(keep, core)
    return row


def peer(nx, ny):
    import numpy as np
    import skfmm
    x, _ = np.meshgrid(np.linspace(-0.1, 0.5, nx), np.linspace(0, 2, ny), indexing="ij")
    t0 = time.process_time()
    skfmm.travel_time(x, np.ones_like(x), dx=[0.6 / nx, 2.0 / ny])
    return time.process_time() - t0


def main():
    args = sys.argv[1:]
    build, rounds, core = "build", 3, 2
    while args[:1] in (["-b"], ["-r"], ["-c"]):
        if args[0] == "-b":
            build = args[1]
        elif args[0] == "-r":
            rounds = int(args[1])
        else:
            core = int(args[1])
        args = args[2:]
    tolerances = [float(a) for a in args] or [0.02, 0.01, 0.005, 0.0025]
    build = os.path.abspath(build)
    exe = os.path.join(build, "bin", "tervan")
    try:
        import numpy  # noqa: F401
        import skfmm  # noqa: F401
        have_peer = True
    except ImportError:
        have_peer = False
    keys = ["start", "updates", "extension", "remeshing", "total", "mesher", "skfmm"]
    samples = {}
    for _ in range(rounds):
        for tol in tolerances:
            # The box: the surface's x span (0.5 um) plus the layer and 3
            # spacings each side, by the structure's width.
            nx, ny = round((0.5 + 0.1 + 6 * tol) / tol), round(2.0 / tol)
            for road in ("triangle", "gmsh"):
                row = tervan(build, exe, tol, road == "gmsh", core)
                row["skfmm"] = peer(nx, ny) if have_peer else float("nan")
                row["nodes"] = nx * ny
                samples.setdefault((road, tol), []).append(row)
    print("load average: %.1f %.1f %.1f" % os.getloadavg())
    print("| road | tolerance (um) | grid nodes | " + " | ".join(keys) +
          " | mesher runs | remeshing + mesher / mesher |")
    print("|---" * (len(keys) + 5) + "|")
    for (road, tol), rows in samples.items():
        def cell(k):
            v = [r[k] for r in rows]
            return "%.3f / %.3f" % (min(v), statistics.median(v))
        ratio = [(r["remeshing"] + r["mesher"]) / r["mesher"] for r in rows if r["mesher"] > 0]
        print("| %s | %g | %d | %s | %d | %s |" % (
            road, tol, rows[0]["nodes"], " | ".join(cell(k) for k in keys), rows[0]["runs"],
            "%.1f / %.1f" % (min(ratio), statistics.median(ratio)) if ratio else "-"))


if __name__ == "__main__":
    main()
