/*
 * Sums per-cell corner shares into a map by node, from the cell list matching the mesh's
 * dimension; any other dimension gives an empty map.
 */
#include "doping/NodeShares.h"

#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/NodeMeasure.h"
#include "mesh/Volume.h"

namespace {

template <class List>
void AddCells(List& list, std::unordered_map<const Node*, double>& out) {
    NodeSeq ns(8);
    double share[8];
    for (auto* c : list) {
        if (c == nullptr || !CellMeasureShares(*c, ns, share)) continue;
        // A node first met here starts at zero, so shares from neighbouring cells accumulate.
        for (int i = 0; i < ns.count(); ++i) out[ns[i]] += share[i];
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
