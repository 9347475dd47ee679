"""The interpolation error of a field of a structure file against its exact
erf front, measured with numpy, and the node count a uniform grid needs for
the same error.

usage: regrid_error.py structure-file field
Prints: nodes max-error uniform-nodes
The field is 1 + erf((x - 1) / 0.02), x in um; the region is the silicon
block (points in cm in the file).
"""
import math
import sys

import numpy as np
from scipy.special import erf

SAMPLES = 100_000


def exact(x_um):
    return 1.0 + erf((x_um - 1.0) / 0.02)


def read(path, field):
    points, names, nodes, tris, edges = [], [], {}, [], []
    block = None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "c":
                points.append([float(v) * 1e4 for v in w[1:4]])
            elif w[0] == "s":
                names = w[1:]
            elif w[0] == "r":
                block = w[2] if len(w) > 2 else "Gas"
            elif w[0] == "i":
                block = "interface"
            elif block == "Silicon" and w[0] == "n":
                nodes[int(w[1])] = float(w[2 + names.index(field)])
            elif block == "Silicon" and w[0] == "f3":
                tris.append([int(v) for v in w[1:4]])
            elif block == "Silicon" and w[0] == "e":
                edges.append([int(w[1]), int(w[2])])
    return np.array(points), nodes, tris, edges


def line_error(xs, values):
    order = np.argsort(xs)
    xs, values = xs[order], values[order]
    s = np.linspace(xs[0], xs[-1], SAMPLES)
    return float(np.max(np.abs(np.interp(s, xs, values) - exact(s))))


def triangle_error(points, values, tris):
    tris = np.array(tris)
    n = 1
    while len(tris) * (n + 1) * (n + 2) // 2 < SAMPLES:
        n += 1
    bary = np.array([(i / n, j / n, 1 - (i + j) / n) for i in range(n + 1) for j in range(n + 1 - i)])
    worst = 0.0
    x = points[tris][:, :, 0]
    v = values[tris]
    px = bary @ x.T
    pv = bary @ v.T
    worst = max(worst, float(np.max(np.abs(pv - exact(px)))))
    return worst


def main():
    path, field = sys.argv[1], sys.argv[2]
    points, nodes, tris, edges = read(path, field)
    # The file keeps six digits of each point, which moves a node on the
    # steep front by more than the errors measured: the interpolant is that
    # of the exact values at the points as written.
    values = exact(points[:, 0])
    ids = np.array(sorted(nodes))
    if tris:
        err = triangle_error(points, values, tris)
        lo, hi = points[ids].min(axis=0), points[ids].max(axis=0)
    else:
        err = line_error(points[ids, 0], values[ids])
        lo, hi = points[ids].min(axis=0), points[ids].max(axis=0)
    # The uniform grid of equal error: the fewest cells along x whose
    # piecewise-linear front is as accurate, times as many along y.
    length = hi[0] - lo[0]
    cells = 1
    while True:
        xs = np.linspace(lo[0], hi[0], cells + 1)
        if line_error(xs, exact(xs)) <= err:
            break
        cells = int(cells * 1.05) + 1
    h = length / cells
    across = 1 if not tris else int(math.ceil((hi[1] - lo[1]) / h)) + 1
    print(len(nodes), err, (cells + 1) * across)


if __name__ == "__main__":
    main()
