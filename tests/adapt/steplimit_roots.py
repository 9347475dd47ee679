#!/usr/bin/python3
"""CheckTet and CheckLine against numpy.roots.

For 10^3 seeded random tetrahedra and corner velocities the limit must be
the smallest positive real root of det(e + t f) = 0.05 N to a relative
1e-9 (+infinity when there is none). Left out: draws whose two nearest
real roots lie within 1e-4 of each other (the root is ill-conditioned
there) and draws whose cubic coefficient falls under the trimming
threshold. The segment is checked the same way against |d + t w|² =
0.0025 |d|².

usage: steplimit_roots.py GEOMPROBE
"""
import math
import subprocess
import sys

import numpy as np

EPS = 1e-12


def det(a, b, c):
    return float(np.dot(a, np.cross(b, c)))


def tet_reference(p, m):
    e = [p[k] - p[0] for k in (1, 2, 3)]
    f = [m[k] - m[0] for k in (1, 2, 3)]
    n = det(*e)
    d1 = det(f[0], e[1], e[2]) + det(e[0], f[1], e[2]) + det(e[0], e[1], f[2])
    d2 = det(e[0], f[1], f[2]) + det(f[0], e[1], f[2]) + det(f[0], f[1], e[2])
    d3 = det(*f)
    j = math.copysign(max(EPS ** 3, abs(0.95 * n)), n)
    c = [1.0, d1 / j, d2 / j, d3 / j]
    # The trimming threshold of the cubic coefficient.
    if abs(c[3]) < max(math.exp(-20.72326583694641 * 3), 1e-9 * abs(c[2])):
        return None
    return roots_answer([d3, d2, d1, 0.95 * n])


def line_reference(p, m):
    d = p[1] - p[0]
    w = m[1] - m[0]
    L = float(np.dot(d, d))
    s = max(EPS * EPS, abs(0.9974999999999999 * L))
    c = [1.0, 2 * float(np.dot(d, w)) / s, float(np.dot(w, w)) / s]
    if abs(c[2]) < max(math.exp(-20.72326583694641 * 2), 1e-9 * abs(c[1])):
        return None
    return roots_answer([c[2], c[1], c[0]])


def roots_answer(coeffs):
    """The smallest positive real root, or inf; None when ill-conditioned."""
    r = np.roots(coeffs)
    scale = max(1.0, max(abs(r)))
    real = sorted(x.real for x in r if abs(x.imag) <= 1e-12 * scale)
    if len(real) != len(r):
        # A complex pair close to the real axis is a near-double root.
        for x in r:
            if abs(x.imag) > 1e-12 * scale and abs(x.imag) < 1e-4:
                return None
    for a, b in zip(real, real[1:]):
        if abs(a - b) < 1e-4:
            return None
    pos = [x for x in real if x > 0]
    return min(pos) if pos else math.inf


def main():
    probe = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    rng = np.random.default_rng(1212)
    requests, expected = ["eps %r" % EPS], [None]
    skipped = 0
    while len(requests) < 1001:
        p = rng.uniform(-1, 1, (4, 3))
        m = rng.uniform(-1, 1, (4, 3)) * rng.choice([0.1, 1.0, 10.0])
        want = tet_reference(p, m)
        if want is None:
            skipped += 1
            continue
        requests.append("checktet " + " ".join(repr(float(v)) for v in (*p.ravel(), *m.ravel())))
        expected.append(want)
    while len(requests) < 1301:
        p = rng.uniform(-1, 1, (2, 3))
        m = rng.uniform(-1, 1, (2, 3))
        want = line_reference(p, m)
        if want is None:
            skipped += 1
            continue
        requests.append("checkline " + " ".join(repr(float(v)) for v in (*p.ravel(), *m.ravel())))
        expected.append(want)

    answers, _ = probe.communicate("\n".join(requests) + "\n")
    answers = [None] + [float(a) for a in answers.split()[1:]]
    wrong = []
    finite = 0
    for i in range(1, len(requests)):
        want, got = expected[i], answers[i]
        if math.isinf(want):
            ok = math.isinf(got) and got > 0
        else:
            finite += 1
            ok = abs(got - want) <= 1e-9 * abs(want)
        if not ok:
            wrong.append((requests[i], want, got))
    for w in wrong[:20]:
        print("%s: numpy %r, probe %r" % w)
    print("%d cases (%d finite), %d left out, %d wrong" % (len(requests) - 1, finite, skipped, len(wrong)))
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
