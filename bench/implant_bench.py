#!/usr/bin/env python3
"""Times 2D Gaussian implants of tervan on tensor grids of about 10^4,
4*10^4 and 10^5 nodes, beside a numpy closed form of the same implant on
the same nodes: per exposed surface edge, the vertical Gaussian times the
difference of two error functions (the lateral Gaussian integrated along
the edge), the edges at the reflecting sides extended by five lateral
spreads as tervan extends them. Checks agreement to 1e-5 wherever the value
exceeds 1e-6 of the peak and prints the times per node and their ratio.

usage: implant_bench.py [TERVAN [TRVNHOME]]   (run with /usr/bin/python3)
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import special

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TERVAN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "tervan")
HOME = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "share", "tervan")

RP, DRP, LAT, DOSE = 0.1, 0.02, 0.03, 1e14   # um, um, um, cm-2
DEPTH, WIDTH = 0.5, 1.0                        # um


def read_structure(path):
    pts, names, nodes = [], [], []
    mesh = None
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "c":
                pts.append([float(v) for v in w[1:3]])
            elif w[0] == "s":
                names = w[1:]
            elif w[0] in ("r", "i"):
                mesh = w[2]
            elif w[0] == "n" and mesh == "Silicon":
                nodes.append([int(w[1])] + [float(v) for v in w[2:]])
    a = np.array(nodes)
    k = names.index("Boron")
    return np.array(pts)[a[:, 0].astype(int)], a[:, 1 + k]


def closed_form(P):
    """Concentration (cm-3) at points P (cm)."""
    rp, s, sl = RP * 1e-4, DRP * 1e-4, LAT * 1e-4
    # The vertical Gaussian normalised over [0, Rp + 100 s].
    norm = s * math.sqrt(2 * math.pi) * (1 - 0.5 * special.erfc(rp / (s * math.sqrt(2))))
    x, y = P[:, 0], P[:, 1]
    vert = DOSE * np.exp(-0.5 * ((x - rp) / s) ** 2) / norm
    ys = np.unique(np.round(y[np.abs(x) < 1e-12], 14))
    ys[0] -= 5 * sl
    ys[-1] += 5 * sl
    lateral = np.zeros_like(y)
    r2 = math.sqrt(2) * sl
    for a, b in zip(ys[:-1], ys[1:]):
        lateral += 0.5 * (special.erf((y - a) / r2) - special.erf((y - b) / r2))
    return vert * lateral


def run(n):
    nx = ny = int(round(math.sqrt(n)))
    work = tempfile.mkdtemp(prefix="tervan-implant-bench-")
    mom = os.path.join(work, "g.mom")
    with open(mom, "w") as f:
        for e in (10, 100):
            f.write("%g %g %g 0 3 %g\n" % (e, RP, DRP, LAT))
    script = f"""
solution name=Boron implantable atm=11
line x loc=0 spac={DEPTH / (nx - 1)} tag=top
line x loc={DEPTH} spac={DEPTH / (nx - 1)} tag=bot
line y loc=0 spac={WIDTH / (ny - 1)} tag=l
line y loc={WIDTH} spac={WIDTH / (ny - 1)} tag=r
region silicon xlo=top xhi=bot ylo=l yhi=r
init
implant Boron table silicon gaussian file={mom} min.conc=1
set t [lindex [time {{implant Boron energy=10 dose={DOSE}}}] 0]
puts "IMPLANT_US $t"
struct outfile={os.path.join(work, "b.str")}
exit
"""
    path = os.path.join(work, "b.tcl")
    with open(path, "w") as f:
        f.write(script)
    out = subprocess.run([TERVAN, path, "-noplot"], cwd=work, capture_output=True, text=True,
                         env=dict(os.environ, TRVNHOME=HOME), check=True).stdout
    t_tervan = float(re.search(r"IMPLANT_US (\S+)", out).group(1)) * 1e-6
    P, c = read_structure(os.path.join(work, "b.str"))
    c = c - 1.0
    # The file keeps six digits of each coordinate; the nodes lie on the
    # grid lines, so take the exact line positions.
    hx, hy = DEPTH / (nx - 1) * 1e-4, WIDTH / (ny - 1) * 1e-4
    P = np.stack([np.round(P[:, 0] / hx) * hx, np.round(P[:, 1] / hy) * hy], axis=1)
    t0 = time.perf_counter()
    ref = closed_form(P)
    t_numpy = time.perf_counter() - t0
    big = ref > 1e-6 * ref.max()
    err = np.max(np.abs(c[big] - ref[big]) / ref[big])
    return len(P), t_tervan, t_numpy, err


def main():
    print("%8s %14s %14s %8s %12s" % ("nodes", "tervan us/node", "numpy us/node", "ratio", "max rel err"))
    ok = True
    for n in (10**4, 4 * 10**4, 10**5):
        nodes, tt, tn, err = run(n)
        print("%8d %14.3f %14.3f %8.1f %12.2e" % (nodes, tt / nodes * 1e6, tn / nodes * 1e6, tt / tn, err))
        ok = ok and err <= 1e-5
    if not ok:
        sys.exit("tervan and the closed form differ by more than 1e-5")


if __name__ == "__main__":
    main()
