#!/usr/bin/python3
"""The level-set engine beside scikit-fmm.

1. Fast marching (LevelSet::ExtVelocity) from a circle of radius 0.25 on an
   n x n grid over [-0.5, 0.5]^2, with the band 5h (the commands' band) and
   unbounded (the final re-distancing), beside skfmm.distance of the same
   samples on the same grid (best of 3). The probe times the march alone.
2. InitializeLevel: the signed distance of 10^6 grid nodes to a flat
   surface of 2000 edges.
3. Contour of a comb-shaped zero level (50 teeth) on 2000 x 500 nodes and
   its smaller copies, to show it stays linear.

usage: bench/levelset_bench.py [-b BUILD_DIR] [SIZES...]   # default 250 500 1000 2000
"""
import os
import subprocess
import sys
import time

import numpy as np
import skfmm


def run(probe, *args):
    out = subprocess.run([probe, *map(str, args)], check=True, capture_output=True, text=True).stdout.split()
    return {out[i]: float(out[i + 1]) for i in range(0, len(out) - 1, 2)}


def main():
    args = sys.argv[1:]
    build = "build"
    if args[:1] == ["-b"]:
        build, args = args[1], args[2:]
    sizes = [int(a) for a in args] or [250, 500, 1000, 2000]
    probe = os.path.join(build, "tests", "levelsetprobe")
    print("| n | nodes | band 5h | per node | unbounded | per node | skfmm.distance | ratio (unbounded) |")
    print("|---|---|---|---|---|---|---|---|")
    for n in sizes:
        h = 1.0 / n
        band = run(probe, "march", n, 5 * h)
        full = run(probe, "march", n, "inf")
        nodes = int(full["nodes"])
        m = int(round(nodes ** 0.5))
        xs = np.linspace(-0.5, 0.5, m)
        X, Y = np.meshgrid(xs, xs)
        phi0 = np.hypot(X, Y) - 0.25
        best = 1e9
        for _ in range(3):
            t0 = time.perf_counter()
            skfmm.distance(phi0, dx=float(xs[1] - xs[0]))
            best = min(best, time.perf_counter() - t0)
        print(f"| {n} | {nodes} | {band['seconds']:.3g} s | {band['seconds'] / nodes * 1e9:.0f} ns "
              f"| {full['seconds']:.3g} s | {full['seconds'] / nodes * 1e9:.0f} ns | {best:.3g} s "
              f"| {full['seconds'] / best:.2f} |")
    init = run(probe, "init", 1000, 2000)
    print(f"\nInitializeLevel: {int(init['edges'])} edges, {int(init['nodes'])} nodes: {init['seconds']:.3g} s "
          f"({init['seconds'] / (init['nodes'] * init['edges'] * 2) * 1e9:.2f} ns per node and entity)")
    print("\n| comb grid | nodes | contour points | Contour | per node |")
    print("|---|---|---|---|---|")
    for nx, ny, teeth in ((500, 125, 12), (1000, 250, 25), (2000, 500, 50)):
        c = run(probe, "comb", nx, ny, teeth)
        print(f"| {nx} x {ny} | {int(c['nodes'])} | {int(c['points'])} | {c['seconds']:.3g} s "
              f"| {c['seconds'] / c['nodes'] * 1e9:.0f} ns |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
