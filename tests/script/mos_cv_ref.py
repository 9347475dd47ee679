"""A 1D MOS capacitor solved independently of tervan: Poisson's equation with
Boltzmann carriers in equilibrium on a fine grid (Newton with scipy's sparse
solver), the gate coupled through the oxide capacitance, the back contact at
the bulk potential. The gate's Fermi level is the substrate's (flat band at
0 V), as for an ohmic gate contact on the oxide.

  Q(V)    gate charge per area (C/cm2)
  C_LF(V) dQ/dV with both carriers following (the quasi-static curve)
  C_HF(V) dQ/dV with the holes following and the number of electrons held
          at its DC value (the high-frequency curve: no electron is
          generated or recombines in a period, while those present follow
          the potential at one common quasi-Fermi level)

usage: mos_cv_ref.py NA TOX_UM LENGTH_UM V1 V2 ...   (NA acceptors, cm-3)
prints "vfb VFB vt VT", then per voltage "V Q C_LF C_HF".
"""
import math
import sys

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spl

q, k, eps0 = 1.602176634e-19, 1.380649e-23, 8.8541878128e-14
Vt = k * 300.0 / q
ni = 1e10
es, eo = 11.7 * eps0, 3.9 * eps0


def build(NA, tox, length):
    Cox = eo / tox
    # 0.02 nm at the interface, growing by 2 % per node, at most 5 nm.
    h, x = 2e-9, [0.0]
    while x[-1] < length:
        x.append(min(x[-1] + h, length))
        h = min(h * 1.02, 5e-7)
    x = np.array(x)
    hs = np.diff(x)
    vol = np.zeros(len(x))
    vol[:-1] += hs / 2
    vol[1:] += hs / 2
    psib = -Vt * math.asinh(NA / (2 * ni))
    return x, hs, vol, Cox, psib


def system(psi, Vg, NA, hs, vol, Cox, psib, holes_only=False):
    n = ni * np.exp(psi / Vt)
    p = ni * np.exp(-psi / Vt)
    m = len(psi)
    c = es / hs
    F = np.zeros(m)
    F[:-1] += c * (psi[1:] - psi[:-1])
    F[1:] -= c * (psi[1:] - psi[:-1])
    F += q * (p - n - NA) * vol
    F[0] -= Cox * (psi[0] - Vg)
    dq = q * vol * (-p / Vt - (0.0 if holes_only else 1.0) * n / Vt)
    main = np.zeros(m)
    main[:-1] -= c
    main[1:] -= c
    main += dq
    main[0] -= Cox
    lower = c.copy()
    upper = c.copy()
    # The back contact: psi = psib.
    F[-1] = psi[-1] - psib
    main[-1] = 1.0
    lower[-1] = 0.0
    J = sp.diags([lower, main, upper], [-1, 0, 1], format="csc")
    return F, J


def solve(V, NA, geo, psi):
    x, hs, vol, Cox, psib = geo
    Vg = V + psib
    for _ in range(200):
        F, J = system(psi, Vg, NA, hs, vol, Cox, psib)
        d = spl.spsolve(J, -F)
        # A step of at most 2 Vt keeps Newton inside the exponentials.
        big = np.max(np.abs(d))
        if big > 2 * Vt:
            d *= 2 * Vt / big
        psi = psi + d
        if big < 1e-12:
            break
    else:
        raise RuntimeError("no convergence at V = %g" % V)
    Q = Cox * (Vg - psi[0])
    _, J = system(psi, Vg, NA, hs, vol, Cox, psib)
    e0 = np.zeros(len(psi))
    e0[0] = Cox  # -dF/dVg
    a = spl.spsolve(J, -e0)
    # High frequency: no electron is generated or lost, but those present
    # follow the potential at one common quasi-Fermi level phin:
    # dn = n (dpsi - dphin) / Vt with the sum of dn over the silicon 0.
    # dF/dphin = q n vol / Vt (0 at the back contact's row).
    w = ni * np.exp(psi / Vt) * vol / Vt
    w[-1] = 0.0
    b = spl.spsolve(J, -q * w)
    dphin = -np.dot(w, a) / np.dot(w, b - 1.0)
    hf = a[0] + b[0] * dphin
    return psi, Q, Cox * (1.0 - a[0]), Cox * (1.0 - hf)


def main():
    NA, tox, length = float(sys.argv[1]), float(sys.argv[2]) * 1e-4, float(sys.argv[3]) * 1e-4
    volts = [float(v) for v in sys.argv[4:]]
    geo = build(NA, tox, length)
    x, hs, vol, Cox, psib = geo
    phiF = -psib
    Qd = math.sqrt(2 * es * q * NA * 2 * phiF)
    print("vfb %.6f vt %.6f" % (0.0, 2 * phiF + Qd / Cox))
    psi0 = np.full(len(x), psib)
    # Each bias starts from the nearest one solved before.
    order = sorted(range(len(volts)), key=lambda i: abs(volts[i]))
    done = {}
    for i in order:
        V = volts[i]
        start = psi0
        if done:
            start = done[min(done, key=lambda u: abs(u - V))][0]
        r = solve(V, NA, geo, start.copy())
        done[V] = r
    for V in volts:
        _, Q, cl, ch = done[V]
        print("%.6f %.10e %.10e %.10e" % (V, Q, cl, ch))


if __name__ == "__main__":
    main()
