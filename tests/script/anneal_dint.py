"""2 * integral of D(T(t)) dt (um^2) for a piecewise-linear temperature history.

D = D0 exp(-Ea / (8.612e-5 (T + 273.0))) cm^2/s; every argument after D0 and
Ea is a phase "duration:T0:rate" (s, C, C/s), integrated by scipy's quad.
"""
import math
import sys

from scipy.integrate import quad


def main():
    d0, ea = float(sys.argv[1]), float(sys.argv[2])
    total = 0.0
    for phase in sys.argv[3:]:
        length, t0, rate = (float(v) for v in phase.split(":"))
        if length <= 0:
            continue
        value, _ = quad(lambda t: d0 * math.exp(-ea / (8.612e-5 * (t0 + rate * t + 273.0))), 0.0, length,
                        epsabs=0.0, epsrel=1e-10, limit=200)
        total += value
    print(repr(2.0 * total * 1e8))


main()
