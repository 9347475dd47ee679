/*
 * Decides how the corners of bricks, quadrilaterals and five-node faces are ordered, from
 * positions alone and without changing its input. BrickOrder permutes the corners and lets
 * TestOrder judge each candidate, while PentLoop searches with Collinear and returns indices, not
 * points. Flatness is measured against products of lengths through geom::kFlat, so the size of a
 * cell does not sway the result.
 */
#include "mesh/GeomLayout.h"

#include <cmath>

#include "mesh/GeomInfo.h"
#include "shell/Error.h"

const int kBrickCorner[8][3] = {{-1, 1, 1},  {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1},
                                {1, -1, 1},  {1, -1, -1}, {1, 1, 1},   {1, 1, -1}};

const int kBrickFace[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 7, 6},
                              {2, 3, 5, 4}, {0, 2, 4, 6}, {1, 3, 5, 7}};

int TestOrder(const Location* x) {
    const double g = geom::kGauss;
    int count = 0;
    for (int q = 0; q < 8; ++q) {
        // Gauss point q lies in the octant of corner q.
        double r = g * kBrickCorner[q][0], s = g * kBrickCorner[q][1], t = g * kBrickCorner[q][2];
        Location jr, js, jt;
        for (int k = 0; k < 8; ++k) {
            double rk = kBrickCorner[k][0], sk = kBrickCorner[k][1], tk = kBrickCorner[k][2];
            // Differentiating N_k by r turns its factor 1 + r_k r into r_k and keeps the other
            // two, so r itself drops out here; js and jt follow the same pattern.
            jr += x[k] * (rk * (1 + s * sk) * (1 + t * tk) / 8);
            js += x[k] * (sk * (1 + r * rk) * (1 + t * tk) / 8);
            jt += x[k] * (tk * (1 + r * rk) * (1 + s * sk) / 8);
        }
        double det = jr.Dot(js.Cross(jt));
        if (det > geom::kFlat * jr.Length() * js.Length() * jt.Length()) ++count;
    }
    return count;
}

std::array<int, 8> BrickOrder(const Location* g) {
    std::array<int, 8> order = {0, 1, 2, 3, 4, 5, 6, 7};
    if (TestOrder(g) == 8) return order;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            for (int k = 0; k < 4; ++k) {
                if (k == i || k == j) continue;
                for (int l = 0; l < 4; ++l) {
                    if (l == i || l == j || l == k) continue;
                    // Position 6 takes i+4 because corner 6 lies across r from corner 0: i, j, k,
                    // l = 0, 1, 2, 3 gives 0, 1, 2, 3, 6, 7, 4, 5.
                    order = {i, j, k, l, k + 4, l + 4, i + 4, j + 4};
                    Location x[8];
                    for (int n = 0; n < 8; ++n) x[n] = g[order[n]];
                    if (TestOrder(x) == 8) return order;
                }
            }
        }
    throw TervanError("Brick::Brick no ordering successful");
}

int QuadLoopSense(const Location& A, const Location& B, const Location& C) {
    // Four times the signed x-y area of A, B, C.
    double J = (A.x + B.x - 2 * C.x) * (B.y - A.y) - (A.y + B.y - 2 * C.y) * (B.x - A.x);
    double scale = 2 * std::hypot(B.x - A.x, B.y - A.y) * std::hypot(C.x - A.x, C.y - A.y);
    // J / scale is the sine of the angle at A: (0,0), (1,0), (1,1) give 2 / 2.83, the sine of 45
    // degrees. Coincident points make both sides zero and return 0.
    if (!(std::fabs(J) > geom::kFlat * scale)) return 0;
    return J > 0 ? 1 : -1;
}

bool QuadCrossesItself(const Location* p, bool xy) {
    Location turn[4];
    double length[4];
    int widest = 0;
    for (int i = 0; i < 4; ++i) {
        Location in = p[i] - p[(i + 3) % 4], out = p[(i + 1) % 4] - p[i];
        if (xy) {
            in.z = 0.0;
            out.z = 0.0;
        }
        turn[i] = in.Cross(out);
        length[i] = in.Length() * out.Length();
        if (turn[i].Length() > turn[widest].Length()) widest = i;
    }
    const Location up = xy ? Location(0, 0, 1) : turn[widest] * (1.0 / turn[widest].Length());
    int left = 0, right = 0;
    for (int i = 0; i < 4; ++i) {
        double t = turn[i].Dot(up);
        if (!(std::fabs(t) > geom::kFlat * length[i])) continue;
        (t > 0 ? left : right) += 1;
    }
    // The loop (0,0), (1,1), (1,0), (0,1) turns left, right, right, left and so counts as
    // crossing.
    return left >= 2 && right >= 2;
}

bool Collinear(const Location& a, const Location& b, const Location& c) {
    Location u = b - a, v = c - a;
    return !(u.Cross(v).Length() > geom::kFlat * u.Length() * v.Length());
}

std::array<int, 5> PentLoop(const Location* g, bool planar) {
    int start = -1;
    for (int i = 0; i < 5 && start < 0; ++i)
        if (Collinear(g[i], g[(i + 1) % 5], g[(i + 2) % 5])) start = i;
    if (start < 0) throw TervanError("no colinear edge");
    std::array<int, 5> m;
    for (int k = 0; k < 5; ++k) m[k] = (start + k) % 5;
    if (planar) {
        const Location &a = g[m[1]], &b = g[m[2]], &c = g[m[3]];
        // The collinear triple encloses no area, so the sense is read from its middle node, its
        // end and the node after.
        double area2 = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Swapping the ends of the triple reverses the loop: 0, 1, 2, 3, 4 becomes 2, 1, 0, 4, 3.
        if (area2 < 0) m = {m[2], m[1], m[0], m[4], m[3]};
    }
    return m;
}
