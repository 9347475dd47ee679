#!/usr/bin/env python3
"""Writes the implant data of the installation: moment files and gridded
dual-Pearson and Tasch tables.

usage: gen-implant-data.py OUTPUT_DIRECTORY

Every number is generated here from a few anchor rows whose values are of
the size found in published range tables for boron, phosphorus and arsenic
in silicon. They are approximate and illustrative: no row is copied from a
table, and none should be used where measured profiles matter.
"""
import math
import os
import sys

# Anchor rows in silicon: energy (keV): Rp, dRp (um), skewness, kurtosis,
# lateral spread (um).
ANCHORS = {
    "Boron": {10: (.0351, .0182, -.078, 2.9195, .0250),
              30: (.1011, .0384, -.480, 3.2746, .0569),
              100: (.2990, .0714, -1.091, 4.8935, .1200)},
    "Phosphorus": {30: (.0407, .0186, .467, 3.2550, .0220),
                   100: (.1339, .0506, .115, 2.9306, .0618)},
    "Arsenic": {30: (.0254, .0093, .617, 3.5167, .0101),
                100: (.0650, .0228, .577, 3.4390, .0239)},
}
# Oxide: the silicon rows with every length times this factor.
OXIDE_FACTOR = 0.87
ENERGIES = [1, 2, 3, 5, 7, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 100, 120, 140, 160, 180, 200]


def moments(ion, energy):
    """Lengths follow a power law in E between neighbouring anchors,
    skewness and kurtosis are linear in log E; beyond the end anchors the
    end segments are extended (below 1 keV skewness and kurtosis stay at
    their 1 keV values), and a kurtosis too low for a single-peaked Pearson
    distribution is raised to the nearest that gives one."""
    if ion == "BF2":
        return moments("Boron", energy * 11.0 / 49.0)
    rows = ANCHORS[ion]
    es = sorted(rows)
    i = 0
    while i < len(es) - 2 and energy > es[i + 1]:
        i += 1
    e0, e1 = es[i], es[i + 1]
    w = (math.log(energy) - math.log(e0)) / (math.log(e1) - math.log(e0))
    a, b = rows[e0], rows[e1]
    # Below 1 keV skewness and kurtosis keep their 1 keV values.
    wl = (math.log(max(energy, 1.0)) - math.log(e0)) / (math.log(e1) - math.log(e0))
    out = []
    for k in range(5):
        if k in (2, 3):
            out.append(a[k] + wl * (b[k] - a[k]))
        else:
            out.append(math.exp(math.log(a[k]) + w * (math.log(b[k]) - math.log(a[k]))))
    out[3] = peaked_kurtosis(out[2], out[3])
    return out


def single_peaked(g, b):
    """Whether skewness g and kurtosis b give a single-peaked Pearson
    density that vanishes at any finite end of its support. With
    d ln p / du = (u - c1) / (c0 + c1 u + c2 u^2) (unit spread) the mode is
    c1; at a finite root r of the quadratic the density goes as
    |u - r|^m with m = (r - c1) / (c2 (r - r')), which must be positive."""
    A = 10 * b - 12 * g * g - 18
    if b <= g * g + 1 or A <= 1e-3:
        return False
    c1 = -g * (b + 3) / A
    c0 = -(4 * b - 3 * g * g) / A
    c2 = -(2 * b - 3 * g * g - 6) / A
    if abs(c2) < 1e-3:
        return False
    D = c1 * c1 - 4 * c0 * c2
    if D <= 0:
        return c2 < 0           # type IV: decays on both sides
    t = math.sqrt(D)
    r1, r2 = sorted([(-c1 + t) / (2 * c2), (-c1 - t) / (2 * c2)])
    if r1 < c1 < r2:            # bounded on both sides
        return all((r - c1) / (c2 * (r - q)) > 0 for r, q in ((r1, r2), (r2, r1)))
    r = r1 if c1 < r1 else r2   # one finite end, beyond which it is zero
    q = r2 if r is r1 else r1
    return (r - c1) / (c2 * (r - q)) > 0 and c2 < 0


def peaked_kurtosis(g, b):
    """The kurtosis, raised in steps of 0.01 where needed until the row is
    a single-peaked Pearson distribution (low-energy rows extrapolated
    from the anchors can fall outside that region; no anchor row does)."""
    while not single_peaked(g, b):
        b += 0.01
    return b


def check_pearson(rp, drp, g, b, where):
    """The moments must give a single-peaked Pearson distribution."""
    assert drp > 0 and rp >= 0, where
    assert single_peaked(g, b), where


def row_text(energy, m):
    return "%-6g %.5f %.5f %.4f %.4f %.5f" % (energy, m[0], m[1], m[2], m[3], m[4])


HEADER = """# {title}
# Written by scripts/gen-implant-data.py of tervan. The numbers are
# approximate and illustrative: generated from a few anchor rows of the size
# found in published range tables, not copied from any table. Use measured
# profiles where accuracy matters.
"""


def write_moment_file(path, ion, material):
    factor = 1.0 if material == "Silicon" else OXIDE_FACTOR
    with open(path, "w") as f:
        f.write(HEADER.format(title="%s in %s: range moments" % (ion, material)))
        if ion == "BF2":
            f.write("# BF2: boron at 11/49 of the energy.\n")
        if material != "Silicon":
            f.write("# %s: the silicon rows with every length times %g.\n" % (material, factor))
        f.write("# Rows: lengths follow power laws in E, skewness and kurtosis are linear in log E;\n")
        f.write("# where that kurtosis gives no single-peaked Pearson distribution it is raised\n")
        f.write("# to the nearest that does.\n")
        f.write("# energy(keV) Rp(um) dRp(um) skewness kurtosis lateral(um)\n")
        for e in ENERGIES:
            m = moments(ion, e)
            m = [m[0] * factor, m[1] * factor, m[2], m[3], m[4] * factor]
            check_pearson(m[0], m[1], m[2], m[3], (path, e))
            f.write(row_text(e, m) + "\n")


# The synthetic gridded tables. Component 1 is the moment row; component 2
# is a deeper channelling tail: range Rp + 1.5 dRp (more at small tilt and
# small rotation), spread 2 dRp, skewness 0.6, kurtosis 4. The first
# component's share falls with dose from 0.97 at 1e12 cm-2 by 0.02 per
# decade; a screen layer (thickness axis) raises it.
TILTS = [0, 7, 10]
ROTATIONS = [0, 22.5, 45]
DOSES = [1e12, 1e13, 1e14, 1e15, 1e16]
THICKNESSES = [0, 50, 100, 200, 500, 1000]   # units of 1e-8 cm


def tail_factor(tilt, rot):
    return 1.0 + 0.3 * (1.0 - tilt / 10.0) + 0.1 * (1.0 - rot / 45.0)


def ratio(dose, thickness=0.0):
    r = 0.97 - 0.02 * math.log10(dose / 1e12)
    return min(0.995, r + 0.02 * thickness / 1000.0)


def record(ion, energy, tilt, rot, dose, thickness=0.0):
    rp, drp, g, b, _ = moments(ion, energy)
    check_pearson(rp, drp, g, b, (ion, energy))
    t = tail_factor(tilt, rot)
    rp2, drp2 = rp + 1.5 * drp * t, 2.0 * drp
    return [rp, drp, g, b, rp2, drp2, 0.6, 4.0, ratio(dose, thickness)]


def axis_line(values):
    return "%d %s" % (len(values), " ".join("%g" % v for v in values))


def nums(values):
    return " ".join("%.6g" % v for v in values)


def write_dual_pearson(directory):
    energies = [1, 5, 10, 15, 20, 30, 40, 60, 80]
    with open(os.path.join(directory, "S3iboqz0"), "w") as f:
        f.write(HEADER.format(title="Boron in silicon: dual-Pearson moment table"))
        f.write("# Axes: energy (keV), tilt (deg), rotation (deg), dose (cm-2), thickness (1e-8 cm).\n")
        f.write("# Lines: energy, thickness, tilt, rotation, then dose fastest; each rotation\n")
        f.write("# block ends with one unused line. Columns: Rp1 dRp1 g1 b1 Rp2 dRp2 g2 b2 (um) ratio.\n")
        f.write(HEADER_END)
        for axis in (energies, TILTS, ROTATIONS, DOSES, THICKNESSES):
            f.write(axis_line(axis) + "\n")
        f.write("data\n")
        for e in energies:
            for th in THICKNESSES:
                for t in TILTS:
                    for r in ROTATIONS:
                        for d in DOSES:
                            f.write(nums(record("Boron", e, t, r, d, th)) + "\n")
                        f.write(nums(record("Boron", e, t, r, DOSES[-1], th)) + "\n")
    with open(os.path.join(directory, "BoronLat"), "w") as f:
        f.write(HEADER.format(title="Boron in silicon: dual-Pearson lateral table"))
        f.write("# Axes: energy, tilt, rotation, dose; the thickness axis is the moment table's.\n")
        f.write("# Lines: energy, thickness, tilt, rotation, dose fastest. Columns: index,\n")
        f.write("# width 1 (1e-8 cm), decay 1, width 2 (1e-8 cm), decay 2. Width 1 is the\n")
        f.write("# lateral spread of the moment row, width 2 1.2 times it.\n")
        f.write(HEADER_END)
        for axis in (energies, TILTS, ROTATIONS, DOSES):
            f.write(axis_line(axis) + "\n")
        f.write("data\n")
        n = 0
        for e in energies:
            lat = moments("Boron", e)[4] * 1e4
            for th in THICKNESSES:
                for t in TILTS:
                    for r in ROTATIONS:
                        for d in DOSES:
                            f.write("%d %s\n" % (n, nums([lat, 40.0, 1.2 * lat, 30.0])))
                            n += 1
    path = os.path.join(directory, "BoronOxide")
    write_moment_file(path, "Boron", "Oxide")
    with open(path, "a") as f:
        f.write("# The dual-Pearson model takes the thickness of its own layer: a layer of\n")
        f.write("# 150 nm or more (1.5e-5 cm) uses the row of this file for both components.\n")


HEADER_END = "# ----\n"

TASCH = {
    "S3ibfqz0": ("BF2", [1, 5, 10, 15, 20, 30, 40, 60, 80]),
    "S3iboqz0.LE": ("Boron", [1, 2, 5, 10, 15, 20, 30, 40, 60, 80]),
    "S3iasqz0": ("Arsenic", [1, 2, 5, 10, 15, 20, 30, 40, 60, 80, 100, 140, 180]),
    "S3iphqz0": ("Phosphorus", [1, 2, 5, 10, 15, 20, 30, 40, 60, 80, 100, 140, 180]),
}


def write_tasch(directory, name, ion, energies):
    with open(os.path.join(directory, name), "w") as f:
        f.write(HEADER.format(title="%s in silicon: two-Pearson (Tasch) table" % ion))
        f.write("# Axes: energy (keV), tilt (deg), rotation (deg), dose (cm-2).\n")
        f.write("# Lines: energy, tilt, rotation, then dose fastest; each rotation block ends\n")
        f.write("# with two unused lines. Columns: Rp1 dRp1 g1 b1 Rp2 dRp2 g2 b2 (um) ratio.\n")
        f.write(HEADER_END)
        for axis in (energies, TILTS, ROTATIONS, DOSES):
            f.write(axis_line(axis) + "\n")
        f.write("data\n")
        for e in energies:
            for t in TILTS:
                for r in ROTATIONS:
                    for d in DOSES:
                        f.write(nums(record(ion, e, t, r, d)) + "\n")
                    for _ in range(2):
                        f.write(nums(record(ion, e, t, r, DOSES[-1])) + "\n")


def main():
    for ion, rows in ANCHORS.items():
        for e, row in rows.items():
            assert single_peaked(row[2], row[3]), (ion, e)
            assert abs(moments(ion, e)[3] - row[3]) < 1e-12, (ion, e)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for ion in ("Boron", "BF2", "Phosphorus", "Arsenic"):
        for material in ("Silicon", "Oxide"):
            write_moment_file(os.path.join(directory, "%s.%s" % (ion, material)), ion, material)
    write_dual_pearson(directory)
    for name, (ion, energies) in TASCH.items():
        write_tasch(directory, name, ion, energies)


if __name__ == "__main__":
    main()
