#!/usr/bin/python3
"""`anodize aluminum time=3 rate_function=1e-6` on flat aluminium 0.5 um
deep and W um wide (W = 1, 2, 4: level grids of 60 x 100, 200 and 400
nodes at the fixed spacing 0.01 um). Per step, the CPU seconds of the
field solve (the "solve" figure that each step of the level-grid solve
prints) and the rest of the step (the level-set advance, the speed
extension, the rate evaluation on every node). Beside them: FreeFEM
(Debian freefem++) solving the same potential, 10 V across the grid with
the permittivity 1e8 times smaller in a 0.1 um oxide band, P1 on the
same grid nodes (each rectangle in two triangles), one solve timed with
its own clock (mean of 5).

usage: bench/anodize_bench.py [-b BUILD_DIR] [WIDTHS...]
"""
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = """
pdbSet LevelSet gmsh 0
line x loc=0 tag=t spacing=0.01
line x loc=0.5 tag=b spacing=0.05
line y loc=0 tag=l spacing=0.05
line y loc=WIDTH tag=r spacing=0.05
region aluminum xlo=t xhi=b ylo=l yhi=r
init
anodize aluminum time=3 rate_function=1e-6
"""

EDP = """
int nx = NX, ny = NY;
real x0 = -3e-5, x1 = 3e-5, y0 = 0, y1 = WIDTHCM;
mesh Th = square(nx - 1, ny - 1, [x0 + (x1 - x0) * x, y0 + (y1 - y0) * y]);
fespace Vh(Th, P1);
Vh u, v;
func eps = (x > -6e-6 && x < 4e-6) ? 8.85418e-12 : 1e8 * 8.85418e-12;
real total = 0;
for (int k = 0; k < 5; ++k) {
    real t0 = clock();
    solve P(u, v) = int2d(Th)(eps * (dx(u) * dx(v) + dy(u) * dy(v))) + on(4, u = 10) + on(2, u = 0);
    total += clock() - t0;
}
cout << "FFSOLVE " << total / 5 << endl;
cout << "FFNODES " << Th.nv << endl;
"""


def run_tervan(exe, width):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "an.tcl")
        with open(path, "w") as f:
            f.write(SCRIPT.replace("WIDTH", str(width)))
        out = subprocess.run([exe, path, "-noplot"], cwd=d, capture_output=True, text=True).stdout
    solves = [float(s) for s in re.findall(r"^setup [-0-9.e+]+ solve ([-0-9.e+]+)", out, re.M)]
    total = float(re.search(r"^Total Anodization Time: ([-0-9.e+]+)", out, re.M).group(1))
    return len(solves), sum(solves), total


def run_freefem(width):
    nx, ny = 60, int(round(width / 0.01))
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "p.edp")
        with open(path, "w") as f:
            f.write(EDP.replace("NX", str(nx)).replace("NY", str(ny)).replace("WIDTHCM", repr(width * 1e-4)))
        out = subprocess.run(["FreeFem++-nw", "-v", "0", path], cwd=d, capture_output=True, text=True).stdout
    return nx * ny, float(re.search(r"FFSOLVE ([-0-9.e+]+)", out).group(1))


def main():
    args = sys.argv[1:]
    build = "build"
    if args[:1] == ["-b"]:
        build, args = args[1], args[2:]
    exe = os.path.abspath(os.path.join(build, "bin", "tervan"))
    widths = [float(a) for a in args] or [1, 2, 4]
    print("| grid nodes | steps | field solve per step | rest per step | FreeFEM solve | solve / FreeFEM |")
    print("|---|---|---|---|---|---|")
    for w in widths:
        steps, solve, total = run_tervan(exe, w)
        nodes, ff = run_freefem(w)
        per = solve / steps
        rest = (total - solve) / steps
        print(f"| {nodes:,} | {steps} | {per:.4f} s | {rest:.4f} s | {ff:.4f} s | {per / ff:.2f} |")


if __name__ == "__main__":
    main()
