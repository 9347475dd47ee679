/*
 * Splits each cell's length, area or volume among its corners and sums one node's shares over the
 * cells around it. CellMeasureShares handles a single cell, and NodeMeasure calls it for the cells
 * of the node's own mesh and dimension, picking out the node's corner.
 */
#include "mesh/NodeMeasure.h"

#include <cmath>

#include "mesh/BoxPair.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"

namespace {

// The measure of a cell from its corners: a tetrahedron's volume from its
// four points, a brick's its own; other volume kinds have none here.
double CellMeasure(Element& e, const NodeSeq& ns) {
    if (e.Type() == Element::kEdge) return static_cast<Edge&>(e).Length();
    if (e.Type() == Element::kFace) return e.Size();
    // Faces have returned already, so four corners mean a tetrahedron. Unit legs along the axes
    // give 1/6; fabs makes the corner order irrelevant.
    if (ns.count() == 4) {
        Location a = ns[0]->position();
        return std::fabs((ns[1]->position() - a).Dot((ns[2]->position() - a).Cross(ns[3]->position() - a))) / 6.0;
    }
    return ns.count() == 8 ? e.Size() : 0.0;
}

}  // namespace

bool CellMeasureShares(Element& cell, NodeSeq& corners, double* share) {
    corners.clear();
    if (cell.HasMark(Element::kShell)) return false;
    cell.nodes(corners);
    const int n = corners.count();
    // The callers' share arrays and `own` hold eight entries, so larger cells are refused.
    if (n == 0 || n > 8) {
        corners.clear();
        return false;
    }
    const double measure = CellMeasure(cell, corners);
    const GeomInfoData* g = nullptr;
    if ((n == 4 && cell.Type() == Element::kVolume) || (n == 3 && cell.Type() == Element::kFace)) {
        try {
            g = cell.GeomData();
        } catch (const TervanError&) {
            g = nullptr;  // a flat cell: even shares
        }
    }
    double own[8];
    if (g != nullptr && CellNodeShares(cell, *g, own)) {
        for (int i = 0; i < n; ++i) share[i] = own[i] * measure;
    } else {
        // Even shares still add up to the whole measure: a triangle of area 6 gives each corner 2.
        for (int i = 0; i < n; ++i) share[i] = measure / n;
    }
    return true;
}

double NodeMeasure(Node& n) {
    Mesh* m = n.mesh();
    if (m == nullptr) return 0.0;
    ElementSeq cells;
    n.elements(cells);
    NodeSeq corners(8);
    double share[8];
    double w = 0.0;
    for (Element* c : cells) {
        if (c->mesh() != m || c->dimension() != m->dim()) continue;
        if (!CellMeasureShares(*c, corners, share)) continue;
        for (int k = 0; k < corners.count(); ++k)
            if (corners[k] == &n) w += share[k];
    }
    return w;
}
