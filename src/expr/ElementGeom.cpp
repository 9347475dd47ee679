/*
 * Chooses a shape from an element's kind and node count, copies the node positions as corners, and
 * adds what the mesh tells about dimension and symmetry before the mesh library builds the
 * geometry object.
 */
#include "expr/ElementGeom.h"

#include <string>

#include "fields/FieldServer.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"

namespace exprgeom {

std::unique_ptr<GeomInfoData> GeomOf(const Element& e) {
    NodeSeq nodes(8);
    e.nodes(nodes);
    int n = nodes.count();
    GeomShape shape;
    bool known = true;
    switch (e.Type()) {
        case Element::kNode: shape = GeomShape::Node; break;
        case Element::kEdge: shape = GeomShape::Edge; break;
        case Element::kFace:
            // The shape is provisional until known is set: five nodes pick Quad here but are
            // refused below.
            shape = n == 3 ? GeomShape::Tri : GeomShape::Quad;
            known = n == 3 || n == 4;
            break;
        case Element::kVolume:
            shape = n == 4 ? GeomShape::Tet : GeomShape::Brick;
            known = n == 4 || n == 8;
            break;
        default:
            shape = GeomShape::Node;
            known = false;
    }
    // For faces and volumes this also keeps n within the eight corners declared next.
    if (!known) throw TervanError("no shape functions for an element of " + std::to_string(n) + " nodes");
    Location corners[8];
    for (int i = 0; i < n; ++i) corners[i] = nodes[i]->position();
    GeomMeshFacts facts;
    const Mesh* m = e.mesh();
    // An element without a mesh counts as three-dimensional and, below, as not cylindrical.
    facts.dim = m != nullptr ? m->dim() : 3;
    facts.interface = false;
    const auto* structure = m != nullptr ? dynamic_cast<const FieldServer*>(&m->server()) : nullptr;
    facts.cylindrical = structure != nullptr && structure->cylindrical() != 0;
    return MakeGeomInfo(shape, corners, n, facts);
}

}  // namespace exprgeom
