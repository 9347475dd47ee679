// Which meshes touch a mesh, and whether it lies open to the gas.
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

MeshIterSeq Mesh::Touch() {
    MeshSeq found;
    for (Node* n : Nodes())
        for (Node* o : n->point()->nodes()) {
            Mesh* m = o->mesh();
            // A neighbour turns up again at each shared point, so this test keeps it single in the
            // result.
            if (m == this || found.Contains(m)) continue;
            found.append(m);
        }
    return MeshIterSeq(found);
}

bool Mesh::isExposed() {
    // Interface nodes share points with neighbouring meshes, so the scan below could find gas
    // there; this answer must come first.
    if (kind_ == kInterface) return false;
    if (kind_ == kGas || kind_ == kInvisible) return true;
    for (Node* n : Nodes())
        for (Node* o : n->point()->nodes()) {
            int k = o->mesh()->kind();
            if (k == kGas || k == kInvisible) return true;
        }
    return false;
}
