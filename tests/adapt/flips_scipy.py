#!/usr/bin/python3
"""The Delaunay pass against scipy.spatial.Delaunay.

300 seeded random points come in a structure file triangulated validly
but not Delaunay (the Delaunay triangulation of the points stretched 10x
in y); after `init infile=` the triangles must equal scipy's Delaunay
triangulation of the points, and the area must be kept.

usage: flips_scipy.py TERVAN_EXE WORKDIR
"""
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np
from scipy.spatial import Delaunay

UM = 1e-4  # centimetres per micrometre


def incircle_margin(tri, pts):
    """The smallest |s| / R² over the interior edges of the triangulation
    (s: the squared distance of the far corner from the circumcentre minus
    R², exact in rationals)."""
    worst = float("inf")
    for t, nbrs in zip(tri.simplices, tri.neighbors):
        a, b, c = (tuple(map(Fraction, pts[i])) for i in t)
        d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]))
        ux = ((a[0] ** 2 + a[1] ** 2) * (b[1] - c[1]) + (b[0] ** 2 + b[1] ** 2) * (c[1] - a[1])
              + (c[0] ** 2 + c[1] ** 2) * (a[1] - b[1])) / d
        uy = ((a[0] ** 2 + a[1] ** 2) * (c[0] - b[0]) + (b[0] ** 2 + b[1] ** 2) * (a[0] - c[0])
              + (c[0] ** 2 + c[1] ** 2) * (b[0] - a[0])) / d
        r2 = (a[0] - ux) ** 2 + (a[1] - uy) ** 2
        for n in nbrs:
            if n < 0:
                continue
            far = [i for i in tri.simplices[n] if i not in t][0]
            p = tuple(map(Fraction, pts[far]))
            s = (p[0] - ux) ** 2 + (p[1] - uy) ** 2 - r2
            worst = min(worst, abs(float(s / r2)))
    return worst


def points(seed):
    rng = np.random.default_rng(seed)
    return rng.random((300, 2)) * UM


def main():
    exe, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    # The first seed whose Delaunay triangulation has no four points within
    # 1e-4 of a common circle.
    for seed in range(1, 100):
        pts = points(seed)
        truth = Delaunay(pts)
        if incircle_margin(truth, pts) > 1e-4:
            break
    stretched = Delaunay(pts * np.array([1.0, 10.0]))
    start = {frozenset(t) for t in stretched.simplices}
    want = {frozenset(t) for t in truth.simplices}
    assert start != want, "the stretched triangulation is already Delaunay"

    infile = os.path.join(work, "flips-in.str")
    outfile = os.path.join(work, "flips-out.str")
    with open(infile, "w") as f:
        for x, y in pts:
            f.write("c %r %r 0\n" % (x, y))
        f.write("r 0 Silicon 1\n")
        for i in range(len(pts)):
            f.write("n %d\n" % i)
        for t in stretched.simplices:
            f.write("f3 %d %d %d\n" % tuple(t))
    script = os.path.join(work, "flips.tcl")
    with open(script, "w") as f:
        f.write("init {infile=%s}\nstruct {outfile=%s}\n" % (infile, outfile))
    subprocess.run([exe, script, "-noplot"], check=True, stdout=subprocess.DEVNULL)

    # The written points are rounded: each is matched to its nearest input.
    got_pts, tris = [], []
    with open(outfile) as f:
        for line in f:
            w = line.split()
            if w and w[0] == "c":
                got_pts.append((float(w[1]), float(w[2])))
            elif w and w[0] == "f3":
                tris.append(tuple(int(v) for v in w[1:4]))
    got_pts = np.array(got_pts)
    index = [int(np.argmin(((pts - p) ** 2).sum(axis=1))) for p in got_pts]
    assert len(set(index)) == len(pts), "points lost or merged"
    got = {frozenset(index[i] for i in t) for t in tris}

    def area(ts):
        total = 0.0
        for t in ts:
            a, b, c = (pts[i] for i in t)
            total += abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2
        return total

    hull = area(truth.simplices)
    failures = []
    if got != want:
        failures.append("triangles differ: %d missing, %d extra" % (len(want - got), len(got - want)))
    if abs(area([tuple(t) for t in got]) - hull) > 1e-12 * hull:
        failures.append("area %r, hull %r" % (area([tuple(t) for t in got]), hull))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("seed %d: %d triangles, %d flipped away" % (seed, len(got), len(start - want)))


if __name__ == "__main__":
    main()
