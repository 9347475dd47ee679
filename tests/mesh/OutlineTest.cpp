#include "mesh/Outline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Location P(double x, double y) { return Location(x, y, 0.0); }

// Two unit squares side by side, the left of material 1, the right of 2:
// their shared side is one segment seen from both materials.
Outline TwoSquares() {
    Outline o(1e-9);
    o.AddLoop({P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1);
    o.AddLoop({P(1, 0), P(2, 0), P(2, 1), P(1, 1)}, 2);
    return o;
}

TEST(Orient2D, ExactOnNearlyCollinearPoints) {
    EXPECT_EQ(Orient2D(P(0, 0), P(1, 0), P(0, 1)), 1);
    EXPECT_EQ(Orient2D(P(0, 0), P(0, 1), P(1, 0)), -1);
    // Points on the line y = x at scales where the rounded determinant is
    // noise: exactly collinear, then one ulp off it on either side.
    const double x = 0.1, y = 0.1;
    EXPECT_EQ(Orient2D(P(0.3, 0.3), P(x, y), P(0.7, 0.7)), 0);
    EXPECT_EQ(Orient2D(P(0.3, 0.3), P(0.7, 0.7), P(0.5, std::nextafter(0.5, 1.0))), 1);
    EXPECT_EQ(Orient2D(P(0.3, 0.3), P(0.7, 0.7), P(0.5, std::nextafter(0.5, 0.0))), -1);
    EXPECT_EQ(Orient2D(P(1e-12, 1e-12), P(1e12, 1e12), P(2e12, std::nextafter(2e12, 3e12))), 1);
}

TEST(Outline, SoundOutlinePasses) {
    EXPECT_FALSE(TwoSquares().Check());
    // Points within the tolerance are one point: a loop whose corner is
    // given twice a hair apart is still sound.
    Outline o(1e-6);
    o.AddLoop({P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1);
    o.AddLoop({P(1 + 1e-8, 0), P(2, 0), P(2, 1), P(1, 1 - 1e-8)}, 2);
    EXPECT_FALSE(o.Check());
}

TEST(Outline, FaultsOfHandMadeGraphs) {
    struct Case {
        const char* name;
        std::vector<std::vector<Location>> loops;
        std::vector<std::pair<Location, Location>> extra;  // loose segments of material 1
        int material;
        OutlineFault::Kind kind;
        Location where;
    };
    const std::vector<Case> cases = {
        // A bow tie: its two diagonals cross at (0.5, 0.5).
        {"crossing", {{P(0, 0), P(1, 1), P(1, 0), P(0, 1)}}, {}, 1, OutlineFault::kCrossing, P(1, 0)},
        // A corner of one loop on the inside of another's side (a hanging node).
        {"touching",
         {{P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, {P(1, 0.5), P(2, 0), P(2, 1)}},
         {},
         1,
         OutlineFault::kCrossing,
         P(1, 0.5)},
        // The square's bottom side given twice in the same material.
        {"doubled",
         {{P(0, 0), P(1, 0), P(1, 1), P(0, 1)}},
         {{P(0, 0), P(1, 0)}, {P(1, 0), P(0, 0)}},
         1,
         OutlineFault::kDoubled,
         P(0, 0)},
        // Two points closer than the tolerance make a segment of no length.
        {"zero length",
         {{P(0, 0), P(1, 0), P(1, 0) + P(1e-12, 0), P(1, 1), P(0, 1)}},
         {},
         1,
         OutlineFault::kZeroLength,
         P(1, 0)},
        // Three sides of a square: two ends with one segment each.
        {"open", {}, {{P(0, 0), P(1, 0)}, {P(1, 0), P(1, 1)}, {P(1, 1), P(0, 1)}}, 1, OutlineFault::kOpen, P(0, 0)},
        {"unknown material", {{P(0, 0), P(1, 0), P(1, 1)}}, {}, -1, OutlineFault::kNoMaterial, P(0, 0)},
    };
    for (const Case& c : cases) {
        Outline o(1e-9);
        for (const auto& l : c.loops) o.AddLoop(l, c.material);
        for (const auto& [a, b] : c.extra) o.AddSegment(a, b, c.material);
        const OutlineFault f = o.Check();
        EXPECT_EQ(f.kind, c.kind) << c.name;
        EXPECT_NEAR(f.where.x, c.where.x, 1e-9) << c.name;
        EXPECT_NEAR(f.where.y, c.where.y, 1e-9) << c.name;
        EXPECT_FALSE(f.Describe().empty());
    }
}

// A film 4e-8 thin (a layer the step keeps, thinner than the tolerance)
// beside a new region whose slanted side leaves the film's outer corner,
// passing its inner corner by less than the tolerance.
TEST(Outline, KeptFilmThinnerThanTheTolerance) {
    const double t = 4e-8;
    const std::vector<Location> filmPoints = {P(1 - t, 0), P(1, 0), P(1, 1), P(1 - t, 1)};
    auto check = [&](const std::vector<Location>& kept, const std::vector<Location>& region) {
        Outline o(1e-5);
        o.AddLoop(filmPoints, 1);
        o.AddLoop(region, 2);
        o.AddKeptPoints(kept);
        return o.Check().kind;
    };
    const std::vector<Location> beside = {P(0, 0), P(1 - t, 0), P(1 - t, 1), P(1, 1), P(0.9, 1.2), P(0, 1.2)};
    std::vector<Location> kept = filmPoints;
    kept.push_back(P(0, 0));
    // Not known as kept, the film's sides are one point.
    EXPECT_EQ(check({}, beside), OutlineFault::kZeroLength);
    EXPECT_EQ(check(kept, beside), OutlineFault::kNone);
    // New points within the tolerance of kept ones are still those points.
    const std::vector<Location> nearby = {P(0, 0), P(1 - t - 1e-7, 0), P(1 - t, 1 + 1e-7), P(1, 1), P(0.9, 1.2),
                                          P(0, 1.2)};
    EXPECT_EQ(check(kept, nearby), OutlineFault::kNone);
    // Among kept points a corner on another's side is still a fault, found
    // exactly: the region's corner at the middle of the film's inner side.
    const std::vector<Location> hanging = {P(0, 0), P(1 - t, 0.5), P(0, 1)};
    kept.push_back(P(1 - t, 0.5));
    kept.push_back(P(0, 1));
    EXPECT_EQ(check(kept, hanging), OutlineFault::kCrossing);
}

TEST(Outline, SharedSideRunningPastACorner) {
    // The right square's side runs along the left one's and beyond it:
    // the two overlap from (1, 0) to (1, 1).
    Outline o(1e-9);
    o.AddLoop({P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1);
    o.AddLoop({P(1, 0), P(2, 0), P(2, 2), P(1, 2)}, 2);
    EXPECT_EQ(o.Check().kind, OutlineFault::kCrossing);
}

}  // namespace
