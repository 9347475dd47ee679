#include <gtest/gtest.h>

#include <cmath>

#include "RemeshTestSupport.h"
#include "levelset/Machine.h"
#include "levelset/Visibility.h"
#include "mesh/Coordinate.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "topography/Strip.h"

namespace {

// Flat silicon, a trench in silicon, a column and a brick, each with gas.
class VisibilityFixture : public remeshtest::RemeshTest {
protected:
    // The surface node of the visibility list nearest to (x, y), in um.
    Node* At(const Visibility& v, double x, double y) {
        Node* best = nullptr;
        double d = 1e30;
        for (Node* n : v.surface()) {
            double e = std::hypot(n->position().x - x * 1e-4, n->position().y - y * 1e-4);
            if (e < d) d = e, best = n;
        }
        return best;
    }
};

TEST_F(VisibilityFixture, WindowsOfAFlatSurfaceAndOfATrenchFloor) {
    Ok("line x loc=0 tag=t spacing=0.1; line x loc=1 tag=b; line y loc=0 tag=l spacing=0.25; "
       "line y loc=2 tag=r spacing=0.25; region silicon xlo=t xhi=b ylo=l yhi=r; init");
    Visibility flat(*fs->gasMesh());
    ASSERT_EQ(flat.surface().count(), 9);
    for (int i = 1; i + 1 < flat.surface().count(); ++i) {
        const Node& n = *flat.surface()[i];
        EXPECT_NEAR(flat.MinAngle(n), -M_PI / 2, 1e-12);
        EXPECT_NEAR(flat.MaxAngle(n), M_PI / 2, 1e-12);
        EXPECT_NEAR(flat.LocalVisibility(n), M_PI, 1e-12);
        // Straight down and along the surface both reach it.
        EXPECT_FALSE(flat.IsCovered(n, Location(1, 0, 0)));
        EXPECT_FALSE(flat.IsCovered(n, Location(0, 1, 0)));
        EXPECT_TRUE(flat.IsCovered(n, Location(-1, 0.2, 0)));
    }
    // The list runs from the smallest y to the largest.
    for (int i = 1; i < flat.surface().count(); ++i)
        EXPECT_LT(flat.surface()[i - 1]->position().y, flat.surface()[i]->position().y);
    // A node off the surface gets the defaults.
    Node* deep = nullptr;
    for (Node* n : fs->bulkMeshes()[0]->Nodes())
        if (n->position().x > 0.5e-4) deep = n;
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(flat.MinAngle(*deep), -M_PI);
    EXPECT_EQ(flat.MaxAngle(*deep), M_PI);
    EXPECT_EQ(flat.OpeningSize(*deep), 0.0);
    EXPECT_EQ(flat.LocalVisibility(*deep), 0.0);
}

TEST_F(VisibilityFixture, TrenchFloorSeesBetweenItsWalls) {
    // Trench 0.6 wide and 0.5 deep, its floor at x = 0.5 um.
    Ok("line x loc=0 tag=t spacing=0.1; line x loc=0.5 tag=f spacing=0.1; line x loc=1 tag=b;"
       "line y loc=0 tag=l spacing=0.1; line y loc=0.7 tag=tl spacing=0.1; line y loc=1.3 tag=tr spacing=0.1;"
       "line y loc=2 tag=r spacing=0.1; region silicon xlo=f xhi=b ylo=l yhi=r;"
       "region silicon xlo=t xhi=f ylo=l yhi=tl; region silicon xlo=t xhi=f ylo=tr yhi=r;"
       "region oxide xlo=t xhi=f ylo=tl yhi=tr; init");
    ASSERT_EQ(StripMaterial(*fs, *oxide), 1);
    Visibility v(*fs->gasMesh());
    const double w = 0.6, d = 0.5;
    Node* floor = At(v, 0.5, 1.0);
    ASSERT_NEAR(floor->position().y, 1e-4, 1e-12);
    EXPECT_NEAR(v.MinAngle(*floor), -std::atan(w / (2 * d)), 1e-9);
    EXPECT_NEAR(v.MaxAngle(*floor), std::atan(w / (2 * d)), 1e-9);
    EXPECT_FALSE(v.IsCovered(*floor, Location(1, 0, 0)));
    EXPECT_TRUE(v.IsCovered(*floor, Location(1, 1, 0)));
    // Outer corners open to 3pi/2, inner ones to pi/2.
    EXPECT_NEAR(v.LocalVisibility(*At(v, 0, 0.7)), 1.5 * M_PI, 1e-9);
    EXPECT_NEAR(v.LocalVisibility(*At(v, 0.5, 0.7)), 0.5 * M_PI, 1e-9);
    // A bulk node on a surface point finds that point's entry.
    Node* bulk = nullptr;
    for (Node* n : floor->point()->nodes())
        if (n->mesh() != fs->gasMesh() && n->mesh()->kind() == Mesh::kBulk) bulk = n;
    ASSERT_NE(bulk, nullptr);
    EXPECT_EQ(v.MinAngle(*bulk), v.MinAngle(*floor));

    // A machine holding the visibility: an anisotropic rate reaches the
    // floor straight down but not along a slant the walls hide.
    for (const auto& [dir, reached] : {std::pair<Location, bool>{Location(1, 0, 0), true},
                                       std::pair<Location, bool>{Location(1, 1, 0), false}}) {
        Machine m("slant", kEtchMachine);
        auto* r = new AnisotropicRate(*silicon, 1.0, kEtchMachine);
        r->setDirection(dir);
        m.AddRate(*r);
        m.visibility = &v;
        EXPECT_EQ(m.ComputeSingleRate2D(*bulk).Length() > 0, reached) << dir;
    }
}

TEST_F(VisibilityFixture, OneAndThreeDimensionsAndRefusals) {
    Ok("line x loc=0 tag=t spacing=0.1; line x loc=1 tag=b; region silicon xlo=t xhi=b; init");
    Visibility one(*fs->gasMesh());
    ASSERT_EQ(one.surface().count(), 1);
    const Node& top = *one.surface()[0];
    EXPECT_EQ(one.MinAngle(top), -M_PI / 2);
    EXPECT_EQ(one.MaxAngle(top), M_PI / 2);
    EXPECT_EQ(one.LocalVisibility(top), M_PI);
    try {
        Visibility bad(*fs->bulkMeshes()[0]);
        FAIL() << "a bulk mesh was accepted";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Not a Gas Mesh");
    }
}

TEST_F(VisibilityFixture, ThreeDimensionsKnowNoNode) {
    Ok("line x loc=0 tag=t spacing=0.5; line x loc=1 tag=b; line y loc=0 tag=l spacing=0.5; line y loc=1 tag=r;"
       "line z loc=0 tag=f spacing=0.5; line z loc=1 tag=k; region silicon xlo=t xhi=b ylo=l yhi=r zlo=f zhi=k;"
       "init");
    Visibility v(*fs->gasMesh());
    EXPECT_EQ(v.surface().count(), 0);
    for (Node* n : fs->gasMesh()->Nodes()) {
        EXPECT_FALSE(v.IsCovered(*n, Location(0, 1, 0)));
        EXPECT_EQ(v.OpeningSize(*n), 0.0);
    }
}

}  // namespace
