"""Runs every example of the installation tree from a fresh temporary
directory (tervan EXAMPLE -noplot, pictures on the file devices) and checks
what it prints against hand formulas computed here, and the files it writes
with other programs: pdfinfo, PIL, meshio, gmsh -check.

usage: run_examples.py TERVAN EXAMPLES-DIR
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import meshio
from PIL import Image

TERVAN, EXAMPLES = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    print(("ok    " if ok else "FAIL  ") + what)


def close(value, expected, rel, what):
    check(abs(value - expected) <= rel * abs(expected), "%s: %.6g against %.6g (within %g)" % (what, value, expected, rel))


def run(example, workdir):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    r = subprocess.run([TERVAN, os.path.join(EXAMPLES, example), "-noplot"], cwd=workdir, env=env,
                       capture_output=True, text=True, timeout=300)
    check(r.returncode == 0, "%s ends with status 0 (got %d)" % (example, r.returncode))
    if r.returncode != 0:
        print(r.stdout[-3000:], r.stderr[-3000:])
    return r.stdout


def number(pattern, text, what):
    m = re.search(pattern, text)
    if m is None:
        failures.append("%s: no line matching %r" % (what, pattern))
        print("FAIL  " + failures[-1])
        return [float("nan")] * 8
    return [float(g) for g in m.groups()]


def files(workdir, names):
    for n in names:
        path = os.path.join(workdir, n)
        if not os.path.exists(path):
            check(False, "%s written" % n)
            continue
        if n.endswith(".pdf"):
            r = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
            check(r.returncode == 0 and re.search(r"^Pages:\s+1$", r.stdout, re.M) is not None,
                  "%s: pdfinfo reads one page" % n)
        elif n.endswith(".png"):
            with Image.open(path) as im:
                im.load()
                check(im.size[0] >= 300 and im.size[1] >= 300, "%s: PNG %dx%d" % (n, im.size[0], im.size[1]))


def implant_anneal(out, wd):
    Rp, dRp, Q = number(r"implant: Rp (\S+) um, dRp (\S+) um, dose in silicon (\S+) cm-2", out, "implant")
    steps, D, Q2 = number(r"anneal: (\d+) steps, D (\S+) cm2/s, dose after (\S+) cm-2", out, "anneal")
    xj, = number(r"junction depth: (\S+) um", out, "junction")
    # Intrinsic boron diffusivity at 1050 C, 30 minutes; background 1e15.
    T, t, Nb = 1050.0, 1800.0, 1e15
    Dhand = 0.76 * math.exp(-3.46 / (8.612e-5 * (T + 273.0)))
    close(D, Dhand, 1e-3, "boron diffusivity")
    close(Q, 5e13, 0.01, "implanted dose")
    close(Q2, Q, 0.01, "dose kept by the anneal")
    # The Gaussian of the implant moments, diffused, with its image at -Rp.
    s = math.sqrt((dRp * 1e-4) ** 2 + 2 * Dhand * t)
    r = Rp * 1e-4

    def c(x):
        return Q / (math.sqrt(2 * math.pi) * s) * (math.exp(-(x - r) ** 2 / (2 * s * s)) +
                                                    math.exp(-(x + r) ** 2 / (2 * s * s)))
    lo, hi = r, 2e-4
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if c(mid) > Nb else (lo, mid)
    close(xj, mid * 1e4, 0.03, "junction depth (um)")
    files(wd, ["implant-anneal.str", "implant-anneal-profile.png", "implant-anneal-profile.pdf"])


def masked_implant(out, wd):
    Rp, dRp = number(r"table: Rp (\S+) um, dRp (\S+) um", out, "table")
    opened, masked = number(r"dose: open side (\S+) cm-2, masked side (\S+) cm-2", out, "doses")
    peak, depth = number(r"peak: (\S+) cm-3 at (\S+) um", out, "peak")
    close(opened, 1e15, 0.02, "dose on the open side")
    check(masked < 1e-6 * 1e15, "dose on the masked side %.3g below 1e9 cm-2" % masked)
    close(peak, 1e15 / (math.sqrt(2 * math.pi) * dRp * 1e-4), 0.15, "peak against the Gaussian")
    check(abs(depth - Rp) <= dRp, "peak depth %.4f um within dRp of Rp %.4f um" % (depth, Rp))
    files(wd, ["masked-implant-cross-section.png", "masked-implant-cross-section.pdf",
               "masked-implant-profile.png", "masked-implant-profile.pdf", "masked-implant.str"])


def diode(out, wd):
    i04, i06, n = number(r"I-V: I\(0.4 V\) (\S+) A, I\(0.6 V\) (\S+) A, ideality over 0.4-0.5 V (\S+)", out, "I-V")
    c1, = number(r"C-V: C\(-1 V\) (\S+) F", out, "C-V")
    nd, = number(r"Nd from 1/C\^2: (\S+) cm-3", out, "Nd")
    check(0.98 <= n <= 1.1, "ideality %.4f between 0.98 and 1.1" % n)
    check(i06 > i04 * 1e3, "forward current grows by more than 1e3 from 0.4 to 0.6 V")
    q, eps = 1.602176634e-19, 8.8541878128e-14 * 11.7
    NA, ND, ni, A = 1e18, 1e16, 1e10, 1e-4
    neff = NA * ND / (NA + ND)
    close(nd, neff, 0.05, "Nd from 1/C^2 (cm-3)")
    vbi = 1.380649e-23 * 300 / q * math.log(NA * ND / ni ** 2)
    close(c1, A * math.sqrt(q * eps * neff / (2 * (vbi + 1.0))), 0.05, "C(-1 V) against the depletion formula")
    files(wd, ["diode-iv.png", "diode-iv.pdf", "diode-cv.png", "diode-cv.pdf"])


def mesh_export(out, wd):
    points, triangles = number(r"structure: (\d+) points, (\d+) triangles", out, "counts")
    check("same digest yes" in out, "the structure file reads back to the same digest")
    msh = meshio.read(os.path.join(wd, "mesh-export.msh"))
    tri = sum(len(b.data) for b in msh.cells if b.type == "triangle")
    check(len(msh.points) == points and tri == triangles,
          "Gmsh file: %d points, %d triangles as printed" % (len(msh.points), tri))
    gas = msh.field_data["Gas"][0]
    gas_tri = int((msh.cell_data["gmsh:physical"][0] == gas).sum())
    vtk = meshio.read(os.path.join(wd, "mesh-export.vtk"))
    vtri = sum(len(b.data) for b in vtk.cells if b.type == "triangle")
    check(vtri == triangles - gas_tri and list(vtk.point_data) == ["scalars"],
          "VTK volume: %d triangles (the bulk meshes), point data %s" % (vtri, list(vtk.point_data)))
    # The point data is the plot variable, the boron profile (x in cm in the file, um in the script).
    if "scalars" in vtk.point_data:
        worst = max(abs(v - 1e17 * math.exp(-(x * 1e4 - 0.02) ** 2 / 0.01)) / 1e17
                    for (x, _, _), v in zip(vtk.points, vtk.point_data["scalars"]))
        check(worst < 1e-5, "VTK point data is the boron profile (worst %.2g of its peak)" % worst)
    r = subprocess.run(["gmsh", "-check", os.path.join(wd, "mesh-export.msh")], capture_output=True, text=True)
    check(r.returncode == 0 and "Error" not in r.stdout + r.stderr, "gmsh -check reads the mesh")
    files(wd, ["mesh-export.str"])


def demo(out, wd):
    check("ideality factor" in out, "the demo reaches its diode")
    check("after the etch back, the layer's thickness" in out, "the demo etches its trench layer back")
    # The metal strip's oxide: ln(1 + A B t)/B with A = p^0.6 r0 80 exp(-Ea/(R T)), B = Ei 1e8/(R T) at the
    # defaults (13 min, 1.33 Pa, r0 0.1 um/min, Ea 5000 cal/mol, Ei 320 cal/(mol A)) and 900 K, within the
    # level-set spacing of 5e-8 cm.
    line = re.search(r"the oxide's thickness \(cm\): (.*)", out)
    words = line.group(1).split() if line else []
    thickness = dict(zip(words[0::2], words[1::2]))
    R, T, p = 1.987, 900.0, 1.33
    A = p ** 0.6 * 0.1 * 1e-4 * 80 * math.exp(-5000 / (R * T))
    B = 320 * 1e8 / (R * T)
    grown = math.log1p(A * B * 13) / B
    for key in ("min", "max"):
        value = float(thickness.get(key, "nan"))
        check(abs(value - grown) < 5e-8, "the demo's oxide on the metal strip, %s %.4g cm against %.4g cm" % (key, value, grown))
    files(wd, ["tervan-demo-structure.str", "tervan-demo-cross-section.png", "tervan-demo-cross-section.pdf",
               "tervan-demo-profile.png", "tervan-demo-profile.pdf"])


def mos_cv(out, wd):
    cox, vth = number(r"MOS: Cox (\S+) F/cm2, threshold by hand (\S+) V", out, "MOS")
    check("DeviceRestart makes a new start" in out, "the sweep past threshold restarts from the quasi-Fermi levels")
    close(cox, 3.9 * 8.8541878128e-14 / 1e-6, 1e-6, "Cox (F/cm2)")
    rows = []
    path = os.path.join(wd, "mos-cv.dat")
    if os.path.exists(path):
        with open(path) as f:
            rows = [[float(w) for w in line.split()] for line in f if not line.startswith("#")]
    check(len(rows) == 61 and rows[0][0] == -1.0 and rows[-1][0] == 2.0, "mos-cv.dat: -1 to 2 V in 0.05 V steps")
    if len(rows) != 61:
        return
    # Poisson's equation with Boltzmann carriers, solved by scipy beside.
    ref_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "script", "mos_cv_ref.py")
    r = subprocess.run([sys.executable, ref_script, "1e16", "0.01", "1.99"] + ["%.2f" % row[0] for row in rows],
                       capture_output=True, text=True)
    check(r.returncode == 0, "the scipy reference runs")
    if r.returncode != 0:
        print(r.stderr[-2000:])
        return
    lines = r.stdout.split("\n")
    head = lines[0].split()
    vfb, vt = float(head[1]), float(head[3])
    close(vth, vt, 1e-3, "threshold by hand against the reference's")
    ref = [[float(w) for w in line.split()] for line in lines[1:] if line.strip()]
    worst_qs, worst_hf = 0.0, 0.0
    for k in range(1, len(rows)):
        v0, v1 = rows[k - 1][0], rows[k][0]
        mid = 0.5 * (v0 + v1)
        if abs(v1 - vfb) > 0.1 and abs(v1 - vt) > 0.1:
            worst_hf = max(worst_hf, abs(rows[k][3] / ref[k][3] - 1))
        if abs(mid - vfb) > 0.1 and abs(mid - vt) > 0.1:
            lf = (ref[k][1] - ref[k - 1][1]) / (v1 - v0)
            worst_qs = max(worst_qs, abs(rows[k][2] / lf - 1))
    check(worst_qs <= 0.02, "quasi-static C within 2%% of the low-frequency reference (worst %.4f)" % worst_qs)
    check(worst_hf <= 0.02, "C at 1 MHz within 2%% of the high-frequency reference (worst %.4f)" % worst_hf)
    check(rows[-1][2] > 0.9 * cox and rows[-1][3] < 0.1 * cox, "at 2 V: quasi-static C near Cox, 1 MHz C at its minimum")
    files(wd, ["mos-cv.png", "mos-cv.pdf"])


CHECKS = {"implant-anneal.tcl": implant_anneal, "masked-implant.tcl": masked_implant, "diode.tcl": diode,
          "mesh-export.tcl": mesh_export, "demo.tcl": demo, "mos-cv.tcl": mos_cv}

found = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".tcl"))
check(set(found) == set(CHECKS), "every example has its checks: %s" % ", ".join(found))
for example in found:
    if example not in CHECKS:
        continue
    with tempfile.TemporaryDirectory() as wd:
        CHECKS[example](run(example, wd), wd)
if failures:
    print("\n%d failed:\n  %s" % (len(failures), "\n  ".join(failures)))
    sys.exit(1)
