#include "doping/FaceCut.h"

#include <vector>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Pent.h"
#include "shell/Error.h"

namespace {

// Each round cuts one more row of quadrilaterals across; a cut that would
// run through more rows than this stops there, its last five-node faces
// left as they are.
constexpr int kRounds = 16;

struct Cut {
    Mesh* mesh;
    Coordinate* from;
    Coordinate* to;
    Location at;
};

// The side opposite the split side of each five-node face, and the point
// on it facing the middle node: P1 lies a fraction t of the way from P0 to
// P2, and the opposite side runs from P3 (beside P2) to P4 (beside P0).
std::vector<Cut> Cuts(FieldServer& f) {
    std::vector<Cut> cuts;
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || m->dim() != 2 || m->kind() == Mesh::kAni || m->kind() == Mesh::kInterface) continue;
        for (Face* face : m->Faces()) {
            if (face == nullptr || !face->IsPent()) continue;
            const Pent& p = static_cast<const Pent&>(*face);
            const Location p0 = *p.LoopNode(0)->point();
            const double t = (*p.LoopNode(1)->point() - p0).Length() / (*p.LoopNode(2)->point() - p0).Length();
            Coordinate* p3 = p.LoopNode(3)->point();
            Coordinate* p4 = p.LoopNode(4)->point();
            const Location a = *p4;
            cuts.push_back({m, p3, p4, a + (p3->loc() - a) * t});
        }
    }
    return cuts;
}

}  // namespace

int CutFiveNodeFaces(FieldServer& f) {
    if (f.dimension() != 2) return 0;
    int made = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<Cut> cuts = Cuts(f);
        int split = 0;
        for (const Cut& c : cuts) {
            Node* h = c.from->NodeofRegion(*c.mesh);
            Node* t = c.to->NodeofRegion(*c.mesh);
            Edge* e = h != nullptr && t != nullptr ? h->EdgeMatch(*t) : nullptr;
            // Split already as the copy of another face's side.
            if (e == nullptr || e->isEdge3()) continue;
            try {
                e->Split(c.at, nullptr);
            } catch (const TervanError&) {
                continue;  // refused before anything changed
            }
            ++split;
        }
        if (split == 0) break;
        made += split;
        f.CleanandRepair();
    }
    return made;
}
