"""Shared helpers of the implant checks: run tervan on a script text, read
back the structure file it writes, and small statistics."""
import os
import subprocess
import tempfile

import numpy as np

TERVAN = None
WORK = None


def setup(exe, work):
    global TERVAN, WORK
    TERVAN = exe
    WORK = work
    os.makedirs(work, exist_ok=True)


def run(name, script, process=True):
    """Runs the script text in tervan (with -process); returns stdout.
    Raises with the output when tervan fails."""
    path = os.path.join(WORK, name + ".tcl")
    with open(path, "w") as f:
        f.write(script)
    args = [TERVAN, path, "-noplot"] + (["-process"] if process else [])
    p = subprocess.run(args, cwd=WORK, capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        raise RuntimeError("tervan failed on %s:\n%s\n%s" % (name, p.stdout[-3000:], p.stderr[-3000:]))
    return p.stdout


def read_structure(path):
    """Points (n x 3, cm), field names, and the meshes: list of (material,
    node point indices, node values (n x fields))."""
    pts, names, meshes = [], [], []
    cur = None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "c":
                pts.append([float(v) for v in w[1:4]])
            elif w[0] == "s":
                names = w[1:]
            elif w[0] in ("r", "i"):
                # Interface meshes ("i") are kept under their joined name.
                cur = [w[2], [], []]
                meshes.append(cur)
            elif w[0] == "n":
                cur[1].append(int(w[1]))
                cur[2].append([float(v) for v in w[2:]])
    return np.array(pts), names, [(m, np.array(i, dtype=int), np.array(v)) for m, i, v in meshes]


def field(path, name, material=None):
    """(points of the nodes, values) of a field over the bulk meshes (of
    one material when given)."""
    pts, names, meshes = read_structure(path)
    k = names.index(name)
    P, V = [], []
    for m, idx, vals in meshes:
        if m == "Gas" or "_" in m or (material is not None and m != material):
            continue
        P.append(pts[idx])
        V.append(vals[:, k])
    return np.concatenate(P), np.concatenate(V)


def profile_1d(path, name, material=None):
    """x (cm, sorted) and values of a field of a 1D structure."""
    P, V = field(path, name, material)
    o = np.argsort(P[:, 0], kind="stable")
    return P[o, 0], V[o]


def moments(x, c):
    """Dose, mean, standard deviation, skewness, kurtosis of a profile by
    the trapezoidal rule."""
    d = np.trapz(c, x)
    mu = np.trapz(x * c, x) / d
    var = np.trapz((x - mu) ** 2 * c, x) / d
    sd = np.sqrt(var)
    g = np.trapz((x - mu) ** 3 * c, x) / d / sd ** 3
    b = np.trapz((x - mu) ** 4 * c, x) / d / sd ** 4
    return d, mu, sd, g, b


FAILURES = []


def check(name, value, want, rel=None, abs_=None):
    ok = True
    if rel is not None:
        ok = abs(value - want) <= rel * abs(want)
    if abs_ is not None:
        ok = ok and abs(value - want) <= abs_
    print("%-60s %s  got %.6g want %.6g" % (name, "ok" if ok else "FAILED", value, want))
    if not ok:
        FAILURES.append(name)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
