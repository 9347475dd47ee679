#include "mesh/BoxPair.h"

#include <algorithm>
#include <cstddef>

#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/GeomTri.h"
#include "mesh/Mesh.h"
#include "mesh/MeshContainers.h"
#include "mesh/Node.h"

namespace {

// The cell's three corners, in the order Face::nodes lists them, or false
// when it is not a triangle of a mesh. Read from the face's loop, with no
// list on the heap: the node weights ask this of every cell, often.
bool Corners(const Element& c, const Node* (&ns)[3]) {
    if (c.Type() != Element::kFace || c.HasMark(Element::kShell)) return false;
    const Face& f = static_cast<const Face&>(c);
    if (f.LoopCount() != 3) return false;
    for (int i = 0; i < 3; ++i) ns[i] = f.LoopData()[i].End();
    return true;
}

}  // namespace

int BoxPairRightAngle(const Element& tri) {
    const Node* ns[3];
    if (!Corners(tri, ns)) return -1;
    const int right = BoxRightAngle(ns[0]->position(), ns[1]->position(), ns[2]->position());
    if (right < 0) return -1;
    // The diagonal p-q; the other half, a cell on that edge, has its right
    // angle at its own third corner, the rectangle's fourth.
    const Node* p = ns[(right + 1) % 3];
    const Node* q = ns[(right + 2) % 3];
    const Node* other[3];
    for (const OEdge& o : p->edgeList()) {
        if (o.edge->Other(*p) != q) continue;
        for (Face* c : o.edge->faceList()) {
            if (c == &tri || c->mesh() != tri.mesh() || !Corners(*c, other)) continue;
            int third = -1;
            for (int k = 0; k < 3; ++k)
                if (other[k] != p && other[k] != q) third = k;
            if (third >= 0 &&
                BoxRightAngle(other[0]->position(), other[1]->position(), other[2]->position()) == third)
                return right;
        }
    }
    return -1;
}

std::vector<signed char> BoxPairRightAngles(Mesh& m) {
    std::size_t span = 0;
    for (Face* f : m.Faces()) span = std::max(span, static_cast<std::size_t>(f->ListIndex()) + 1);
    std::vector<signed char> own(span, -1), right(span, -1);
    const Node* ns[3];
    for (Face* f : m.Faces())
        if (Corners(*f, ns))
            own[static_cast<std::size_t>(f->ListIndex())] = static_cast<signed char>(
                BoxRightAngle(ns[0]->position(), ns[1]->position(), ns[2]->position()));
    // The pair's test of BoxPairRightAngle, on the own right angles found.
    const Node* other[3];
    for (Face* f : m.Faces()) {
        const int r = own[static_cast<std::size_t>(f->ListIndex())];
        if (r < 0 || !Corners(*f, ns)) continue;
        const Node* p = ns[(r + 1) % 3];
        const Node* q = ns[(r + 2) % 3];
        bool paired = false;
        for (const OEdge& o : p->edgeList()) {
            if (paired || o.edge->Other(*p) != q) continue;
            for (Face* c : o.edge->faceList()) {
                if (c == f || c->mesh() != f->mesh() || !Corners(*c, other)) continue;
                int third = -1;
                for (int k = 0; k < 3; ++k)
                    if (other[k] != p && other[k] != q) third = k;
                if (third >= 0 && own[static_cast<std::size_t>(c->ListIndex())] == third) {
                    paired = true;
                    break;
                }
            }
        }
        if (paired) right[static_cast<std::size_t>(f->ListIndex())] = static_cast<signed char>(r);
    }
    return right;
}

bool CellNodeShares(const Element& cell, const GeomInfoData& g, double* s) {
    if (!g.NodeShares(s)) return false;
    return cell.Type() != Element::kFace || BoxPairRightAngle(cell) >= 0;
}
