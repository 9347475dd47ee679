// The edge flip of two-dimensional meshes, the entity-level step of the
// Delaunay pass.
#include "mesh/Edge.h"
#include "mesh/Edge3.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

// The corner of triangle f that is neither a nor b.
Node* ThirdCorner(const Face& f, const Node* a, const Node* b) {
    const OEdge* l = f.LoopData();
    for (int i = 0; i < f.LoopCount(); ++i) {
        Node* n = l[i].End();
        if (n != a && n != b) return n;
    }
    return nullptr;
}

}  // namespace

void Edge::FaceFlip() {
    if (mesh_->dim() != mesh_->server().dimension() || mesh_->dim() != 2) VESK_panic("FaceFlip Called How?");
    if (faceList().count() != 2) return;
    Face* f1 = faceList()[0];
    Face* f2 = faceList()[1];
    if (!f1->IsTriangle() || !f2->IsTriangle())
        throw TervanError("can't flip non triangles", {"TERVAN", "MESH"});
    const OEdge& run = f1->LoopData()[f1->LoopIndexOf(*this)];
    Node* s = run.Start();
    Node* e = run.End();
    Node* a1 = ThirdCorner(*f1, s, e);
    Node* a2 = ThirdCorner(*f2, s, e);
    // The new triangles come first, so that the outer edges (and their end
    // nodes) are still held when the old faces let go of them; this edge
    // goes with the last old face.
    Mesh& m = *mesh_;
    new Tri(m, *a1, *s, *a2);
    new Tri(m, *a1, *a2, *e);
    m.FaceDelete(*f1);
    m.FaceDelete(*f2);
}

void Edge3::FaceFlip() { VESK_panic("faceflip called on threetuple edge"); }
