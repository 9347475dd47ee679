#!/usr/bin/python3
"""`deposit` of 0.1 um of oxide on a trench 0.6 wide and 0.5 deep in
silicon 2 um wide, through Triangle, at level-set spacings (tolerance)
0.02, 0.01, 0.005 and 0.0025 um. The CPU seconds that the command prints
are split into the signed-distance start (total less the advance and the
remeshing), the level-set updates, the extension of the speed and the
remeshing (the rest of the advance-and-remesh time). Beside them:
skfmm.travel_time on a grid of the same node count (best of 3), when
scikit-fmm is installed.

usage: bench/deposit_bench.py [-b BUILD_DIR] [TOLERANCES...]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

SCRIPT = """
pdbSet LevelSet gmsh 0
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


def number(out, label):
    m = re.search("^" + label + r" ([-0-9.e+]+)$", out, re.M)
    return float(m.group(1)) if m else float("nan")


def main():
    args = sys.argv[1:]
    build = "build"
    if args[:1] == ["-b"]:
        build, args = args[1], args[2:]
    tolerances = [float(a) for a in args] or [0.02, 0.01, 0.005, 0.0025]
    build = os.path.abspath(build)
    exe = os.path.join(build, "bin", "tervan")
    env = dict(os.environ, TRVNHOME=os.path.join(build, "share", "tervan"))
    try:
        import numpy as np
        import skfmm
    except ImportError:
        skfmm = None
    print("| tolerance (um) | grid nodes | start | updates | extension | remeshing | total | skfmm.travel_time |")
    print("|---|---|---|---|---|---|---|---|")
    for tol in tolerances:
        with tempfile.TemporaryDirectory() as wd:
            path = os.path.join(wd, "deposit.tcl")
            with open(path, "w") as f:
                f.write(SCRIPT.replace("TOL", str(tol)))
            out = subprocess.run([exe, path, "-noplot"], cwd=wd, env=env, check=True, capture_output=True,
                                 text=True).stdout
        total = number(out, "Total Deposit Time")
        advance = number(out, "Deposition Grid")
        prep, ext, upd = (number(out, k) for k in ("Velocity Preparation", "Extension Velocity", "Level Set Updates"))
        # The box: the surface's x span (0.5 um) plus the layer and 3
        # spacings each side, by the structure's width.
        nx = round((0.5 + 0.1 + 6 * tol) / tol)
        ny = round(2.0 / tol)
        peer = "-"
        if skfmm is not None:
            x, y = np.meshgrid(np.linspace(-0.1, 0.5, nx), np.linspace(0, 2, ny), indexing="ij")
            phi = x - 0.0
            best = float("inf")
            for _ in range(3):
                t0 = time.process_time()
                skfmm.travel_time(phi, np.ones_like(phi), dx=[0.6 / nx, 2.0 / ny])
                best = min(best, time.process_time() - t0)
            peer = "%.3f" % best
        print("| %g | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %s |" %
              (tol, nx * ny, total - advance, upd, prep + ext, advance - prep - ext - upd, total, peer))


if __name__ == "__main__":
    main()
