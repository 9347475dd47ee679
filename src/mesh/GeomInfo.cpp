/*
 * Supplies the neutral answers an element geometry falls back on, the interpolation built on its
 * virtual queries, and the factory that picks the concrete class. Interpolate and Gradient size a
 * buffer by NumNodes(), let ShapeAt or GradientsAt fill it, and sum it against the caller's nodal
 * values. A false return from either query becomes a NumericalError.
 */
#include "mesh/GeomInfo.h"

#include <cmath>
#include <vector>

#include "mesh/GeomEdge.h"
#include "mesh/GeomQuad.h"
#include "mesh/GeomTri.h"
#include "mesh/GeomVolume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

double GeomInfoData::ShapeValues(int, int) const { return -1.0; }

Location GeomInfoData::ShapeDerivs(int, int) const { return {}; }

double GeomInfoData::Weight(int) const { return 0.0; }

// Negative indices with a zero coefficient mean that there is no node pair.
void GeomInfoData::GetCpl(int, int& i, int& j, double& c) const {
    i = j = -1;
    c = 0.0;
}

void GeomInfoData::BMIndex(int, int, int& node, int& dir) const {
    node = 0;
    dir = -1;
}

// Returns true, so a geometry that does not override this interpolates to zero instead of
// throwing.
bool GeomInfoData::ShapeAt(const Location&, double* w) const {
    for (int n = 0; n < NumNodes(); ++n) w[n] = 0.0;
    return true;
}

bool GeomInfoData::GradientsAt(const Location&, Location* g) const {
    for (int n = 0; n < NumNodes(); ++n) g[n] = Location();
    return true;
}

namespace {

// Shape values or gradients at p for the wrappers below; an unmapped point
// is a numerical breakdown of the caller's request, not an internal state.
[[noreturn]] void Unmapped() { throw NumericalError("Quad::Interpolate Massive Failure"); }

}  // namespace

// v needs NumNodes() entries in node order. Weights 0.25 and 0.75 on values 8 and 4 give 5.
double GeomInfoData::Interpolate(const Location& p, const double* v) const {
    std::vector<double> w(NumNodes() > 0 ? NumNodes() : 0);
    if (!ShapeAt(p, w.data())) Unmapped();
    double sum = 0.0;
    for (size_t n = 0; n < w.size(); ++n) sum += w[n] * v[n];
    return sum;
}

Location GeomInfoData::Gradient(const Location& p, const double* v) const {
    std::vector<Location> g(NumNodes() > 0 ? NumNodes() : 0);
    if (!GradientsAt(p, g.data())) Unmapped();
    Location sum;
    for (size_t n = 0; n < g.size(); ++n) sum += g[n] * v[n];
    return sum;
}

// The gradients are computed before the node is checked: an unmapped point throws for any node,
// while an out-of-range node at a mapped point gives the zero vector.
Location GeomInfoData::Gradient(const Location& p, int node) const {
    std::vector<Location> g(NumNodes() > 0 ? NumNodes() : 0);
    if (!GradientsAt(p, g.data())) Unmapped();
    return node >= 0 && node < static_cast<int>(g.size()) ? g[node] : Location();
}

// Returns the axis along which the shape function is differentiated for this strain row and
// column, or -1 where the entry is zero. Each node owns d consecutive columns, so col % d is the
// component.
int geom::StrainDir(int d, int row, int col) {
    int k = col % d;
    if (d == 2) {
        switch (row) {
        case 0: return k == 0 ? 0 : -1;
        case 1: return k == 1 ? 1 : -1;
        // The shear row crosses the axes: the x column takes the y derivative and the y column the
        // x derivative.
        case 2: return k == 0 ? 1 : 0;
        default: return -1;
        }
    }
    // Rows xx, yy, zz, xy, yz, zx; columns x, y, z of each node.
    static const int table[6][3] = {{0, -1, -1}, {-1, 1, -1}, {-1, -1, 2},
                                    {1, 0, -1},  {-1, 2, 1},  {2, -1, 0}};
    // For d = 3, row 4 and column 5 give k = 2 and so direction 1, the y derivative of the z
    // component.
    return row >= 0 && row < 6 ? table[row][k] : -1;
}

std::unique_ptr<GeomInfoData> MakeGeomInfo(GeomShape shape, const Location* p, int count,
                                           const GeomMeshFacts& facts) {
    // Indexed by the enum's value, so the counts must stay in the order of GeomShape. Checking
    // here, before p is read, lets the constructors below index their corners freely.
    static const int corners[] = {1, 2, 3, 4, 4, 8};
    if (count != corners[static_cast<int>(shape)])
        VESK_panic("MakeGeomInfo: wrong number of corners for the element shape");
    switch (shape) {
    case GeomShape::Node:
        if (facts.interface) return std::make_unique<GeomInfoNodeInt>();
        return std::make_unique<GeomInfoNodeRef>();
    case GeomShape::Edge:
        // The interface flag is tested before the dimension, since interface elements number extra
        // side positions whatever the dimension; dim then separates a mesh's own cells from
        // boundary elements.
        if (facts.interface) return std::make_unique<GeomInfoEdgeInt>(p[0], p[1], facts.cylindrical);
        if (facts.dim <= 1) return std::make_unique<GeomInfoEdge>(p[0], p[1]);
        return std::make_unique<GeomInfoEdgeBound>(p[0], p[1], facts.cylindrical);
    case GeomShape::Tri:
        if (facts.interface) return std::make_unique<GeomInfoTriInt>(p[0], p[1], p[2]);
        if (facts.dim <= 2) return std::make_unique<GeomInfoTri>(p[0], p[1], p[2], facts.cylindrical);
        return std::make_unique<GeomInfoTriBound>(p[0], p[1], p[2]);
    case GeomShape::Quad:
        if (facts.interface) return std::make_unique<GeomInfoQuadInt>(p);
        if (facts.dim <= 2) return std::make_unique<GeomInfoQuad>(p, true, facts.cylindrical);
        return std::make_unique<GeomInfoQuadBound>(p);
    case GeomShape::Tet:
        return std::make_unique<GeomInfoTet>(p);
    case GeomShape::Brick:
        return std::make_unique<GeomInfoBrick>(p);
    }
    return nullptr;
}
