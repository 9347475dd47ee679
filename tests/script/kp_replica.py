"""Masses of the k.p valence bands of silicon along the axes of (001)<100>,
computed independently with numpy: eigvalsh of the 6 x 6 Hamiltonian,
least-squares parabolas along the seven lattice directions, the
projection-weighted average. Prints nine masses: LH, HH, SO along u, t, n."""
import sys
import numpy as np

A = 3.8099821114859614e-20
A3 = np.sqrt(3) * A
g1, g2, g3, delta, a0 = 4.285, 0.339, 1.446, 0.044, 5.431e-10


def herm(U):
    return np.triu(U) + np.triu(U, 1).conj().T


def lk(K):
    kx, ky, kz = np.asarray(K) / a0
    P = g1 * A * (kx * kx + ky * ky + kz * kz)
    Q = g2 * A * (kx * kx + ky * ky - 2 * kz * kz)
    R = -g2 * A3 * (kx * kx - ky * ky) - 2j * g3 * A3 * kx * ky
    S = -2 * g3 * A3 * kx * kz - 2j * g3 * A3 * ky * kz
    r2, s = np.sqrt(2), np.sqrt(1.5)
    U = np.zeros((6, 6), complex)
    U[0] = [P + Q, S, R, 0, S / r2, r2 * R]
    U[1, 1:] = [P - Q, 0, R, -r2 * Q, -s * S]
    U[2, 2:] = [P - Q, -S, -s * np.conj(S), r2 * Q]
    U[3, 3:] = [P + Q, -r2 * np.conj(R), np.conj(S) / r2]
    U[4, 4:] = [P + delta, 0]
    U[5, 5] = P + delta
    w = np.linalg.eigvalsh(herm(U))
    return w[2], w[0], w[4]


def xyz_pauli(K):
    kx, ky, kz = np.asarray(K) / a0
    L, M, N, s = (g1 + 4 * g2) * A, (g1 - 2 * g2) * A, 6 * g3 * A, delta / 3
    xx = L * kx * kx + M * (ky * ky + kz * kz)
    yy = L * ky * ky + M * (kx * kx + kz * kz)
    zz = L * kz * kz + M * (kx * kx + ky * ky)
    xy, xz, yz = N * kx * ky, N * kx * kz, N * ky * kz
    # X, Y, Z times two spins; spin-orbit (delta/3) L.sigma.
    U = np.zeros((6, 6), complex)
    U[0] = [xx, 0, xy - 1j * s, 0, xz, -s]
    U[1, 1:] = [xx, 0, xy + 1j * s, s, xz]
    U[2, 2:] = [yy, 0, yz, -1j * s]
    U[3, 3:] = [yy, -1j * s, yz]
    U[4, 4:] = [zz, 0]
    U[5, 5] = zz
    w = np.linalg.eigvalsh(herm(U))
    return w[2], w[0], w[4]


def fit(model, d):
    d = np.asarray(d, float) / np.linalg.norm(d)
    t = 0.05 * np.pi * np.arange(300) / 299
    E0 = np.array(model((0, 0, 0)))
    Y = np.array([np.array(model(ti * d)) - E0 for ti in t])
    c = np.linalg.lstsq((t * t)[:, None], Y, rcond=None)[0][0]
    return np.abs(1 / c)


def masses(model):
    u, tt, n = np.array([1, 0, 0.]), np.array([0, 1, 0.]), np.array([0, 0, 1.])
    acc = {0: np.zeros(3), 1: np.zeros(3), 2: np.zeros(3)}
    wsum = np.zeros(3)
    for dx in (0, 1):
        for dy in (0, 1):
            for dz in (0, 1):
                if dx + dy + dz == 0:
                    continue
                dd = np.array([dx, dy, dz], float)
                m = fit(model, dd)
                for i, ax in enumerate((u, tt, n)):
                    c = np.sum(np.abs(ax * dd)) / np.linalg.norm(dd) / np.linalg.norm(ax)
                    wsum[i] += c
                    acc[i] += c * m
    hbar = 1.054571817e-34
    cm = hbar * hbar * 0.5 / 9.109383e-31 / a0 ** 2 / 1.602e-19
    per_axis = [acc[i] / wsum[i] * cm for i in range(3)]
    return [per_axis[ax][band] for band in range(3) for ax in range(3)]


model = {"LK": lk, "XYZPauli": xyz_pauli}[sys.argv[1]]
print(" ".join("%.12g" % m for m in masses(model)))
