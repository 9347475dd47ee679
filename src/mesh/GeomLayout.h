// Geometric rules by which cells keep their corners: the brick's fixed
// corner layout with its ordering search, the turning sense of a
// quadrilateral's loop and the collinear triple of a five-node face. The
// entity classes call these before they change anything, so a refusal
// leaves the mesh as it was.
#ifndef TERVAN_MESH_GEOMLAYOUT_H
#define TERVAN_MESH_GEOMLAYOUT_H

#include <array>

#include "mesh/Location.h"

// Reference coordinates (r, s, t) of the brick's corners 0 to 7: nodes 0, 1,
// 3, 2 go around the face r = -1 and the corners across r from 0, 1, 2, 3
// are 6, 7, 4, 5. The element geometry evaluates the trilinear shape
// functions N_n = (1 + r_n r)(1 + s_n s)(1 + t_n t) / 8 in this layout.
extern const int kBrickCorner[8][3];
// The brick's faces by their corners in cyclic order: r = -1, r = +1,
// s = +1, s = -1, t = +1, t = -1.
extern const int kBrickFace[6][4];

// The number, 0 to 8, of Gauss points at which the trilinear map of the
// candidate corners x[0..7] (in the layout above) has a positive Jacobian
// determinant. A flat point (the determinant negligible against the product
// of the Jacobian's column lengths) does not count.
int TestOrder(const Location* x);

// The storage order of eight brick corners g[0..7]: node k of the brick is
// g[result[k]]. Corners already in the layout are kept; otherwise, with
// g[m] and g[m + 4] the ends of an edge of the cell (m = 0 .. 3), the
// candidates g[i], g[j], g[k], g[l], g[k+4], g[l+4], g[i+4], g[j+4] are
// tried for i, j, k, l distinct in 0 .. 3 (i outermost, each counting up)
// and the first with TestOrder 8 is taken. Throws TervanError
// ("Brick::Brick no ordering successful") when none passes.
std::array<int, 8> BrickOrder(const Location* g);

// The turning sense of a quadrilateral's first three corners in the x-y
// plane: +1 counter-clockwise (keep the loop A, B, C, D), -1 clockwise
// (reverse it to D, C, B, A), 0 when A, B and C are collinear (the sine of
// the angle at A below a fixed relative tolerance).
int QuadLoopSense(const Location& A, const Location& B, const Location& C);

// Whether the quadrilateral p[0] -> p[1] -> p[2] -> p[3] crosses itself (a
// "bow-tie"): two of its corners turn one way and two the other. A simple
// quadrilateral has at most one corner turning against the others (a
// re-entrant corner), so this is exactly the crossing loop. xy: the turns
// are taken in the x-y plane (2D structures); otherwise against the corner
// of the largest turn. Corners with a negligible turn are not counted.
bool QuadCrossesItself(const Location* p, bool xy);

// Whether a, b and c lie on one line: twice the triangle's area negligible
// against the product of the lengths of b - a and c - a.
bool Collinear(const Location& a, const Location& b, const Location& c);

// The loop of a five-node face given as g[0..4] in either rotational sense:
// the result lists indices into g so that the first three are the
// collinear triple (the middle node second), starting at the first i whose
// triple i, i+1, i+2 (mod 5) is collinear. With planar set (a
// two-dimensional structure) a loop that turns clockwise in the x-y plane
// is reversed, keeping the middle node second. Throws TervanError ("no
// colinear edge") when no triple is collinear.
std::array<int, 5> PentLoop(const Location* g, bool planar);

#endif
