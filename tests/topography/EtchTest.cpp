#include <gtest/gtest.h>

#include "Peer.h"

#include <functional>

#include "RemeshTestSupport.h"
#include "shell/Error.h"
#include "topography/GmshRemesh.h"
#include "topography/Etch.h"

namespace {

using remeshtest::kUm;

// 0.5 um of oxide on silicon, 2 um wide, with a field linear in x and y.
class PatchEtch : public remeshtest::RemeshTest {
public:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok(remeshtest::kOxideOnSilicon);
        lin_ = new RealData(*fs, Element::kNode, "Lin");
        lin_->SetStore(1);
        for (Mesh* m : fs->bulkMeshes())
            for (Node* n : m->Nodes()) (*lin_)[*n] = PatchEtch::Linear(n->position());
    }
    using RemeshTest::Advance;
    using RemeshTest::TmpEntries;
    using RemeshTest::oxide;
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

bool HaveGmsh() { return std::system("gmsh --version >/dev/null 2>&1") == 0; }

// Every road of the etch remeshing: 0.2 um etched from the 0.5 um oxide.
struct EtchRoad {
    const char* name;
    bool gmsh;
    std::function<bool(AniMesh&, RealData&, const Material&)> run;
};

// Etches 0.2 um by the road and checks what is left.
void EtchAndCheck(PatchEtch& t, const EtchRoad& road);

TEST_F(PatchEtch, PatchwiseByTriangle) {
    EtchAndCheck(*this, {"patchwise by Triangle", false, [](AniMesh& g, RealData& f, const Material& m) {
                             return PatchwiseEtch(g, f, m, Remesher::kTriangle);
                         }});
}

TEST_F(PatchEtch, PatchwiseByGmsh) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    EtchAndCheck(*this, {"patchwise by Gmsh", true, [](AniMesh& g, RealData& f, const Material& m) {
                             return PatchwiseEtch(g, f, m, Remesher::kGmsh);
                         }});
}

TEST_F(PatchEtch, ExactByGmsh) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    EtchAndCheck(*this, {"exact", true, [](AniMesh& g, RealData& f, const Material&) {
                             OverEtch(g, f, positive);
                             return true;
                         }});
}

TEST_F(PatchEtch, FailedGmshLeavesTheStructureAndNoFiles) {
    TERVAN_NEED_PEER(HaveGmsh(), "gmsh", "gmsh");
    std::string bin = base_ + "fake-gmsh-" + std::to_string(getpid());
    mkdir(bin.c_str(), 0700);
    const std::string prog = bin + "/gmsh";
    FILE* f = fopen(prog.c_str(), "w");
    fputs("#!/bin/sh\necho no mesh today >&2\nexit 1\n", f);
    fclose(f);
    chmod(prog.c_str(), 0700);
    const std::string path = getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    const std::string md5 = fs->md5_hash();
    const FieldServer* before = fs;
    std::string message;
    Advance(-0.2 * kUm, [&](AniMesh& g, RealData& field) {
        for (int road = 0; road < 2; ++road) {
            try {
                if (road == 0)
                    OverEtch(g, field, positive);
                else
                    PatchwiseEtch(g, field, *oxide, Remesher::kGmsh);
                ADD_FAILURE() << "a failing Gmsh gave a mesh";
            } catch (const TervanError& e) {
                EXPECT_NE(std::string(e.what()).find("no mesh today"), std::string::npos) << e.what();
            }
            EXPECT_EQ(fs, before);
            EXPECT_EQ(fs->md5_hash(), md5);
        }
    });
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(TmpEntries(), 0);
    unlink(prog.c_str());
    rmdir(bin.c_str());
}

void EtchAndCheck(PatchEtch& t, const EtchRoad& road) {
    SCOPED_TRACE(road.name);
    const int meshesBefore = fs->bulkMeshes().count();
    bool rebuilt = false;
    t.Advance(-0.2 * kUm, [&](AniMesh& g, RealData& f) { rebuilt = road.run(g, f, *t.oxide); });
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(fs->bulkMeshes().count(), meshesBefore);
    t.lin_ = fs->RealFindMatch("Lin");
    ASSERT_NE(t.lin_, nullptr);
    double area = 0, integral = 0, top = 0;
    t.Oxide(area, integral, top);
    const double h = 0.05 * kUm;  // the level set's spacing
    EXPECT_NEAR(top, 0.2 * kUm, 2 * h);
    EXPECT_NEAR(area, 0.3 * kUm * 2 * kUm, 2 * h * 2 * kUm);
    // The analytic integral of Lin over x in [top, 0.5 um], y in [0, 2 um].
    const double x0 = top, x1 = 0.5 * kUm, y1 = 2 * kUm;
    const double exact = (x1 - x0) * y1 * 3.0 + 1e4 * (x1 * x1 - x0 * x0) * y1 - 2.5e3 * (x1 - x0) * y1 * y1;
    // New nodes take values interpolated in the old structure: the
    // linear field stays linear; its integral is exact for a flat new
    // top and within the top's unevenness otherwise.
    EXPECT_NEAR(integral, exact, (road.gmsh ? 2 * h / (0.3 * kUm) : 1e-9) * std::fabs(exact));
    // Every edge of every region in one or two of its triangles.
    for (Mesh* m : fs->bulkMeshes())
        for (Edge* e : m->Edges()) {
            ElementSeq up(4);
            e->higher(up);
            EXPECT_GE(up.count(), 1);
            EXPECT_LE(up.count(), 2);
        }
    // The oxide's bottom is the silicon's top: every oxide node at
    // x = 0.5 um shares its point with a silicon node.
    int seam = 0;
    for (Mesh* m : fs->bulkMeshes()) {
        if (FieldServer::RegionOf(*m).pdbName() != "Oxide") continue;
        for (Node* n : m->Nodes()) {
            EXPECT_NEAR((*t.lin_)[*n], PatchEtch::Linear(n->position()), 1e-10) << n->position();
            if (std::fabs(n->position().x - 0.5 * kUm) > 1e-3 * kUm) continue;
            bool silicon = false;
            for (Node* o : n->point()->nodes())
                silicon = silicon || FieldServer::RegionOf(*o->mesh()).pdbName() == "Silicon";
            EXPECT_TRUE(silicon) << n->position();
            ++seam;
        }
    }
    EXPECT_EQ(seam, 21);
    EXPECT_EQ(t.TmpEntries(), 0);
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

// Asked to join them, the rebuild takes both blocks at once: each loses
// the depth across its width, and the silicon between and under them keeps
// its outline whatever the level set says inside it.
TEST_F(TwoOxides, JoinedRegionsAreRebuiltTogetherAndTheSiliconIsKept) {
    const auto before = Areas();
    Advance(-0.2 * kUm, [&](AniMesh& g, RealData& f) {
        EXPECT_TRUE(PatchwiseEtch(g, f, *oxide, Remesher::kTriangle, nullptr, false, 0.0, true));
    });
    const auto after = Areas();
    const double um2 = kUm * kUm;
    EXPECT_NEAR(after.at("Silicon"), before.at("Silicon"), 1e-9 * before.at("Silicon"));
    // Two blocks 0.9 um wide, 0.5 um thick, 0.2 um taken off each.
    EXPECT_NEAR(after.at("Oxide"), 2 * 0.9 * 0.3 * um2, 1e-3 * 2 * 0.9 * 0.3 * um2);
    int oxides = 0;
    for (Mesh* m : fs->bulkMeshes()) oxides += FieldServer::RegionOf(*m).pdbName() == "Oxide";
    EXPECT_EQ(oxides, 1);
    EXPECT_EQ(TmpEntries(), 0);
}
