#include "doping/BeamChords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "mesh/ReflectInfo.h"

namespace {

// The point a crossing names, from its corners and weights.
Location CrossingPoint(const BorderCrossing& c) {
    Location at;
    double sum = 0.0;
    for (int i = 0; i < c.count; ++i) {
        at += c.nodes[i]->position() * c.weights[i];
        sum += c.weights[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    return at;
}

// Every crossing lies on the line and is the point its weights name.
void ExpectChordPoints(const BeamChords& chords, const Location& p, const std::vector<BorderCrossing>& xs) {
    for (const BorderCrossing& c : xs) {
        const Location on = p + chords.direction() * c.t;
        EXPECT_NEAR((CrossingPoint(c) - on).Length(), 0.0, 1e-12) << "t " << c.t;
    }
}

TEST(BeamChords, ALineThroughABlockEntersAtTheTopAndLeavesAtTheFoot) {
    meshtest::EpsilonScope eps(1e-9);
    meshtest::TestHost host(2);
    Mesh& m = host.Bulk("Nitride");
    meshtest::Rect(m, 0, 1, 2, 0, 2, 2);
    BeamChords chords(m, Location(2.0, 0.0, 0.0), nullptr);
    std::vector<BorderCrossing> xs;
    const Location p(0.25, 0.3, 0.0);
    chords.Crossings(p, xs);
    // The sides y = 0 and y = 2 run along the beam: no crossing there.
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0].t, -0.25, 1e-12);
    EXPECT_NEAR(xs[1].t, 0.75, 1e-12);
    ExpectChordPoints(chords, p, xs);
    // A point on the top lies at t = 0.
    chords.Crossings(Location(0.0, 1.5, 0.0), xs);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0].t, 0.0, 1e-12);
    EXPECT_NEAR(xs[1].t, 1.0, 1e-12);
}

TEST(BeamChords, ATiltedLineGoesOnAcrossAReflectingSide) {
    meshtest::EpsilonScope eps(1e-9);
    meshtest::TestHost host(2);
    Mesh& m = host.Bulk("Nitride");
    meshtest::Rect(m, 0, 1, 2, 0, 2, 2);
    const Location d(1.0, -1.0, 0.0);
    const Location p(0.2, 0.25, 0.0);
    std::vector<BorderCrossing> xs;
    {
        // Without reflecting sides the line leaves across the side y = 0.
        BeamChords chords(m, d, nullptr);
        chords.Crossings(p, xs);
        ASSERT_EQ(xs.size(), 2u);
        EXPECT_NEAR(xs[1].t, 0.25 * std::sqrt(2.0), 1e-12);
        ExpectChordPoints(chords, p, xs);
    }
    ReflectInfo sides;
    sides.Set(ReflectLeft, 0.0, true);
    sides.Set(ReflectRight, 2.0, true);
    BeamChords chords(m, d, &sides);
    chords.Crossings(p, xs);
    // In at the top (0, 0.45); out at the mirror image of the foot's
    // point (1, 0.55), named by the foot's own nodes (1, 0) and (1, 1).
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0].t, -0.2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(xs[1].t, 0.8 * std::sqrt(2.0), 1e-12);
    ASSERT_EQ(xs[1].count, 2);
    for (int i = 0; i < 2; ++i) {
        const Location at = xs[1].nodes[i]->position();
        EXPECT_DOUBLE_EQ(at.x, 1.0);
        EXPECT_NEAR(xs[1].weights[i], at.y == 0.0 ? 0.45 : 0.55, 1e-12);
    }
    // Along a reflecting side the line meets the top and the foot only
    // (at their ends, beside the side and in its mirror image).
    BeamChords down(m, Location(1.0, 0.0, 0.0), &sides);
    down.Crossings(Location(0.5, 0.0, 0.0), xs);
    ASSERT_FALSE(xs.empty());
    EXPECT_NEAR(xs.front().t, -0.5, 1e-12);
    EXPECT_NEAR(xs.back().t, 0.5, 1e-12);
    for (const BorderCrossing& c : xs) EXPECT_NEAR(std::fabs(c.t), 0.5, 1e-12);
}

TEST(BeamChords, InThreeDimensionsTheFacesAreCrossedAsTriangles) {
    meshtest::EpsilonScope eps(1e-9);
    meshtest::TestHost host(3);
    Mesh& m = host.Bulk("Nitride");
    meshtest::TetBox(m, Location(0, 0, 0), Location(1, 1, 1));
    meshtest::TetBox(m, Location(0, 1, 0), Location(1, 1, 1));
    BeamChords chords(m, Location(1.0, 0.0, 0.0), nullptr);
    std::vector<BorderCrossing> xs;
    const Location p(0.5, 1.2, 0.6);
    chords.Crossings(p, xs);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0].t, -0.5, 1e-12);
    EXPECT_NEAR(xs[1].t, 0.5, 1e-12);
    ExpectChordPoints(chords, p, xs);
    // Under a tilted beam, through the top and out of the far side.
    BeamChords tilted(m, Location(1.0, 0.5, 0.0), nullptr);
    tilted.Crossings(p, xs);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0].t, -0.5 * std::sqrt(1.25), 1e-12);
    EXPECT_NEAR(xs[1].t, 0.5 * std::sqrt(1.25), 1e-12);
    ExpectChordPoints(tilted, p, xs);
}

}  // namespace
