/*
 * Checks that a level set started from the gas mesh's surface elements holds the signed height
 * over that surface, and follows it through a move, a refusal and a second step. FlatSurface
 * builds a 2D block before each test, while Bricks leaves the structure to the test, which builds
 * a 3D one. The tests collect the surface from the gas mesh, lay a grid around x = 0 and compare
 * node values with a formula in x. The last test looks instead at the top faces and side chains
 * taken from the mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../structure/StructureTestSupport.h"
#include "adapt/Repair.h"
#include "fields/AniMesh.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/MeshKinds.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// A silicon block from x = 0 to 1 um under the gas, 2 um wide.
class FlatSurface : public structuretest::BuildTest {
protected:
    // NOPLOT is a global that outlives the test, so its value goes into saved_ before it is
    // overwritten and TearDown puts it back. The script gives lengths in micrometres and x grows
    // into the silicon, so the gas lies at x < 0.
    void SetUp() override {
        BuildTest::SetUp();
        InstallRepairPass();
        saved_ = NOPLOT;
        NOPLOT = true;
        Ok("line x loc=0 tag=top spacing=0.1; line x loc=1 tag=bot spacing=0.2;"
           "line y loc=0 tag=l spacing=0.1; line y loc=2 tag=r spacing=0.1;"
           "region silicon xlo=top xhi=bot ylo=l yhi=r; init");
    }
    void TearDown() override {
        NOPLOT = saved_;
        BuildTest::TearDown();
    }
    // The static_cast is unchecked: it relies on the gas mesh of fs being a GasMesh, so call this
    // only after the structure has been initialised.
    ElementSeq Surface() {
        ElementSeq s(64);
        static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(s);
        return s;
    }
    // Collects the shell's output as text in out, which the tests search for progress messages.
    out::Capture quiet_;
    bool saved_ = false;
};

TEST_F(FlatSurface, SignedDistanceIsTheHeightAboveTheSurface) {
    ElementSeq surface = Surface();
    // Two micrometres of surface at 0.1 um spacing should give about 20 edges. The check stops the
    // test early if the surface is missing or far too coarse.
    ASSERT_GT(surface.count(), 10);
    // Node coordinates are in centimetres, so this factor turns micrometres into them.
    double um = 1e-4;
    TopBottomLevelSet tb(surface, 0.05 * um, Location(-0.5 * um, 0, 0), Location(0.5 * um, 2 * um, 0));
    EXPECT_NE(quiet_.out.find("Start LevelSet Initialization\nStep 1 done in "), std::string::npos);
    EXPECT_NE(quiet_.out.find("Step 3 done in "), std::string::npos);
    AniMesh& g = *tb.grid();
    RealData& top = *tb.topValues();
    RealData& bottom = *tb.bottomValues();
    for (Node* n : g.Nodes()) {
        // The value is positive in the gas and negative in the silicon: a node at x = -0.2 um
        // holds +0.2 um, one at x = 0.3 um holds -0.3 um.
        EXPECT_NEAR(top[*n], 0.0 - n->position().x, 1e-9 * um) << n->position();
        // Both fields start from the same surface, so they must agree exactly and not just within
        // a tolerance.
        EXPECT_EQ(bottom[*n], top[*n]);
    }
    // Asking twice must give the same object, not a new one per call.
    EXPECT_EQ(tb.GetBottomLS(), tb.GetBottomLS());
}

TEST_F(FlatSurface, LockstepRunMovesTheTopSurface) {
    ElementSeq surface = Surface();
    double um = 1e-4;
    TopBottomLevelSet tb(surface, 0.05 * um, Location(-0.5 * um, 0, 0), Location(0.5 * um, 2 * um, 0));
    // A constant speed of 0.1 um per unit time, whatever the location or nodes, so the expected
    // front position can be worked out by hand.
    struct Up : VelocityLevel {
        explicit Up(LevelSet& l) : VelocityLevel(l, 0) {}
        void Precompute() override {}
        double Velocity(const Location&, const Node&, const Node&) override { return 0.1e-4; }
    } up(*tb.top());
    tb.top()->speed = &up;
    // At the grid's 0.05 um spacing the band is about 0.25 um wide, yet the check below also
    // covers the nodes farther out, up to 0.5 um from the start surface.
    tb.top()->band = 5 * tb.grid()->MinGridSpace();
    tb.Run(2.0, 0, true);
    // After 2.0 time units at 0.1 um the surface has risen 0.2 um into the gas, to x = -0.2 um. A
    // node at x = 0, on the old surface, now reads -0.2 um.
    for (Node* n : tb.grid()->Nodes()) EXPECT_NEAR((*tb.topValues())[*n], -0.2 * um - n->position().x, 1e-9 * um);
    // up is declared after tb and so destroyed before it; clearing the pointer keeps the level set
    // from holding the address of a dead object.
    tb.top()->speed = nullptr;
}

}  // namespace

namespace {

// A brick structure's surface has quadrilateral faces, which the
// initialisation refuses with a message; the level set stays as it was.
class Bricks : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        InstallRepairPass();
    }
    out::Capture quiet_;
};

TEST_F(Bricks, BrickSurfaceIsRefused) {
    Ok("line x loc=0 tag=top spacing=0.5; line x loc=1 tag=bot spacing=0.5;"
       "line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r spacing=0.5;"
       "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=b spacing=0.5;"
       "region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b; init quad");
    ASSERT_EQ(fs->dimension(), 3);
    ElementSeq surface(64);
    static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(surface);
    // With no faces there would be nothing to refuse, and the test would say nothing about
    // quadrilaterals.
    ASSERT_GT(surface.count(), 0);
    double um = 1e-4;
    FieldServer* lvl = FSLVL(*fs);
    AniMesh& g = *newAniMesh(*lvl, Location(-0.5 * um, 0, 0), Location(0.5 * um, um, um), 0.25 * um);
    RealData& top = *GetLvlRealData(g, "Top", 0);
    // A marker no distance in this box could equal, since the box is about 1e-4 across. Finding
    // 7.0 at every node afterwards shows that the refusal came before any value was written.
    top = 7.0;
    LevelSet ls(g, top, 0);
    try {
        ls.InitializeLevel(*fs, surface);
        // FAIL returns from the test body, so the node check at the end runs only after the
        // expected exception.
        FAIL() << "bricks initialised";
    } catch (const LevelSetError& e) {
        EXPECT_NE(std::string(e.what()).find("triangular"), std::string::npos) << e.what();
    }
    for (Node* n : g.Nodes()) EXPECT_EQ(top[*n], 7.0);
}

// Over the flat top of a tetrahedral block every grid node, above or
// below, starts at its height above the surface: the faces give the
// distance to their plane on both sides, not the distance to the nearest
// surface edge (which left the surface too deep and thinned a deposit).
TEST_F(Bricks, SignedDistanceAboveAndBelowATetrahedralTop) {
    Ok("line x loc=0 tag=top spacing=0.25; line x loc=1 tag=bot spacing=0.5;"
       "line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r spacing=0.5;"
       "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=b spacing=0.5;"
       "region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b; init");
    ASSERT_EQ(fs->dimension(), 3);
    ElementSeq surface(64);
    static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(surface);
    double um = 1e-4;
    FieldServer* lvl = FSLVL(*fs);
    // The grid is finer than the 0.5 um surface spacing, so nodes can lie over the inside of a
    // face. One 0.1 um deep and 0.1 um sideways from the nearest edge would read about 0.14 um if
    // measured to that edge, instead of 0.1 um.
    AniMesh& g = *newAniMesh(*lvl, Location(-0.3 * um, 0, 0), Location(0.3 * um, um, um), 0.1 * um);
    RealData& top = *GetLvlRealData(g, "Top", 0);
    LevelSet ls(g, top, 0);
    ls.InitializeLevel(*fs, surface);
    int above = 0, below = 0;
    for (Node* n : g.Nodes()) {
        const double x = n->position().x;
        EXPECT_NEAR(top[*n], -x, 1e-9 * um) << n->position();
        // Counts nodes clearly off the surface; the margin is a tenth of the spacing, so rounding
        // at x = 0 counts for neither side. The counts show that both signs were really tested.
        above += x < -0.01 * um;
        below += x > 0.01 * um;
    }
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
}

}  // namespace

#include "shell/TclInterp.h"

namespace {

// With "LevelSet" "interpolate" "enable" set, a second step starts from
// the first step's level set instead of the surface.
TEST_F(FlatSurface, SecondStepInterpolatesThePreviousLevelSet) {
    TclInterp_cl pdb(Tcl_CreateInterp(), 1);
    TclInterp_cl* saved = tcl_interp;
    // The global now points at a local object and must be restored before the test ends. The
    // checks in between are EXPECTs, which do not return early, so the last line is reached even
    // when one fails.
    tcl_interp = &pdb;
    Tcl_Eval(pdb.interp(),
             "set ::enable 0; proc pdbIsAvailable {args} {expr {[join $args /] eq {LevelSet/interpolate/enable}}};"
             "proc pdbGetInt {args} {return $::enable}");
    EXPECT_FALSE(IsInterpolationEnabled());
    // A value other than 1 shows that the setting is not compared with 1.
    Tcl_Eval(pdb.interp(), "set ::enable 3");
    EXPECT_TRUE(IsInterpolationEnabled());
    double um = 1e-4;
    ElementSeq surface = Surface();
    // Keeps the first step's values in node order, because its level set is gone when the block
    // ends. The second step uses the same box and spacing, so the k-th node lies at the same
    // place.
    std::vector<double> first;
    {
        TopBottomLevelSet tb(surface, 0.05 * um, Location(-0.5 * um, 0, 0), Location(0.5 * um, 2 * um, 0));
        for (Node* n : tb.grid()->Nodes()) first.push_back((*tb.topValues())[*n]);
    }
    // The first step printed the initialisation message; without clearing, the search for its
    // absence below would fail.
    quiet_.out.clear();
    {
        TopBottomLevelSet tb(surface, 0.05 * um, Location(-0.5 * um, 0, 0), Location(0.5 * um, 2 * um, 0));
        EXPECT_EQ(quiet_.out.find("Start LevelSet Initialization"), std::string::npos);
        EXPECT_NE(quiet_.out.find("Interpolating Data from field Top\n"), std::string::npos) << quiet_.out;
        size_t k = 0;
        for (Node* n : tb.grid()->Nodes()) EXPECT_NEAR((*tb.topValues())[*n], first[k++], 1e-9 * um);
        // The new grid has become the current level structure, and the one it was interpolated
        // from is still reachable as the old one.
        EXPECT_EQ(tb.levelStructure(), GetFSLVL(*fs));
        EXPECT_NE(GetOldFSLVL(*fs), nullptr);
    }
    tcl_interp = saved;
}

}  // namespace

#include "levelset/Contour.h"
#include "mesh/Face.h"

namespace {

// The top surface of a tetrahedral block: the triangles at x = 0, and on
// each reflecting side the chain of its edges in order.
TEST_F(Bricks, TopSurfaceOfATetrahedralBlock) {
    Ok("line x loc=0 tag=top spacing=0.5; line x loc=1 tag=bot spacing=0.5;"
       "line y loc=0 tag=l spacing=0.25; line y loc=1 tag=r spacing=0.25;"
       "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=b spacing=0.5;"
       "region silicon xlo=top xhi=bot ylo=l yhi=r zlo=f zhi=b; init");
    ASSERT_EQ(fs->dimension(), 3);
    MeshTopSurface top;
    ASSERT_GT(top.faces().count(), 0);
    double area = 0;
    for (Face* f : top.faces()) {
        NodeSeq ns(4);
        f->nodes(ns);
        ASSERT_EQ(ns.count(), 3);
        for (Node* n : ns) EXPECT_NEAR(n->position().x, 0.0, 1e-12);
        // Half the length of the cross product of two edges is the triangle's area, whichever way
        // its nodes are ordered.
        area += (ns[1]->position() - ns[0]->position()).Cross(ns[2]->position() - ns[0]->position()).Length() / 2;
    }
    // A missing or doubled face would change the sum; the tolerance is 1e-12 of the expected area.
    EXPECT_NEAR(area, 1e-8, 1e-20);  // 1 um x 1 um
    LocationSeq left = top.GetReflect(ReflectLeft);
    ASSERT_GE(left.count(), 3);
    for (int i = 0; i < left.count(); ++i) {
        EXPECT_NEAR(left[i].y, 0.0, 1e-12);
        EXPECT_NEAR(left[i].x, 0.0, 1e-12);
        if (i > 0) {
            // Distance from the first point must grow strictly, so z may run 0, 0.5, 1 or 1, 0.5,
            // 0, while a repeated or misplaced point fails.
            EXPECT_GT(std::fabs(left[i].z - left[0].z), std::fabs(left[i - 1].z - left[0].z));
        }
    }
    EXPECT_EQ(top.GetReflect(ReflectFront).count(), top.GetReflect(ReflectBack).count());
}

}  // namespace
