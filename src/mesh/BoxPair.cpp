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
    // Each triangle's corners and own right angle, by list index (-1 for a
    // face that is no triangle of the mesh).
    std::vector<signed char> own(span, -1), right(span, -1);
    std::vector<const Node*> corners(3 * span, nullptr);
    for (Face* f : m.Faces()) {
        const std::size_t i = static_cast<std::size_t>(f->ListIndex());
        const Node* ns[3];
        if (!Corners(*f, ns)) continue;
        std::copy(ns, ns + 3, corners.begin() + static_cast<std::ptrdiff_t>(3 * i));
        own[i] = static_cast<signed char>(BoxRightAngle(ns[0]->position(), ns[1]->position(), ns[2]->position()));
    }
    // The pair's test of BoxPairRightAngle, on the own right angles found.
    for (Face* f : m.Faces()) {
        const std::size_t i = static_cast<std::size_t>(f->ListIndex());
        const int r = own[i];
        if (r < 0) continue;
        const Node* p = corners[3 * i + static_cast<std::size_t>((r + 1) % 3)];
        const Node* q = corners[3 * i + static_cast<std::size_t>((r + 2) % 3)];
        bool paired = false;
        for (const OEdge& o : p->edgeList()) {
            if (paired || o.edge->Other(*p) != q) continue;
            for (Face* c : o.edge->faceList()) {
                if (c == f || c->mesh() != f->mesh()) continue;
                const std::size_t j = static_cast<std::size_t>(c->ListIndex());
                if (corners[3 * j] == nullptr) continue;
                int third = -1;
                for (int k = 0; k < 3; ++k) {
                    const Node* corner = corners[3 * j + static_cast<std::size_t>(k)];
                    if (corner != p && corner != q) third = k;
                }
                if (third >= 0 && own[j] == third) {
                    paired = true;
                    break;
                }
            }
        }
        if (paired) right[i] = static_cast<signed char>(r);
    }
    return right;
}

bool CellNodeShares(const Element& cell, const GeomInfoData& g, double* s) {
    if (!g.NodeShares(s)) return false;
    return cell.Type() != Element::kFace || BoxPairRightAngle(cell) >= 0;
}
