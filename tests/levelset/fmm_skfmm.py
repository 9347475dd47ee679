#!/usr/bin/python3
"""The marched distance from a circle against scikit-fmm on the same grid.

The probe marches the distance of an N x N grid over [-0.5, 0.5]^2 from a
circle of radius 0.25 (its level set r - 0.25 sampled at the nodes); within
0.1 of the circle every node must lie within one spacing of
skfmm.distance of the same samples, and within one spacing of the exact
distance.

usage: fmm_skfmm.py LEVELSETPROBE
"""
import subprocess
import sys

import numpy as np
import skfmm


def main():
    probe = sys.argv[1]
    for n in (100, 200):
        out = subprocess.run([probe, "march", str(n), "inf", "dump"], check=True, capture_output=True,
                             text=True).stdout.split("\n")
        head = out[1].split()
        hx, hy, nx, ny = float(head[1]), float(head[2]), int(head[4]), int(head[5])
        vals = np.array([[float(v) for v in line.split()] for line in out[2:] if line.strip()])
        phi0 = vals[:, 0].reshape(ny, nx)
        phi = vals[:, 1].reshape(ny, nx)
        ref = skfmm.distance(phi0, dx=[hy, hx])
        near = np.abs(phi0) <= 0.1
        worst_sk = np.max(np.abs(phi - ref)[near])
        worst_exact = np.max(np.abs(phi - phi0)[near])
        h = max(hx, hy)
        print(f"n {n} h {h:.4g} |phi - skfmm| {worst_sk:.3g} |phi - exact| {worst_exact:.3g} "
              f"|skfmm - exact| {np.max(np.abs(ref - phi0)[near]):.3g}")
        if not worst_sk <= h or not worst_exact <= h:
            print("FAILED")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
