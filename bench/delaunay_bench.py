#!/usr/bin/python3
"""The Delaunay pass beside scipy.spatial.Delaunay on the same points.

For each size: seeded random points in the unit square (scaled to 1 um),
triangulated validly but far from Delaunay (the Delaunay triangulation of
the points stretched 10x in y); tervan's pass (bench/DelaunayPass.cpp,
timed inside the driver: the flips alone) brings it back, and scipy
triangulates the original points from scratch. The smallest size also
checks that both agree.

usage: bench/delaunay_bench.py [-b BUILD_DIR] [SIZES...]
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import Delaunay


def main():
    args = sys.argv[1:]
    build = "build"
    if len(args) >= 2 and args[0] == "-b":
        build, args = args[1], args[2:]
    sizes = [int(float(a)) for a in args] or [10000, 100000, 1000000]
    driver = os.path.join(build, "bench", "delaunay_pass")
    print("%9s %10s %12s %12s %8s %14s" % ("points", "flips", "tervan s", "scipy s", "ratio", "tervan us/flip"))
    with tempfile.TemporaryDirectory() as work:
        for n in sizes:
            pts = np.random.default_rng(n).random((n, 2)) * 1e-4
            stretched = Delaunay(pts * np.array([1.0, 10.0])).simplices.astype(np.int32)
            path = os.path.join(work, "in.bin")
            with open(path, "wb") as f:
                f.write(np.array([n, len(stretched)], dtype=np.int32).tobytes())
                f.write(pts.astype(np.float64).tobytes())
                f.write(stretched.tobytes())
            outpath = os.path.join(work, "out.txt") if n == sizes[0] else None
            cmd = [driver, path] + ([outpath] if outpath else [])
            words = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()
            flips, tervan = int(words[1]), float(words[3])
            best = float("inf")
            for _ in range(3):
                start = time.perf_counter()
                truth = Delaunay(pts)
                best = min(best, time.perf_counter() - start)
            if outpath:
                got = {frozenset(map(int, line.split())) for line in open(outpath)}
                want = {frozenset(map(int, t)) for t in truth.simplices}
                print("# %d points: tervan %s scipy" % (n, "equals" if got == want else "DIFFERS FROM"))
            print("%9d %10d %12.4f %12.4f %8.1f %14.3f" % (n, flips, tervan, best, tervan / best,
                                                           1e6 * tervan / max(flips, 1)))


if __name__ == "__main__":
    main()
