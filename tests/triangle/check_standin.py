#!/usr/bin/env python3
"""Checks the Triangle stand-in against geometry computed here with numpy.

usage: check_standin.py TRIANGLE_PROGRAM WORKDIR
"""
import math
import os
import subprocess
import sys

import numpy as np

PROGRAM, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def write_poly(name, verts, segs, holes=(), regions=None, first=1, markers=False, header_attrs=1):
    path = os.path.join(WORK, name)
    with open(path + ".poly", "w") as f:
        f.write("# a comment line\n")
        f.write(f"{len(verts)} 2 {header_attrs} {1 if markers else 0}\n")
        for i, v in enumerate(verts):
            attrs = " ".join(repr(float(a)) for a in v[2:2 + header_attrs])
            f.write(f"{i + first} {v[0]!r} {v[1]!r} {attrs}{' 0' if markers else ''}\n")
        f.write(f"{len(segs)} 0\n")
        for i, (a, b) in enumerate(segs):
            f.write(f"{i + first} {a + first} {b + first}\n")
        f.write(f"{len(holes)}\n")
        for i, h in enumerate(holes):
            f.write(f"{i + first} {h[0]!r} {h[1]!r}\n")
        if regions is not None:
            f.write(f"{len(regions)}\n")
            for i, r in enumerate(regions):
                f.write(f"{i + first} " + " ".join(repr(float(x)) for x in r) + "\n")
    return path


def run(switches, path):
    for end in (".1.node", ".1.ele"):
        if os.path.exists(path + end):
            os.remove(path + end)
    return subprocess.run([PROGRAM, switches, path], capture_output=True, text=True, timeout=120)


def read_mesh(path):
    with open(path + ".1.node") as f:
        lines = [l.split() for l in f if l.strip() and not l.startswith("#")]
    n, dim, na, nm = map(int, lines[0])
    first = int(lines[1][0])
    pts = np.array([[float(w[1]), float(w[2])] for w in lines[1:1 + n]])
    attrs = np.array([[float(x) for x in w[3:3 + na]] for w in lines[1:1 + n]])
    marks = np.array([int(w[3 + na]) for w in lines[1:1 + n]]) if nm else None
    raw = [(w[1], w[2]) for w in lines[1:1 + n]]
    with open(path + ".1.ele") as f:
        el = [l.split() for l in f if l.strip() and not l.startswith("#")]
    t, three, ra = map(int, el[0])
    tris = np.array([[int(x) - first for x in w[1:4]] for w in el[1:1 + t]])
    tattr = np.array([float(w[4]) for w in el[1:1 + t]]) if ra else None
    return dict(first=first, pts=pts, attrs=attrs, marks=marks, tris=tris, tattr=tattr, raw=raw,
                header=lines[0], eheader=el[0])


def areas(m):
    p = m["pts"][m["tris"]]
    return 0.5 * ((p[:, 1, 0] - p[:, 0, 0]) * (p[:, 2, 1] - p[:, 0, 1])
                  - (p[:, 2, 0] - p[:, 0, 0]) * (p[:, 1, 1] - p[:, 0, 1]))


def min_angles(m):
    p = m["pts"][m["tris"]]
    out = []
    for k in range(3):
        a, b, c = p[:, k], p[:, (k + 1) % 3], p[:, (k + 2) % 3]
        u, v = b - a, c - a
        cos = (u * v).sum(1) / np.linalg.norm(u, axis=1) / np.linalg.norm(v, axis=1)
        out.append(np.degrees(np.arccos(np.clip(cos, -1, 1))))
    return np.min(out, axis=0)


def edges(m):
    e = set()
    for t in m["tris"]:
        for k in range(3):
            a, b = int(t[k]), int(t[(k + 1) % 3])
            e.add((min(a, b), max(a, b)))
    return e


def segment_covered(m, a, b, ed):
    """True when the output edges lying on segment a-b chain from a to b."""
    pa, pb = m["pts"][a], m["pts"][b]
    d = pb - pa
    L2 = d @ d
    on = []
    for i, p in enumerate(m["pts"]):
        w = p - pa
        cross = d[0] * w[1] - d[1] * w[0]
        s = (w @ d) / L2
        if abs(cross) <= 1e-12 * L2 and -1e-12 <= s <= 1 + 1e-12:
            on.append((s, i))
    on.sort()
    return all((min(i, j), max(i, j)) in ed for (_, i), (_, j) in zip(on, on[1:]))


def shoelace(poly):
    x, y = np.array(poly).T
    return 0.5 * abs(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))


# 1. Two regions with attributes and area bounds, a hole in the first;
#    coordinates that decimal fractions cannot represent exactly.
s = 1e-4
outer = [(0.0, 0.0), (4.1 * s, 0.0), (4.1 * s, 2.3 * s), (2.05 * s, 2.9 * s), (0.0, 2.3 * s)]
mid = [(2.05 * s, 0.0), (2.05 * s, 2.9 * s)]
hole = [(0.7 * s, 0.6 * s), (1.3 * s, 0.6 * s), (1.3 * s, 1.7 * s), (0.7 * s, 1.7 * s)]
verts = [(x, y, 0.5) for x, y in outer + [mid[0]] + hole]
# outer ring with the split point on the bottom edge: 0 5 1 2 3 4
ring = [0, 5, 1, 2, 3, 4]
segs = [(ring[i], ring[(i + 1) % len(ring)]) for i in range(len(ring))]
segs.append((5, 3))  # the split between the regions
segs += [(6, 7), (7, 8), (8, 9), (9, 6)]
bound1, bound2 = 0.05 * s * s, 0.02 * s * s
path = write_poly("regions", verts, segs, holes=[(1.0 * s, 1.0 * s)],
                  regions=[(0.2 * s, 0.2 * s, 1.0, bound1), (3.0 * s, 1.0 * s, 2.0, bound2)])
r = run("-pq20aAQ", path)
check(r.returncode == 0, "regions: exit 0 " + r.stderr)
if r.returncode == 0:
    m = read_mesh(path)
    A = areas(m)
    check((A > 0).all(), "regions: every triangle counter-clockwise")
    check(min_angles(m).min() >= 20.0 - 1e-9, f"regions: smallest angle {min_angles(m).min()} >= 20")
    cent = m["pts"][m["tris"]].mean(axis=1)
    left = cent[:, 0] < 2.05 * s
    check((A[left] <= bound1 * (1 + 1e-12)).all(), "regions: left areas within their bound")
    check((A[~left] <= bound2 * (1 + 1e-12)).all(), "regions: right areas within their bound")
    check(((m["tattr"] == 1.0) == left).all() and ((m["tattr"] == 2.0) == ~left).all(),
          "regions: attributes by region")
    inhole = ((cent[:, 0] > 0.7 * s) & (cent[:, 0] < 1.3 * s) & (cent[:, 1] > 0.6 * s) & (cent[:, 1] < 1.7 * s))
    check(not inhole.any(), "regions: nothing in the hole")
    want = shoelace(outer) - shoelace(hole)
    check(abs(A.sum() - want) <= 1e-12 * want, f"regions: total area {A.sum()} vs {want}")
    ed = edges(m)
    check(all(segment_covered(m, a, b, ed) for a, b in segs), "regions: every segment a union of edges")
    check(all(float(m["raw"][i][0]) == verts[i][0] and float(m["raw"][i][1]) == verts[i][1]
              for i in range(len(verts))), "regions: input vertices exact and in place")
    check(m["header"][1:] == ["2", "1", "1"] and m["eheader"][1:] == ["3", "1"], "regions: headers")
    check(np.allclose(m["attrs"][:, 0], 0.5), "regions: vertex attribute interpolated")
    check(len(m["pts"]) > len(verts) + 20, "regions: the area bounds refine")
    # Markers: 1 on every boundary vertex (outer ring and hole), 0 inside.
    bnd = set()
    for a, b in segs:
        if (a, b) != (5, 3):
            bnd.update((a, b))
    check(all(m["marks"][i] == 1 for i in bnd), "regions: boundary input vertices marked")

# 2. -pqY on a thin layer: 40 points over 2 um at depth 0 above a
#    bumpy old surface 0.1 um below; boundary vertices stay the input.
n = 40
top = [(0.0, 2e-4 * i / (n - 1)) for i in range(n)]
bottom = [(1e-5 + 2e-7 * math.sin(7 * i), 2e-4 * (1 - i / (n - 1))) for i in range(n)]
lv = [(x, y, 1.0) for x, y in top + bottom]
lseg = [(i, (i + 1) % len(lv)) for i in range(len(lv))]
path = write_poly("layer", lv, lseg)
r = run("-pqY", path)
check(r.returncode == 0, "layer: exit 0 " + r.stderr)
if r.returncode == 0:
    m = read_mesh(path)
    ed = edges(m)
    check(all((min(a, b), max(a, b)) in ed for a, b in lseg), "layer: each segment one edge")
    bmarked = set(np.nonzero(m["marks"] == 1)[0])
    check(bmarked == set(range(len(lv))), "layer: boundary vertices exactly the input")
    check(all(float(m["raw"][i][0]) == lv[i][0] and float(m["raw"][i][1]) == lv[i][1]
              for i in range(len(lv))), "layer: input coordinates exact")
    check(abs(areas(m).sum() - shoelace([v[:2] for v in lv])) <= 1e-12 * shoelace([v[:2] for v in lv]),
          "layer: area")
    check("vertices" in r.stdout, "layer: a summary without Q")

# 2b. -pqY with an inner segment a thin strip from the boundary: the
#    strip's faces, too flat to mend without splitting a segment, have
#    (nearly) one circumcircle, whose centre lies behind the segment. Their
#    centres, a rounding error apart, must not both go in, each pair of
#    points making cells that call for more, down to cells 1e-20 across.
sv = [(1.5e-05, 1.9814356020833335e-05), (1.4999999999999999e-05, 2.0515643979166667e-05),
      (8.000000000000001e-06, 4.033e-05), (2e-05, 1.9132e-05), (2e-05, 9.7220559901584e-06), (6e-06, 0.0),
      (1.5263157894736842e-05, 1.9132e-05), (1.5263157894736842e-05, 2.1198e-05)]
sseg = [(i, (i + 1) % 6) for i in range(6)] + [(6, 7)]
path = write_poly("strip", [(x, y, 1.0) for x, y in sv], sseg)
r = run("-pqY", path)
check(r.returncode == 0, "strip: exit 0 " + r.stderr)
if r.returncode == 0:
    m = read_mesh(path)
    shortest = min(math.dist(sv[a], sv[b]) for a, b in sseg)
    d = m["pts"][:, None, :] - m["pts"][None, :, :]
    dist = np.sqrt((d ** 2).sum(axis=2)) + np.eye(len(m["pts"])) * 1.0
    check(dist.min() > 1e-3 * shortest, f"strip: points {dist.min():.3g} apart, {len(m['pts'])} points")
    check((6, 7) in edges(m), "strip: the inner segment one edge")
    check(abs(areas(m).sum() - shoelace(sv[:6])) <= 1e-12 * shoelace(sv[:6]), "strip: area")

# 3. Numbering from 0 is kept.
path = write_poly("zero", [(0.0, 0.0, 1), (1.0, 0.0, 1), (0.0, 1.0, 1)], [(0, 1), (1, 2), (2, 0)], first=0)
r = run("-pQ", path)
check(r.returncode == 0 and read_mesh(path)["first"] == 0 and len(read_mesh(path)["tris"]) == 1,
      "zero: numbered from 0, one triangle")

# 4. Refusals: exit non-zero, a message, no output written.
good = open(os.path.join(WORK, "zero.poly")).read()
bad_files = {
    "nosegcount": "3 2 1 0\n1 0 0 1\n2 1 0 1\n3 0 1 1\n",
    "notnumber": good.replace("1.0 0.0 1", "1.0 abc 1", 1),
    "nan": good.replace("1.0 0.0 1", "1.0 nan 1", 1),
    "unknownvertex": "3 2 1 0\n1 0 0 1\n2 1 0 1\n3 0 1 1\n3 0\n1 1 2\n2 2 3\n3 3 9\n0\n",
    "dim3": "3 3 1 0\n1 0 0 1\n2 1 0 1\n3 0 1 1\n3 0\n1 1 2\n2 2 3\n3 3 1\n0\n",
    "crossing": "4 2 0 0\n1 0 0\n2 1 1\n3 1 0\n4 0 1\n2 0\n1 1 2\n2 3 4\n0\n",
    "sequence": "3 2 1 0\n1 0 0 1\n3 1 0 1\n2 0 1 1\n3 0\n1 1 2\n2 2 3\n3 3 1\n0\n",
    "trailing": good + "0\nextra\n",
}
for name, text in bad_files.items():
    p = os.path.join(WORK, name)
    with open(p + ".poly", "w") as f:
        f.write(text)
    r = run("-pqQ", p)
    check(r.returncode != 0 and r.stderr.startswith("triangle: ") and not os.path.exists(p + ".1.node"),
          f"refused file {name}: rc {r.returncode} {r.stderr.strip()}")
for sw in ["-pqz", "-q", "-pq30", "-pq-1", "-pa0", "-pq2x0", "-pc"]:
    r = run(sw, os.path.join(WORK, "zero"))
    check(r.returncode != 0 and "triangle: " in r.stderr, f"refused switch {sw}: rc {r.returncode}")
r = run("-pQ", os.path.join(WORK, "missing"))
check(r.returncode != 0 and "cannot open" in r.stderr, "refused missing file")

if failures:
    print(len(failures), "failures")
    sys.exit(1)
print("stand-in checks passed")
