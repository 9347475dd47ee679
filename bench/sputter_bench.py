#!/usr/bin/python3
"""`sputter oxide rate=0.1 time=0.1 sp1=0.8 sp2=0.5` (re-emission on) on flat
silicon W um wide (W = 1, 2, 4: about 100, 200 and 400 front points at
the level-set spacing 0.01 um). Per step, the CPU seconds of the speed
model's re-emission work (the "Total Sputter Time" less that of the same
run with direct flux only, sp1 = 1, over the level-set steps taken): the
view-factor sums between every pair of front points, each pair's
visibility sampled every 1.2 spacings, and the dense re-emission solve.
Beside it, in the same run, numpy evaluates the same sums on the same
front (the points of the flat surface at the grid spacing, the surface
function sampled along each pair at the same stride, the angle factors,
the inverse of I - (1 - sp2) V and its product with the direct flux),
timed with its own clock (mean of 3).

usage: bench/sputter_bench.py [-b BUILD_DIR] [WIDTHS...]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

SCRIPT = """
line x loc=0 tag=t spacing=0.01
line x loc=0.5 tag=b spacing=0.05
line y loc=0 tag=l spacing=0.05
line y loc=WIDTH tag=r spacing=0.05
region silicon xlo=t xhi=b ylo=l yhi=r
init
sputter oxide rate=0.1 time=0.1 STICK
"""


def run_tervan(exe, width, stick):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "sp.tcl")
        with open(path, "w") as f:
            f.write(SCRIPT.replace("WIDTH", str(width)).replace("STICK", stick))
        out = subprocess.run([exe, path, "-noplot"], cwd=d, capture_output=True, text=True).stdout
    steps = len(re.findall(r"^Time: ", out, re.M))
    total = float(re.search(r"^Total Sputter Time: ([-0-9.e+]+)", out, re.M).group(1))
    return steps, total


def numpy_sums(width_cm, h, sp2=0.5):
    """The view-factor sums of a flat front at x = 0 over [0, width]."""
    y = np.arange(0.0, width_cm + 0.5 * h, h)
    n = len(y)
    pts = np.stack([np.zeros(n), y], axis=1)
    normal = np.tile(np.array([-1.0, 0.0]), (n, 1))
    i, j = np.triu_indices(n, 1)
    r = pts[j] - pts[i]
    d = np.hypot(r[:, 0], r[:, 1])
    # Visibility: the surface function (x, negative in the solid) sampled
    # along every pair at 1.2 spacings; a pair is hidden where it dips in.
    step = 1.2 * h
    visible = np.ones(len(i), dtype=bool)
    k = 1
    while True:
        o = k * step
        live = o < d
        if not live.any():
            break
        s = pts[i[live]] + r[live] * (o / d[live])[:, None]
        visible[np.nonzero(live)[0][s[:, 0] > 1e-12]] = False
        k += 1
    ca = np.einsum("ij,ij->i", r, normal[i]) / d
    cb = np.einsum("ij,ij->i", -r, normal[j]) / d
    v = np.zeros((n, n))
    f = np.where(visible, 2 * ca * cb / (np.pi * d), 0.0) * h
    v[i, j] = f
    v[j, i] = f
    direct = np.ones(n)
    m = np.linalg.inv(np.eye(n) - (1 - sp2) * v)
    return n, sp2 * (m @ direct)


def main():
    args = sys.argv[1:]
    build = "build"
    if args[:1] == ["-b"]:
        build, args = args[1], args[2:]
    widths = [float(a) for a in args] or [1, 2, 4]
    exe = os.path.join(build, "bin", "tervan")
    print("| width (um) | front points | steps | re-emission per step | numpy sums | ratio |")
    print("|---|---|---|---|---|---|")
    for w in widths:
        # The sums' share: the same run with re-emission (sp1 = 0.8,
        # sp2 = 0.5) less the run with direct flux only (sp1 = 1).
        steps, total = run_tervan(os.path.abspath(exe), w, "sp1=0.8 sp2=0.5")
        _, direct = run_tervan(os.path.abspath(exe), w, "sp1=1 sp2=1")
        prep = total - direct
        reps = 3
        t0 = time.process_time()
        for _ in range(reps):
            n, _ = numpy_sums(w * 1e-4, 1e-6)
        tn = (time.process_time() - t0) / reps
        per = prep / max(steps, 1)
        print(f"| {w:g} | {n} | {steps} | {per:.4f} s | {tn:.4f} s | {per / tn:.1f} |")


if __name__ == "__main__":
    main()
