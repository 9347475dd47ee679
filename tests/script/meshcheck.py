"""Reads a mesh file with meshio and prints what the writer tests compare:
the point count, the cells per type, whether every cell has a positive
volume (tetrahedra, hexahedra at each corner) or area (triangles,
quadrilaterals), and, when the file has the point data "Dop" (or "DopX" ...)
and "E", the largest difference of Dop from x and of E from (x, y, z).

usage: meshcheck.py FILE [FORMAT]
"""
import sys

import meshio
import numpy as np

m = meshio.read(sys.argv[1], file_format=sys.argv[2] if len(sys.argv) > 2 else None)
p = m.points
if p.shape[1] == 2:
    p = np.hstack([p, np.zeros((len(p), 1))])
cells = {}
positive = True
for block in m.cells:
    c = block.data
    cells[block.type] = cells.get(block.type, 0) + len(c)
    if block.type == "tetra":
        v = np.einsum("ij,ij->i", p[c[:, 1]] - p[c[:, 0]], np.cross(p[c[:, 2]] - p[c[:, 0]], p[c[:, 3]] - p[c[:, 0]]))
        positive = positive and bool(np.all(v > 0))
    elif block.type == "hexahedron":
        for a, b, d, e in ((0, 1, 3, 4), (1, 2, 0, 5), (2, 3, 1, 6), (3, 0, 2, 7),
                           (4, 7, 5, 0), (5, 4, 6, 1), (6, 5, 7, 2), (7, 6, 4, 3)):
            v = np.einsum("ij,ij->i", p[c[:, b]] - p[c[:, a]], np.cross(p[c[:, d]] - p[c[:, a]], p[c[:, e]] - p[c[:, a]]))
            positive = positive and bool(np.all(v > 0))
    elif block.type in ("triangle", "quad"):
        a = np.cross(p[c[:, 1]] - p[c[:, 0]], p[c[:, 2]] - p[c[:, 0]])[:, 2]
        positive = positive and bool(np.all(a > 0))
out = ["points", str(len(m.points)), "cells", "{" + " ".join("%s %d" % kv for kv in sorted(cells.items())) + "}",
       "positive", str(int(positive))]
d = m.point_data
if "Dop" in d:
    err = float(np.max(np.abs(np.ravel(d["Dop"]) - p[:, 0])))
    if "E" in d:
        e = np.reshape(d["E"], (len(p), 3))
    else:
        e = np.stack([np.ravel(d["EX"]), np.ravel(d["EY"]), np.ravel(d["EZ"])], axis=1)
    err = max(err, float(np.max(np.abs(e - p))))
    out += ["fielderror", "%.1e" % err]
print(" ".join(out))
