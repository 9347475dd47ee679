/*
 * Returns one node per mesh and point, so neighbouring cells share it.
 */
#include "structure/MeshShapes.h"

#include "mesh/Coordinate.h"
#include "mesh/Node.h"

namespace MeshShapes {

Node& NodeOn(Mesh& m, Coordinate& c) {
    Node* n = c.NodeofRegion(m);
    return n != nullptr ? *n : *new Node(m, c);
}

}  // namespace MeshShapes
