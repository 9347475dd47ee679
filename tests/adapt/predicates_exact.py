#!/usr/bin/python3
"""cmcircle and ccsphere against exact rational arithmetic (fractions).

The probe answers for float inputs; the reference applies the same
tolerance test to the same floats exactly. Cases: seeded random points,
points near the circle or sphere with |s|/R² from 1e-8 to 1e-2 on both
sides of the 1e-6 band (none within 1 % of a band edge), thin triangles
down to a relative area of 1e-6, integer co-circular and co-spherical
points (0) and collinear or coplanar corners (2).

usage: predicates_exact.py GEOMPROBE
"""
import math
import random
import subprocess
import sys
from fractions import Fraction as F

EPS = 1e-12
TOL = 1e-6


def exact_circle(p, a, b, c, t):
    p, a, b, c = ([F(v) for v in q] for q in (p, a, b, c))
    ux, uy = b[0] - a[0], b[1] - a[1]
    vx, vy = c[0] - a[0], c[1] - a[1]
    d = ux * vy - uy * vx
    if abs(d) < F(EPS) ** 2:
        return 2, None
    uu, vv = ux * ux + uy * uy, vx * vx + vy * vy
    cx = (vy * uu - uy * vv) / (2 * d)
    cy = (ux * vv - vx * uu) / (2 * d)
    r2 = cx * cx + cy * cy
    s = (p[0] - a[0] - cx) ** 2 + (p[1] - a[1] - cy) ** 2 - r2
    return code(s, r2, t), s / r2


def det3(u, v, w):
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0])
            + u[2] * (v[0] * w[1] - v[1] * w[0]))


def exact_sphere(a, b, c, d, p, t):
    a, b, c, d, p = ([F(v) for v in q] for q in (a, b, c, d, p))
    u, v, w = ([q[i] - a[i] for i in range(3)] for q in (b, c, d))
    det = det3(u, v, w)
    if abs(det) < F(EPS) ** 3:
        return 2, None
    rhs = [sum(x * x for x in q) / 2 for q in (u, v, w)]
    # Cramer's rule for o . u = |u|²/2, o . v = |v|²/2, o . w = |w|²/2.
    o = []
    for k in range(3):
        m = [list(r) for r in (u, v, w)]
        for i in range(3):
            m[i][k] = rhs[i]
        o.append(det3(*m) / det)
    r2 = sum(x * x for x in o)
    s = sum((p[i] - a[i] - o[i]) ** 2 for i in range(3)) - r2
    return code(s, r2, t), s / r2


def code(s, r2, t):
    t = F(t)
    if s < -t * r2:
        return 1
    if s > t * r2:
        return -1
    return 0


def clear_of_edges(ratio):
    """No sample within 1 % of a band edge or of 0."""
    if ratio is None:
        return True
    r = abs(float(ratio))
    return abs(r - TOL) > 0.01 * TOL and r > 0.01 * TOL


def main():
    probe = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    rng = random.Random(20261212)
    requests, expected, labels = ["eps %r" % EPS], [None], [None]

    def circle(p, a, b, c, label, t=TOL, want=None):
        got, ratio = exact_circle(p, a, b, c, t)
        if want is None and not clear_of_edges(ratio):
            return False
        requests.append("cmcircle " + " ".join(repr(float(v)) for v in (*p, *a, *b, *c, t)))
        expected.append(got if want is None else want)
        labels.append(label)
        return True

    def sphere(a, b, c, d, p, label, t=TOL, want=None):
        got, ratio = exact_sphere(a, b, c, d, p, t)
        if want is None and not clear_of_edges(ratio):
            return False
        requests.append("ccsphere " + " ".join(repr(float(v)) for v in (*a, *b, *c, *d, *p, t)))
        expected.append(got if want is None else want)
        labels.append(label)
        return True

    def pt(n):
        return tuple(rng.uniform(-1, 1) for _ in range(n))

    for _ in range(10000):
        circle(pt(2), pt(2), pt(2), pt(2), "random circle")
        sphere(pt(3), pt(3), pt(3), pt(3), pt(3), "random sphere")

    # Near the circle: |s|/R² = 10^u on either side, u from -8 to -2.
    count = 0
    while count < 2000:
        a, b, c = pt(2), pt(2), pt(2)
        fa, fb, fc = ([F(v) for v in q] for q in (a, b, c))
        ux, uy, vx, vy = fb[0] - fa[0], fb[1] - fa[1], fc[0] - fa[0], fc[1] - fa[1]
        d = ux * vy - uy * vx
        if abs(d) < F(1, 100):
            continue
        uu, vv = ux * ux + uy * uy, vx * vx + vy * vy
        cx, cy = fa[0] + (vy * uu - uy * vv) / (2 * d), fa[1] + (ux * vv - vx * uu) / (2 * d)
        r2 = float((cx - fa[0]) ** 2 + (cy - fa[1]) ** 2)
        k = rng.choice((-1, 1)) * 10 ** rng.uniform(-8, -2)
        ang = rng.uniform(0, 6.283185307179586)
        r = math.sqrt(r2 * (1 + k))
        p = (float(cx) + r * math.cos(ang), float(cy) + r * math.sin(ang))
        if circle(p, a, b, c, "near circle %g" % k):
            count += 1

    count = 0
    while count < 2000:
        a, b, c, d = pt(3), pt(3), pt(3), pt(3)
        fa = [F(v) for v in a]
        u, v, w = ([F(q[i]) - fa[i] for i in range(3)] for q in (b, c, d))
        det = det3(u, v, w)
        if abs(det) < F(1, 100):
            continue
        rhs = [sum(x * x for x in q) / 2 for q in (u, v, w)]
        o = []
        for kk in range(3):
            m = [list(rw) for rw in (u, v, w)]
            for i in range(3):
                m[i][kk] = rhs[i]
            o.append(det3(*m) / det)
        r2 = float(sum(x * x for x in o))
        k = rng.choice((-1, 1)) * 10 ** rng.uniform(-8, -2)
        dirn = [rng.gauss(0, 1) for _ in range(3)]
        norm = math.sqrt(sum(x * x for x in dirn))
        r = math.sqrt(r2 * (1 + k))
        p = tuple(float(fa[i] + o[i]) + r * dirn[i] / norm for i in range(3))
        if sphere(a, b, c, d, p, "near sphere %g" % k):
            count += 1

    # Thin triangles: the third corner off the middle of a side by a
    # relative height from 1e-2 down to 1e-6.
    for i in range(2000):
        a, b = pt(2), pt(2)
        h = 10 ** rng.uniform(-6, -2)
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        nx, ny = -(b[1] - a[1]), b[0] - a[0]
        c = (mx + h * nx * rng.choice((-1, 1)), my + h * ny)
        circle(pt(2), a, b, c, "thin triangle %g" % h)
        circle(c, a, b, (mx - h * nx, my - h * ny), "thin triangle, far point %g" % h)

    # Integer points on one circle or sphere; collinear and coplanar corners.
    circle((4, 3), (0, 0), (4, 0), (0, 3), "integer rectangle", want=0)
    circle((3, 4), (-5, 0), (5, 0), (0, 5), "integer circle r=5", want=0)
    circle((-4, -3), (5, 0), (0, -5), (-3, 4), "integer circle r=5", want=0)
    sphere((0, 0, 0), (2, 0, 0), (0, 2, 0), (0, 0, 2), (2, 2, 2), "integer cube", want=0)
    sphere((3, 0, 0), (0, 3, 0), (0, 0, 3), (-3, 0, 0), (1, 2, 2), "integer sphere r=3", want=0)
    circle(pt(2), (0, 0), (1, 1), (2, 2), "collinear", want=2)
    circle((0, 0), (-1, 0), (0.5, 0), (3, 0), "collinear on the line", want=2)
    sphere((0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), pt(3), "coplanar", want=2)

    answers, _ = probe.communicate("\n".join(requests) + "\n")
    answers = answers.split()
    wrong = [(labels[i], requests[i], expected[i], answers[i])
             for i in range(1, len(requests)) if int(answers[i]) != expected[i]]
    for w in wrong[:20]:
        print("%s: %s: exact %d, probe %s" % w)
    kinds = {}
    for i in range(1, len(requests)):
        kinds[expected[i]] = kinds.get(expected[i], 0) + 1
    print("%d cases (by answer: %s), %d wrong" % (len(requests) - 1, kinds, len(wrong)))
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
