#!/usr/bin/python3
"""`vesk_grid regrid` of an erf front beside FreeFEM's adaptmesh.

The field 1 + erf((x - 1) / 0.02) (x in um) on the strip 0..2 um by
0.05 um: tervan regrids by it at several ErrorAdd levels (until the node
count stays), FreeFEM adapts its isotropic mesh to the same function at
several err levels (8 rounds). For each mesh: nodes, the largest error of
the piecewise-linear field, plain and relative to max(|F|, 1e-6 max|F|)
(numpy, the measures of the regrid tests), and the user CPU seconds of the
adaptation: three rounds, tools interleaved, each pinned to one core;
min and median.

usage: bench/regrid_bench.py [-b BUILD_DIR] [-c CORE]
"""
import os
import resource
import runpy
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
measure = runpy.run_path(os.path.join(HERE, "..", "tests", "script", "regrid_error.py"))

TERVAN = """
line x loc=0 spacing=0.1 tag=top
line x loc=2 spacing=0.1 tag=bot
line y loc=0 spacing=0.05 tag=l
line y loc=0.05 spacing=0.05 tag=r
region silicon xlo=top xhi=bot ylo=l yhi=r
init
pdbSet Silicon Grid ErrorAdd %(level)s
pdbSet Silicon Grid ErrorDel [expr {%(level)s / 10}]
set nodes -1
set t0 [clock milliseconds]
for {set i 0} {$i < 40} {incr i} {
    sel z=1+erf((x-1)/0.02) name=F
    vesk_grid regrid err=F
    set now [expr {int([vesk_grid quality nodes])}]
    if {$now == $nodes} break
    set nodes $now
}
sel z=1+erf((x-1)/0.02) name=F
struct outfile=%(out)s
"""

FREEFEM = """
real w = 0.02;
mesh Th = square(20, 1, [2*x, 0.05*y]);
fespace Vh(Th, P1);
func f = 1 + erf((x - 1) / w);
Vh u = f;
for (int i = 0; i < 8; i++) {
    Th = adaptmesh(Th, u, err = %(level)s, nbvx = 2000000, hmin = 1e-6, iso = true);
    u = f;
}
savemesh(Th, "%(out)s");
"""


def child_seconds(run):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
    run()
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before


def error_of(points_um, tris):
    values = measure["exact"](points_um[:, 0])
    return (measure["triangle_error"](points_um, values, tris),
            measure["triangle_error"](points_um, values, tris, True))


PIN = ["taskset", "-c", "2"]
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")


def tervan(build, level, work):
    script = os.path.join(work, "front.tcl")
    out = os.path.join(work, "front.str")
    with open(script, "w") as f:
        f.write(TERVAN % {"level": level, "out": out})
    env = dict(ENV, TRVNHOME=os.path.join(build, "share", "tervan"))
    exe = os.path.join(build, "bin", "tervan")
    secs = child_seconds(lambda: subprocess.run(PIN + [exe, script, "-noplot"], env=env, check=True,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    points, nodes, tris, _ = measure["read"](out, "F")
    return len(nodes), *error_of(points, tris), secs


def freefem(level, work):
    script = os.path.join(work, "front.edp")
    out = os.path.join(work, "front.msh")
    with open(script, "w") as f:
        f.write(FREEFEM % {"level": level, "out": out})
    secs = child_seconds(lambda: subprocess.run(PIN + ["FreeFem++", "-nw", script], check=True, cwd=work, env=ENV,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    with open(out) as f:
        words = f.read().split()
    nv, nt = int(words[0]), int(words[1])
    at = 3
    points = np.array([[float(words[at + 3 * i]), float(words[at + 3 * i + 1]), 0.0] for i in range(nv)])
    at += 3 * nv
    tris = [[int(words[at + 4 * i + k]) - 1 for k in range(3)] for i in range(nt)]
    return nv, *error_of(points, tris), secs


def main():
    args = sys.argv[1:]
    build = "build"
    while len(args) >= 2:
        if args[0] == "-b":
            build = args[1]
        elif args[0] == "-c":
            PIN[2] = args[1]
        args = args[2:]
    runs = [("tervan", level) for level in ("8e-3", "4e-3", "2e-3")]
    runs += [("FreeFEM", level) for level in ("0.02", "0.01", "0.005", "0.0025")]
    seconds = {run: [] for run in runs}
    found = {}
    with tempfile.TemporaryDirectory() as work:
        for _ in range(3):
            for tool, level in runs:
                if tool == "tervan":
                    n, e, r, s = tervan(build, level, work)
                else:
                    n, e, r, s = freefem(level, work)
                found[(tool, level)] = (n, e, r)
                seconds[(tool, level)].append(s)
    print("os.getloadavg() after:", " ".join("%.1f" % v for v in os.getloadavg()))
    print("%-8s %8s %8s %12s %12s %8s %8s" % ("tool", "level", "nodes", "max error", "max rel", "min s", "median s"))
    for run in runs:
        n, e, r = found[run]
        s = seconds[run]
        print("%-8s %8s %8d %12.3e %12.3e %8.2f %8.2f" % (run + (n, e, r, min(s), float(np.median(s)))))


main()
