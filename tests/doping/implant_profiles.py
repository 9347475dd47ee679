#!/usr/bin/env python3
"""Profiles of `implant` checked against closed forms with numpy and scipy:
Gaussian and Pearson moments in 1D, tilt in 1D and 2D, a mask edge in 2D,
dose matching through layers.

usage: implant_profiles.py TERVAN WORKDIR CASE
"""
import math
import os
import sys

import numpy as np
from scipy import integrate, optimize, stats

sys.path.insert(0, os.path.dirname(__file__))
import implantutil as iu  # noqa: E402

SPECIES = "solution name=Boron implantable atm=11\n"


def moment_file(name, rows):
    path = os.path.join(iu.WORK, name)
    iu.write(path, "# test moments: energy Rp dRp skewness kurtosis lateral (um)\n" +
             "".join(" ".join("%.10g" % v for v in r) + "\n" for r in rows))
    return path


def grid1d(depth, spac):
    return ("line x loc=0 spac=%g tag=top\nline x loc=%g spac=%g tag=bot\n"
            "region silicon xlo=top xhi=bot\ninit\n") % (spac, depth, spac)


def case_gaussian():
    f = moment_file("g.mom", [(10, 0.1, 0.02, 0, 3, 0.02), (50, 0.2, 0.04, 0, 3, 0.04)])
    f2 = moment_file("g2.mom", [(10, 0.2, 0.03, 0, 3, 0.03), (40, 0.4, 0.05, 0, 3, 0.05)])
    out = iu.run("gaussian", SPECIES + grid1d(0.5, 0.001) + f"""
implant Boron table silicon gaussian file={f} min.conc=1
puts "Q [implant Boron query silicon energy=30 dose=1e15]"
implant Boron table silicon gaussian file={f2}
implant Boron energy=10 dose=1e15
struct outfile=gauss.str
""", process=False)
    q = [l for l in out.splitlines() if l.startswith("Q ")][0].split()
    iu.check("query at 30 keV: mean range of the 10 and 50 keV rows (um)", float(q[1]), 0.15, rel=1e-9)
    iu.check("query at 30 keV: mean spread (um)", float(q[2]), 0.03, rel=1e-9)
    x, c = iu.profile_1d(os.path.join(iu.WORK, "gauss.str"), "Boron")
    c = c - 1.0
    iu.check("Gaussian peak at the node at Rp (cm-3)", c[np.argmin(abs(x - 0.2e-4))], 1e15 / (math.sqrt(2 * math.pi) * 3e-6),
             rel=5e-3)
    iu.check("Gaussian dose (cm-2)", np.trapz(c, x), 1e15, rel=1e-3)


PEARSON_ROWS = [(-0.5, 3.5, 4), (-0.48, 3.2746, 6), (-1.091, 4.8935, 6)]


def case_pearson():
    s = 0.01
    for i, (g, b, kind) in enumerate(PEARSON_ROWS):
        rp = 20 * s
        f = moment_file("p%d.mom" % i, [(10, rp, s, g, b, s), (100, rp, s, g, b, s)])
        iu.run("pearson%d" % i, SPECIES + grid1d(rp + 25 * s, s / 50) + f"""
implant Boron table silicon pearson file={f} min.conc=1
implant Boron energy=10 dose=1e14
struct outfile=pearson{i}.str
""", process=False)
        x, c = iu.profile_1d(os.path.join(iu.WORK, "pearson%d.str" % i), "Boron")
        c = c - 1.0
        d, mu, sd, gg, bb = iu.moments(x * 1e4, c * 1e-4)
        tag = "Pearson type %s (%g, %g)" % ("IV" if kind == 4 else "VI", g, b)
        iu.check(tag + " mean (um)", mu, rp, rel=5e-3)
        iu.check(tag + " standard deviation (um)", sd, s, rel=5e-3)
        iu.check(tag + " skewness", gg, g, rel=1e-2)
        iu.check(tag + " kurtosis", bb, b, rel=1e-2)
        iu.check(tag + " dose", d, 1e14, rel=1e-3)


def case_tilt():
    rp, s, lat = 0.1, 0.01, 0.02
    f = moment_file("t.mom", [(10, rp, s, 0, 3, lat), (100, rp, s, 0, 3, lat)])
    iu.run("tilt1d", SPECIES + grid1d(0.3, 0.0005) + f"""
implant Boron table silicon gaussian file={f} min.conc=1
implant Boron energy=10 dose=1e14 tilt=60
struct outfile=tilt1d.str
""", process=False)
    x, c = iu.profile_1d(os.path.join(iu.WORK, "tilt1d.str"), "Boron")
    c = c - 1.0
    iu.check("1D at 60 degrees: peak depth Rp/2 (um)", x[np.argmax(c)] * 1e4, rp / 2, rel=1e-2)
    iu.check("1D at 60 degrees: the whole dose", np.trapz(c, x), 1e14, rel=1e-2)
    t = math.radians(7)
    for rot in (0, 90):
        iu.run("tilt2d_%d" % rot, SPECIES + f"""
line x loc=0 spac=0.002 tag=top
line x loc=0.3 spac=0.002 tag=bot
line y loc=0 spac=0.01 tag=l
line y loc=1 spac=0.01 tag=r
region silicon xlo=top xhi=bot ylo=l yhi=r
init
implant Boron table silicon gaussian file={f} min.conc=1
implant Boron energy=10 dose=1e14 tilt=7 rotation={rot}
struct outfile=tilt2d_{rot}.str
""", process=False)
        P, V = iu.field(os.path.join(iu.WORK, "tilt2d_%d.str" % rot), "Boron")
        mid = abs(P[:, 1] - 0.5e-4) < 1e-9
        x, c = P[mid, 0], V[mid] - 1.0
        o = np.argsort(x)
        x, c = x[o] * 1e4, c[o]
        if rot == 0:
            sd = math.sqrt((math.cos(t) * s) ** 2 + (math.sin(t) * lat) ** 2)
        else:
            sd = math.cos(t) * s
        want = 1e14 * stats.norm.pdf(x, rp * math.cos(t), sd) * 1e4
        k = np.argmax(want)
        iu.check("2D tilt 7 rotation %d: peak at mid-width" % rot, c[k], want[k], rel=1e-2)
        iu.check("2D tilt 7 rotation %d: largest difference / peak" % rot, np.max(abs(c - want)) / want[k], 0,
                 abs_=1e-2)


def case_mask():
    rp, s, lat = 0.1, 0.01, 0.02
    f = moment_file("m.mom", [(10, rp, s, 0, 3, lat), (100, rp, s, 0, 3, lat)])
    iu.run("mask2d", SPECIES + f"""
line x loc=0 spac=0.01 tag=top
line x loc={rp} spac=0.01
line x loc=0.3 spac=0.01 tag=bot
line y loc=-0.3 spac={lat / 40} tag=l
line y loc=0 spac={lat / 40}
line y loc=0.3 spac={lat / 40} tag=r
region silicon xlo=top xhi=bot ylo=l yhi=r
init
implant Boron table silicon gaussian file={f} min.conc=1
mask name=half left=-10 right=0
implant Boron energy=10 dose=1e14 mask=half
struct outfile=mask2d.str
mask name=all left=-10 right=10
implant Boron energy=10 dose=1e14 mask=all
struct outfile=mask2dfull.str
""", process=False)
    P, V = iu.field(os.path.join(iu.WORK, "mask2d.str"), "Boron")
    row = abs(P[:, 0] - rp * 1e-4) < 1e-10
    y, c = P[row, 1] * 1e4, V[row] - 1.0
    far = c[np.argmin(abs(y - 0.25))]
    for yy in (-lat, 0.0, lat):
        k = np.argmin(abs(y - yy))
        iu.check("mask edge: C(Rp, %+.2f um) / C(Rp, far)" % yy, c[k] / far, stats.norm.cdf(y[k] / lat), abs_=0.01)
    P2, V2 = iu.field(os.path.join(iu.WORK, "mask2dfull.str"), "Boron")
    iu.check("a second implant under a full mask adds nothing", float(np.max(abs(V2 - V))), 0, abs_=1e-6 * far)
    iu.run("maskfull", SPECIES + f"""
line x loc=0 spac=0.02 tag=top
line x loc=0.3 spac=0.02 tag=bot
line y loc=-0.3 spac=0.05 tag=l
line y loc=0.3 spac=0.05 tag=r
region silicon xlo=top xhi=bot ylo=l yhi=r
init
implant Boron table silicon gaussian file={f} min.conc=5e9
mask name=all left=-10 right=10
implant Boron energy=10 dose=1e14 mask=all
struct outfile=maskfull.str
""", process=False)
    P3, V3 = iu.field(os.path.join(iu.WORK, "maskfull.str"), "Boron")
    iu.check("a full mask leaves min.conc everywhere", float(np.max(abs(V3 - 5e9))), 0, abs_=1e-3)


def case_layers():
    fox = moment_file("ox.mom", [(10, 0.020, 0.008, 0, 3, 0.008), (100, 0.020, 0.008, 0, 3, 0.008)])
    fsi = moment_file("si.mom", [(10, 0.025, 0.010, 0, 3, 0.010), (100, 0.025, 0.010, 0, 3, 0.010)])
    iu.run("layers", SPECIES + f"""
line x loc=0 spac=0.0002 tag=top
line x loc=0.01 spac=0.0002 tag=ox
line x loc=0.2 spac=0.0005 tag=bot
region oxide xlo=top xhi=ox
region silicon xlo=ox xhi=bot
init
implant Boron table oxide gaussian file={fox} min.conc=1
implant Boron table silicon gaussian file={fsi}
implant Boron energy=10 dose=1e14
struct outfile=layers.str
""", process=False)
    path = os.path.join(iu.WORK, "layers.str")
    xo, co = iu.profile_1d(path, "Boron", "Oxide")
    xs, cs = iu.profile_1d(path, "Boron", "Silicon")
    co, cs = co - 1.0, cs - 1.0
    # Independent: each Gaussian normalised over [0, Rp + 100 dRp].
    def g(x, rp, s):
        z = integrate.quad(lambda u: math.exp(-0.5 * ((u - rp) / s) ** 2), 0, rp + 100 * s, points=[rp])[0]
        return 1e14 * np.exp(-0.5 * ((x - rp) / s) ** 2) / z
    d_ox = integrate.quad(lambda u: g(u, 20.0, 8.0), 0, 10.0)[0]
    q = optimize.brentq(lambda d: integrate.quad(lambda u: g(u, 25.0, 10.0), 0, d)[0] - d_ox, 0, 100)
    want = g(xs * 1e7 - 10.0 + q, 25.0, 10.0) * 1e7
    iu.check("oxide layer dose from the oxide model (cm-2)", np.trapz(co, xo), d_ox, rel=2e-3)
    iu.check("silicon: starts where its cumulative dose equals the oxide's", np.max(abs(cs - want)) / np.max(want), 0,
             abs_=2e-3)
    iu.check("total dose (cm-2)", np.trapz(co, xo) + np.trapz(cs, xs), 1e14, rel=1e-3)
    # Silicon on oxide: the top silicon takes the implant.
    iu.run("soi", SPECIES + f"""
line x loc=0 spac=0.001 tag=top
line x loc=0.05 spac=0.001 tag=a
line x loc=0.1 spac=0.001 tag=b
line x loc=0.3 spac=0.005 tag=bot
region silicon xlo=top xhi=a
region oxide xlo=a xhi=b
region silicon xlo=b xhi=bot
init
implant Boron table oxide gaussian file={fox} min.conc=1
implant Boron table silicon gaussian file={fsi}
implant Boron energy=10 dose=1e14
struct outfile=soi.str
""", process=False)
    P, V = iu.field(os.path.join(iu.WORK, "soi.str"), "Boron", "Silicon")
    top = P[:, 0] <= 0.05e-4 + 1e-12
    x, c = P[top, 0], V[top] - 1.0
    o = np.argsort(x)
    x, c = x[o] * 1e7, c[o]
    want = g(x, 25.0, 10.0) * 1e7
    iu.check("silicon on oxide: the top silicon has its profile", np.max(abs(c - want)) / np.max(want), 0, abs_=2e-3)


def pearson_density(rp, s, g, b):
    """A Pearson density from the standard form of Pearson's equation,
    d ln p / du = -(u + b1) / (b0 + b1 u + b2 u^2) with u = x - Rp, by
    quadrature, normalised over [0, Rp + 100 s]."""
    A = 10 * b - 12 * g * g - 18
    b0, b1, b2 = s * s * (4 * b - 3 * g * g) / A, g * s * (b + 3) / A, (2 * b - 3 * g * g - 6) / A
    def logp(x):
        return -integrate.quad(lambda u: (u + b1) / (b0 + b1 * u + b2 * u * u), -b1, x - rp)[0]
    z = integrate.quad(lambda x: math.exp(logp(x)), 0, rp + 100 * s, points=[rp - b1], limit=400)[0]
    return lambda x: math.exp(logp(x)) / z


def case_dualpearson():
    """A thin dual-Pearson layer: its profile is ratio P1 + (1 - ratio) P2
    with the layer thickness's record."""
    d = os.path.join(iu.WORK, "tables")
    os.makedirs(d, exist_ok=True)
    rec = {"r1": 0.02, "s1": 0.005, "g1": -0.3, "b1": 3.5, "r2": 0.03, "s2": 0.01, "g2": 0.5, "b2": 4.0}
    def line(j, dose_index):
        # Only the record of the 1000 (1e-8 cm) thickness is the one checked.
        k = 1.0 if j == 2 else 1.3
        return "%g %g %g %g %g %g %g %g %g" % (rec["r1"] * k, rec["s1"], rec["g1"], rec["b1"], rec["r2"] * k,
                                               rec["s2"], rec["g2"], rec["b2"], 0.9 - 0.1 * dose_index)
    m = ["# synthetic test table", "2 10 20", "2 0 10", "2 0 45", "2 1e13 1e15", "3 0 100 1000", "data"]
    lat = ["2 10 20", "2 0 10", "2 0 45", "2 1e13 1e15", "data"]
    n = 0
    for e in range(2):
        for j in range(3):
            for t in range(2):
                for r in range(2):
                    m += [line(j, 0), line(j, 1), "9 9 9 9 9 9 9 9 9"]
                    for _ in range(2):
                        lat.append("%d 300 40 300 40" % n)
                        n += 1
    iu.write(os.path.join(d, "S3iboqz0"), "\n".join(m) + "\n")
    iu.write(os.path.join(d, "BoronLat"), "\n".join(lat) + "\n")
    iu.write(os.path.join(d, "BoronOxide"), "1 0.05 0.02 0 3.5 0.02\n100 0.05 0.02 0 3.5 0.02\n")
    iu.run("dualpearson", f"""
solution name=Boron implantable atm=11
solution name=Arsenic implantable atm=75
solution name=Phosphorus implantable atm=31
set ImplantDataDir {d}
line x loc=0 spac=0.0005 tag=top
line x loc=0.1 spac=0.0005 tag=a
line x loc=0.3 spac=0.005 tag=bot
region silicon xlo=top xhi=a
region oxide xlo=a xhi=bot
init
implant Boron table silicon dualpearson min.conc=1
implant Boron energy=20 dose=1e13
struct outfile=dp.str
""", process=False)
    x, c = iu.profile_1d(os.path.join(iu.WORK, "dp.str"), "Boron", "Silicon")
    x, c = x * 1e4, c - 1.0
    p1 = pearson_density(rec["r1"], rec["s1"], rec["g1"], rec["b1"])
    p2 = pearson_density(rec["r2"], rec["s2"], rec["g2"], rec["b2"])
    want = np.array([1e13 * 1e4 * (0.9 * p1(v) + 0.1 * p2(v)) for v in x])
    iu.check("thin dual-Pearson layer: ratio P1 + (1 - ratio) P2", np.max(abs(c - want)) / np.max(want), 0,
             abs_=1e-3)


def case_3d():
    """A flat 3D wafer of bricks (source faces of four corners), vertical
    and tilted beams: at the centre the 1D closed forms."""
    rp, s, lat = 0.1, 0.01, 0.02
    f = moment_file("t3.mom", [(10, rp, s, 0, 3, lat), (100, rp, s, 0, 3, lat)])
    iu.run("wafer3d", SPECIES + f"""
line x loc=0 spac=0.005 tag=top
line x loc=0.25 spac=0.005 tag=bot
line y loc=0 spac=0.02 tag=l
line y loc=0.2 spac=0.02 tag=r
line z loc=0 spac=0.02 tag=f
line z loc=0.2 spac=0.02 tag=b
region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b
init
implant Boron table silicon gaussian file={f} min.conc=1
implant Boron energy=10 dose=1e14
struct outfile=wafer3d.str
""", process=False)
    P, V = iu.field(os.path.join(iu.WORK, "wafer3d.str"), "Boron")
    mid = (abs(P[:, 1] - 0.1e-4) < 1e-9) & (abs(P[:, 2] - 0.1e-4) < 1e-9)
    x, c = P[mid, 0] * 1e4, V[mid] - 1.0
    want = 1e14 * stats.norm.pdf(x, rp, s) * 1e4
    iu.check("3D bricks, vertical beam: centre profile / peak", np.max(abs(c - want)) / np.max(want), 0, abs_=1e-3)
    corner = (abs(P[:, 1]) < 1e-9) & (abs(P[:, 2]) < 1e-9)
    xc, cc = P[corner, 0] * 1e4, V[corner] - 1.0
    wantc = 1e14 * stats.norm.pdf(xc, rp, s) * 1e4
    iu.check("3D bricks: reflecting corner keeps the profile", np.max(abs(cc - wantc)) / np.max(wantc), 0, abs_=1e-3)
    iu.run("tilt3d", SPECIES + f"""
line x loc=0 spac=0.005 tag=top
line x loc=0.25 spac=0.005 tag=bot
line y loc=0 spac=0.02 tag=l
line y loc=0.2 spac=0.02 tag=r
line z loc=0 spac=0.02 tag=f
line z loc=0.2 spac=0.02 tag=b
region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b
init
implant Boron table silicon gaussian file={f} min.conc=1
implant Boron energy=10 dose=1e14 tilt=7 rotation=30
struct outfile=tilt3d.str
""", process=False)
    P, V = iu.field(os.path.join(iu.WORK, "tilt3d.str"), "Boron")
    mid = (abs(P[:, 1] - 0.1e-4) < 1e-9) & (abs(P[:, 2] - 0.1e-4) < 1e-9)
    x, c = P[mid, 0] * 1e4, V[mid] - 1.0
    t = math.radians(7)
    want = 1e14 * stats.norm.pdf(x, rp * math.cos(t), math.hypot(math.cos(t) * s, math.sin(t) * lat)) * 1e4
    iu.check("3D tilt 7 rotation 30: centre profile / peak", np.max(abs(c - want)) / np.max(want), 0, abs_=1e-2)


CASES = {"3d": case_3d, "dualpearson": case_dualpearson, "gaussian": case_gaussian, "pearson": case_pearson, "tilt": case_tilt, "mask": case_mask,
         "layers": case_layers}

if __name__ == "__main__":
    iu.setup(sys.argv[1], sys.argv[2])
    CASES[sys.argv[3]]()
    if iu.FAILURES:
        print("FAILED:", ", ".join(iu.FAILURES))
        sys.exit(1)
