#include "doping/NodeShares.h"

#include <cmath>

#include "mesh/BoxPair.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"

namespace {

// The measure of a cell from its corners: a tetrahedron's volume from its
// four points, a brick's its own; other volume kinds have none here.
double CellMeasure(Element& e, const NodeSeq& ns) {
    if (e.Type() == Element::kEdge) return static_cast<Edge&>(e).Length();
    if (e.Type() == Element::kFace) return e.Size();
    if (ns.count() == 4) {
        Location a = ns[0]->position();
        return std::fabs((ns[1]->position() - a).Dot((ns[2]->position() - a).Cross(ns[3]->position() - a))) / 6.0;
    }
    return ns.count() == 8 ? e.Size() : 0.0;
}

template <class List>
void AddCells(List& list, std::unordered_map<const Node*, double>& out) {
    for (auto* c : list) {
        if (c == nullptr || c->HasMark(Element::kShell)) continue;
        NodeSeq ns(8);
        c->nodes(ns);
        if (ns.count() == 0) continue;
        // A tetrahedron cut from an axis-aligned brick, or a triangle
        // beside the other half of its axis-aligned rectangle, shares its
        // measure as the brick's or rectangle's box dual does, the shares
        // the anneal's finite volumes (and `integrate`) weigh its nodes by.
        double own[8];
        const GeomInfoData* g = nullptr;
        if ((ns.count() == 4 && c->Type() == Element::kVolume) || (ns.count() == 3 && c->Type() == Element::kFace))
            try {
                g = c->GeomData();
            } catch (const TervanError&) {
                g = nullptr;  // a flat cell: even shares
            }
        if (g != nullptr && CellNodeShares(*c, *g, own)) {
            const double measure = CellMeasure(*c, ns);
            for (int i = 0; i < ns.count(); ++i) out[ns[i]] += own[i] * measure;
            continue;
        }
        const double share = CellMeasure(*c, ns) / ns.count();
        for (Node* n : ns) out[n] += share;
    }
}

}  // namespace

std::unordered_map<const Node*, double> NodeShares(Mesh& m) {
    std::unordered_map<const Node*, double> out;
    if (m.dim() == 1)
        AddCells(m.Edges(), out);
    else if (m.dim() == 2)
        AddCells(m.Faces(), out);
    else if (m.dim() == 3)
        AddCells(m.Volumes(), out);
    return out;
}
