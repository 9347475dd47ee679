#include <gtest/gtest.h>

#include <cmath>

#include "../structure/StructureTestSupport.h"
#include "mesh/Element.h"
#include "topography/StepGuard.h"

namespace {

// Oxide on silicon, cut into triangles, 1 x 1 um.
class StepGuardCheck : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Ok("line x loc=0 tag=t spacing=0.25; line x loc=0.5 tag=m spacing=0.25; line x loc=1 tag=b spacing=0.25;"
           "line y loc=0 tag=l spacing=0.25; line y loc=1 tag=r spacing=0.25;"
           "region oxide xlo=t xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init");
    }

    // A triangle of silicon with a corner that no other region holds and
    // no side of the box passes (inside the silicon), that corner first.
    std::vector<Node*> InnerCorner() {
        Location lo, hi;
        fs->BoundingBox(lo, hi);
        for (Mesh* m : fs->bulkMeshes()) {
            if (m == nullptr || FieldServer::RegionOf(*m).pdbName() != "Silicon") continue;
            ElementIter it = m->elements();
            while (++it) {
                NodeSeq nodes;
                it.current()->nodes(nodes);
                if (nodes.count() != 3) continue;
                for (int i = 0; i < 3; ++i) {
                    const Location p = nodes[i]->position();
                    if (nodes[i]->point()->nodes().count() == 1 && p.x > lo.x && p.x < hi.x && p.y > lo.y &&
                        p.y < hi.y)
                        return {nodes[i], nodes[(i + 1) % 3], nodes[(i + 2) % 3]};
                }
            }
        }
        return {};
    }
};

// A corner moved onto its triangle's far side is an element of no area,
// whether it lies on that side exactly or a rounding off it (the element
// geometry refuses both); a little further in, the cell has an area.
TEST_F(StepGuardCheck, ACellFlatButForRoundingIsRefused) {
    ASSERT_FALSE(CheckStructure(*fs)) << CheckStructure(*fs).what;
    const std::vector<Node*> t = InnerCorner();
    ASSERT_EQ(t.size(), 3u);
    const Location a = t[1]->position(), b = t[2]->position();
    const Location mid = (a + b) * 0.5;
    // The unit normal of the far side, towards the corner.
    Location n(b.y - a.y, a.x - b.x, 0.0);
    n = n / n.Length();
    if ((t[0]->position() - mid).Dot(n) < 0) n = n * -1.0;
    const double side = a.Distance(b);
    struct Case {
        double off;  // the corner's height over the far side, in shares of the side
        bool flat;
    };
    for (const Case& c : {Case{0.0, true}, Case{1e-13, true}, Case{1e-3, false}}) {
        t[0]->point()->set(mid + n * (c.off * side));
        const StructureFault fault = CheckStructure(*fs);
        EXPECT_EQ(fault.what == "an element of no area", c.flat) << "height " << c.off << ": " << fault.what;
    }
}

}  // namespace
