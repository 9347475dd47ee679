#include <gtest/gtest.h>

#include "RemeshTestSupport.h"
#include "shell/Error.h"
#include "topography/Etch.h"

namespace {

using remeshtest::kUm;

// 0.5 um of oxide on silicon, 2 um wide, with a field linear in x and y.
class PatchEtch : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok("line x loc=0 tag=top spacing=0.05; line x loc=0.5 tag=mid spacing=0.05;"
           "line x loc=1.5 tag=bot spacing=0.2;"
           "line y loc=0 tag=l spacing=0.1; line y loc=2 tag=r spacing=0.1;"
           "region oxide xlo=top xhi=mid ylo=l yhi=r; region silicon xlo=mid xhi=bot ylo=l yhi=r; init");
        lin_ = new RealData(*fs, Element::kNode, "Lin");
        for (Mesh* m : fs->bulkMeshes())
            for (Node* n : m->Nodes()) (*lin_)[*n] = Linear(n->position());
    }
    static double Linear(const Location& p) { return 3.0 + 2e4 * p.x - 5e3 * p.y; }

    // The oxide's area, its integral of Lin and its smallest x.
    void Oxide(double& area, double& integral, double& top) {
        area = integral = 0.0;
        top = 1.0;
        for (Mesh* m : fs->bulkMeshes()) {
            if (FieldServer::RegionOf(*m).pdbName() != "Oxide") continue;
            ElementIter it = m->elements();
            while (++it) {
                NodeSeq nodes;
                it.current()->nodes(nodes);
                double mean = 0.0;
                for (Node* n : nodes) {
                    mean += (*lin_)[*n] / nodes.count();
                    top = std::min(top, n->position().x);
                }
                area += it.current()->Size();
                integral += it.current()->Size() * mean;
            }
        }
    }
    RealData* lin_ = nullptr;
};

TEST_F(PatchEtch, TriangleRebuildsTheBandUnderTheContour) {
    const int meshesBefore = fs->bulkMeshes().count();
    bool rebuilt = false;
    Advance(-0.2 * kUm, [&](AniMesh& g, RealData& f) { rebuilt = PatchwiseEtch(g, f, *oxide, Remesher::kTriangle); });
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(fs->bulkMeshes().count(), meshesBefore);
    double area = 0, integral = 0, top = 0;
    Oxide(area, integral, top);
    const double h = 0.05 * kUm;  // the level set's spacing
    EXPECT_NEAR(top, 0.2 * kUm, 2 * h);
    EXPECT_NEAR(area, 0.3 * kUm * 2 * kUm, 2 * h * 2 * kUm);
    // The analytic integral of Lin over x in [top, 0.5 um], y in [0, 2 um].
    const double x0 = top, x1 = 0.5 * kUm, y1 = 2 * kUm;
    const double exact = (x1 - x0) * y1 * 3.0 + 1e4 * (x1 * x1 - x0 * x0) * y1 - 2.5e3 * (x1 - x0) * y1 * y1;
    // New nodes take values interpolated in the old band: the linear field
    // stays linear, its integral exact for the new top.
    EXPECT_NEAR(integral, exact, 1e-9 * std::fabs(exact));
    // Every edge of every region in one or two of its triangles; the oxide
    // shares its whole bottom with the silicon.
    for (Mesh* m : fs->bulkMeshes())
        for (Edge* e : m->Edges()) {
            ElementSeq up(4);
            e->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    // The kept nodes keep their values, those on the seam too; the new ones
    // are interpolated.
    int kept = 0;
    for (Mesh* m : fs->bulkMeshes())
        for (Node* n : m->Nodes())
            if (FieldServer::RegionOf(*m).pdbName() == "Oxide") {
                EXPECT_NEAR((*lin_)[*n], Linear(n->position()), 1e-12) << n->position();
                ++kept;
            }
    EXPECT_GT(kept, 100);
    EXPECT_EQ(TmpEntries(), 0);
}

}  // namespace

// Two oxide blocks side by side with silicon between them and below.
class TwoOxides : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok("line x loc=0 tag=top spacing=0.05; line x loc=0.5 tag=mid spacing=0.05;"
           "line x loc=1.5 tag=bot spacing=0.2; line y loc=0 tag=l spacing=0.1; line y loc=0.9 tag=a spacing=0.1;"
           "line y loc=1.1 tag=b spacing=0.1; line y loc=2 tag=r spacing=0.1;"
           "region oxide xlo=top xhi=mid ylo=l yhi=a; region silicon xlo=top xhi=mid ylo=a yhi=b;"
           "region oxide xlo=top xhi=mid ylo=b yhi=r; region silicon xlo=mid xhi=bot ylo=l yhi=r; init");
    }
};

TEST_F(TwoOxides, EtchOfTwoSeparateRegionsIsRefusedAndChangesNothing) {
    const auto before = Areas();
    const int meshes = fs->meshes().count();
    try {
        Advance(-0.2 * kUm, [&](AniMesh& g, RealData& f) { PatchwiseEtch(g, f, *oxide, Remesher::kTriangle); });
        FAIL() << "an etch of two oxide regions was rebuilt";
    } catch (const TervanError& e) {
        EXPECT_NE(std::string(e.what()).find("more than one region of Oxide"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Areas(), before);
    EXPECT_EQ(fs->meshes().count(), meshes);
    EXPECT_EQ(TmpEntries(), 0);
}
