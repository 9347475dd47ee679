"""The dose a layer of oxide keeps through an anneal with segregation, on a
grid far finer than the diffusion layer: the reference of segregation.test.

Reads a profile file of lines "material x C" (material oxide or silicon,
x in um, C in cm-3, x rising within each material): the oxide from its
top at 0 to the interface, the silicon from the interface down. Each
side's profile is piecewise linear between its samples, and constant (its
last value) below the silicon's last sample. Arguments: the file, the interface depth and the
column's length (um), the diffusivities in oxide and silicon (cm2/s), the
transfer coefficient h (cm/s), the segregation coefficient m and the time
(s). Prints the oxide's dose before and after the anneal, and the total
after (cm-2).

The model: ddt(C) = div(D grad C) in each layer, no flux through the top
and the bottom, and at the interface the flux h (C_Si - m C_Ox) from the
silicon into the oxide. Cell-centred finite volumes (the interface flux
in series with the half-cells' diffusion), cells of 0.025 nm in the
oxide and down to 50 nm into the silicon, solved by BDF with a tight
tolerance.
"""
import sys

import numpy as np
import scipy.sparse as sp
from scipy.integrate import solve_ivp


def cell_means(edges, x, c):
    # Means of the piecewise linear profile over each cell (20 panels each).
    out = np.empty(len(edges) - 1)
    for i in range(len(edges) - 1):
        t = np.linspace(edges[i], edges[i + 1], 21)
        v = np.interp(t, x, c)
        out[i] = np.sum((v[1:] + v[:-1]) * 0.5 * np.diff(t)) / (edges[i + 1] - edges[i])
    return out


def main():
    path = sys.argv[1]
    xi, length, dox, dsi, h, m, time = (float(a) for a in sys.argv[2:9])
    ox, si = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words:
                (ox if words[0] == 'oxide' else si).append((float(words[1]), float(words[2])))
    ox, si = np.array(ox), np.array(si)
    no = int(round(xi / 2.5e-5))
    eo = np.linspace(0.0, xi, no + 1)
    fine = min(xi + 0.05, length)
    es = np.concatenate([np.linspace(xi, fine, 2001), np.linspace(fine, length, 400)[1:]])
    c_ox = cell_means(eo, ox[:, 0], ox[:, 1])
    c_si = cell_means(es, np.append(si[:, 0], length), np.append(si[:, 1], si[-1, 1]))
    dx = np.concatenate([np.diff(eo), np.diff(es)]) * 1e-4
    d = np.concatenate([np.full(no, dox), np.full(len(es) - 1, dsi)])
    n = len(dx)
    rows, cols, vals = [], [], []

    def couple(i, j, gi, gj):
        # Flux into i: gi * C_j - gj * C_i; the same out of j.
        rows.extend([i, i, j, j])
        cols.extend([j, i, j, i])
        vals.extend([gi, -gj, -gi, gj])

    for i in range(n - 1):
        if i == no - 1:
            g = 1.0 / (1.0 / h + dx[i + 1] / 2 / dsi + m * dx[i] / 2 / dox)
            couple(i, i + 1, g, g * m)
        else:
            g = 1.0 / (dx[i] / 2 / d[i] + dx[i + 1] / 2 / d[i + 1])
            couple(i, i + 1, g, g)
    a = sp.diags(1.0 / dx) @ sp.csr_matrix((vals, (rows, cols)), shape=(n, n))
    c0 = np.concatenate([c_ox, c_si])
    sol = solve_ivp(lambda t, y: a @ y, (0.0, time), c0, method='BDF', jac=a, rtol=1e-9, atol=1.0,
                    first_step=1e-9)
    c = sol.y[:, -1]
    print(f"{np.sum(c0[:no] * dx[:no]):.8e} {np.sum(c[:no] * dx[:no]):.8e} {np.sum(c * dx):.8e}")


main()
