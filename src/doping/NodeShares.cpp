#include "doping/NodeShares.h"

#include <cmath>

#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"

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
