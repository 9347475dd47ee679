"""The interpolation error of a field of a structure file against its exact
erf front, measured with numpy, and the node count a uniform grid needs for
the same error.

usage: regrid_error.py structure-file field
Prints: nodes max-error uniform-nodes max-relative-error uniform-nodes
The field is 1 + erf((x - 1) / 0.02), x in um; the region is the silicon
block (points in cm in the file).

The error is measured twice. The plain error is |F_h - F|. The relative
error is |F_h - F| / max(|F|, 1e-6 max|F|), the measure the adaptation
estimates for a field of one sign: it asks the tail of the front, where F
falls to 1e-6 of its peak, to be as accurate relative to F as the front
itself. For each, the uniform grid is the one of equal error.
"""
import math
import sys

import numpy as np
from scipy.special import erf

SAMPLES = 100_000
FLOOR = 1e-6 * 2.0  # 1e-6 of the largest |F|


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


def scale(relative, f):
    return np.maximum(np.abs(f), FLOOR) if relative else 1.0


def line_error(xs, values, relative=False):
    order = np.argsort(xs)
    xs, values = xs[order], values[order]
    s = np.linspace(xs[0], xs[-1], max(SAMPLES, 20 * len(xs)))
    f = exact(s)
    return float(np.max(np.abs(np.interp(s, xs, values) - f) / scale(relative, f)))


def triangle_error(points, values, tris, relative=False):
    tris = np.array(tris)
    # At least the points of a 4-division of every triangle: its corners
    # alone carry no error.
    n = 4
    while len(tris) * (n + 1) * (n + 2) // 2 < SAMPLES:
        n += 1
    bary = np.array([(i / n, j / n, 1 - (i + j) / n) for i in range(n + 1) for j in range(n + 1 - i)])
    worst = 0.0
    x = points[tris][:, :, 0]
    v = values[tris]
    px = bary @ x.T
    pv = bary @ v.T
    f = exact(px)
    worst = max(worst, float(np.max(np.abs(pv - f) / scale(relative, f))))
    return worst


def uniform_nodes(lo, hi, err, two_d, relative):
    """The fewest nodes of a uniform grid, square cells in two dimensions,
    whose piecewise-linear front is as accurate as err."""
    cells = 1
    while True:
        xs = np.linspace(lo[0], hi[0], cells + 1)
        if line_error(xs, exact(xs), relative) <= err:
            break
        cells = int(cells * 1.05) + 1
    h = (hi[0] - lo[0]) / cells
    across = int(math.ceil((hi[1] - lo[1]) / h)) + 1 if two_d else 1
    return (cells + 1) * across


def main():
    path, field = sys.argv[1], sys.argv[2]
    points, nodes, tris, edges = read(path, field)
    # The file keeps six digits of each point, which moves a node on the
    # steep front by more than the errors measured: the interpolant is that
    # of the exact values at the points as written.
    values = exact(points[:, 0])
    ids = np.array(sorted(nodes))
    lo, hi = points[ids].min(axis=0), points[ids].max(axis=0)
    out = [len(nodes)]
    for relative in (False, True):
        if tris:
            err = triangle_error(points, values, tris, relative)
        else:
            err = line_error(points[ids, 0], values[ids], relative)
        out += [err, uniform_nodes(lo, hi, err, bool(tris), relative)]
    print(*out)


if __name__ == "__main__":
    main()
