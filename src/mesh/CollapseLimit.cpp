/*
 * Finds when a moving segment or tetrahedron has shrunk to a small rest of its size. CheckLine and
 * CheckTet write the size as a polynomial in the motion factor t, scaled so that its constant term
 * is 1, and pass it to SmallestPositiveRoot, which splits the positive axis at the critical points
 * and bisects.
 */
#include "mesh/CollapseLimit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/Tri.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

double Eval(const double* c, int n, double t) {
    double v = c[n];
    for (int i = n - 1; i >= 0; --i) v = v * t + c[i];
    return v;
}

// The roots of c0 + c1 t + c2 t² in increasing order; their number.
int Quadratic(double c0, double c1, double c2, double r[2]) {
    if (c2 == 0.0) {
        if (c1 == 0.0) return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    double disc = c1 * c1 - 4.0 * c2 * c0;
    if (disc < 0.0) return 0;
    // The two roots without cancellation.
    double q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
    double a = q / c2;
    // q is 0 only when c0 and c1 both are; both roots are then 0, and reusing a avoids 0/0. For 1
    // - 3t + 2t², q = 2 gives a = 1 and b = 0.5.
    double b = q != 0.0 ? c0 / q : a;
    r[0] = std::min(a, b);
    r[1] = std::max(a, b);
    return 2;
}

// A root in [lo, hi], where the polynomial changes sign, to the last bit
// the evaluation resolves.
double Bisect(const double* c, int n, double lo, double hi) {
    double flo = Eval(c, n, lo);
    for (int i = 0; i < 2000; ++i) {
        double mid = 0.5 * (lo + hi);
        // Once no double lies between the ends, the midpoint rounds onto one of them and the
        // search is done.
        if (mid <= lo || mid >= hi) break;
        double fm = Eval(c, n, mid);
        if (fm == 0.0) return mid;
        if ((fm < 0.0) == (flo < 0.0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

double SmallestPositiveRoot(Polynomial& p) {
    p.Trim();
    int n = p.degree;
    const double* c = p.coeff;
    if (n == 0) return kInf;
    if (n > 3) {
        double best = kInf, r;
        while (p.SingleRoot(r))
            if (r > 0.0 && r < best) best = r;
        return best;
    }
    // Dividing by t drops the root at 0: -2t + t² becomes -2 + t, whose root 2 is returned.
    if (c[0] == 0.0) {
        // A root at 0 itself does not count; the rest is c1 + c2 t + ...
        Polynomial q;
        q.degree = n - 1;
        for (int i = 0; i < n; ++i) q.coeff[i] = c[i + 1];
        return SmallestPositiveRoot(q);
    }
    // Break (0, bound) at the positive critical points; the first piece
    // whose ends differ in sign holds the smallest positive root.
    double crit[2];
    int nc = 0;
    if (n == 2) {
        crit[0] = -c[1] / (2.0 * c[2]);
        nc = 1;
    } else if (n == 3) {
        nc = Quadratic(c[1], 2.0 * c[2], 3.0 * c[3], crit);
    }
    double bound = 0.0;
    // Cauchy's bound: no root is larger in size than 1 + max |c[i] / c[n]|, so the last piece can
    // end there.
    for (int i = 0; i < n; ++i) bound = std::max(bound, std::fabs(c[i] / c[n]));
    bound = 1.0 + bound;
    double lo = 0.0, flo = c[0];
    for (int i = 0; i <= nc; ++i) {
        double hi = i < nc ? crit[i] : bound;
        if (hi <= lo) continue;
        double fhi = Eval(c, n, hi);
        // A double root touches zero without a sign change, so it is caught here: 1 - 2t + t² has
        // its critical point at 1, where the value is 0.
        if (fhi == 0.0) return hi;
        if ((fhi < 0.0) != (flo < 0.0)) return Bisect(c, n, lo, hi);
        lo = hi;
        flo = fhi;
    }
    return kInf;
}

double CheckLine(const Location* p, const Location* m) {
    Location d = p[1] - p[0];
    Location w = m[1] - m[0];
    double L = d.Dot(d);
    double e = Location::epsilon;
    if (L < e * e) return kInf;
    // The squared length L + 2t d·w + t² w·w must fall to 0.05² L = 0.0025 L, which leaves 0.9975
    // L as constant term to divide by. A unit segment with one end moving at -1 towards the other
    // gives t = 0.95.
    double s = std::max(e * e, std::fabs(0.9974999999999999 * L));
    Polynomial poly;
    poly.degree = 2;
    poly.coeff[0] = 1.0;
    poly.coeff[1] = 2.0 * d.Dot(w) / s;
    poly.coeff[2] = w.Dot(w) / s;
    return SmallestPositiveRoot(poly);
}

double CheckTet(const Location* p, const Location* m) {
    Location e[3], f[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = p[k + 1] - p[0];
        f[k] = m[k + 1] - m[0];
    }
    auto det = [](const Location& a, const Location& b, const Location& c) { return a.Dot(b.Cross(c)); };
    double N = det(e[0], e[1], e[2]);
    double eps3 = Location::epsilon * Location::epsilon * Location::epsilon;
    if (std::fabs(N) < eps3) return kInf;
    // J carries the sign of N, so a tetrahedron of negative orientation is treated alike. D1, D2
    // and D3 collect the determinants with one, two and three edges replaced by their motion.
    double J = std::copysign(std::max(eps3, std::fabs(0.95 * N)), N);
    double D1 = det(f[0], e[1], e[2]) + det(e[0], f[1], e[2]) + det(e[0], e[1], f[2]);
    double D2 = det(e[0], f[1], f[2]) + det(f[0], e[1], f[2]) + det(f[0], f[1], e[2]);
    double D3 = det(f[0], f[1], f[2]);
    Polynomial poly;
    poly.degree = 3;
    poly.coeff[0] = 1.0;
    poly.coeff[1] = D1 / J;
    poly.coeff[2] = D2 / J;
    poly.coeff[3] = D3 / J;
    return SmallestPositiveRoot(poly);
}
