#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "mesh/Outline.h"
#include "topography/PatchChains.h"

// x is the depth (down into the structure), y the lateral position, as in
// the structure's own coordinates.

namespace {

LocationSeq PointsOf(std::initializer_list<std::pair<double, double>> points) {
    LocationSeq out;
    for (const auto& [x, y] : points) out.append(Location(x, y, 0.0));
    return out;
}

// One chain and its piece, the chain's ends as the ends of the patch.
PatchChains ChainWithPiece(const LocationSeq& chain, const LocationSeq& piece) {
    PatchChains pc;
    pc.ends.append(chain[0]);
    pc.ends.append(chain[chain.count() - 1]);
    pc.chains.push_back(chain);
    pc.pieces.push_back(piece);
    return pc;
}

bool AtSamePlace(const Location& a, const Location& b) { return a.Distance(b) < 1e-12; }

void ExpectPoints(const LocationSeq& got, const LocationSeq& want) {
    ASSERT_EQ(got.count(), want.count());
    for (int i = 0; i < want.count(); ++i)
        EXPECT_TRUE(AtSamePlace(got[i], want[i])) << i << ": (" << got[i].x << ", " << got[i].y << ")";
}

// The other material fills x > 1: a floor at depth 1.
const PointTest kFloorAtDepthOne = [](const Location& q) { return q.x > 1.0; };

// The points of a chain or piece in the other order.
LocationSeq ReversedPoints(const LocationSeq& in) {
    LocationSeq out;
    for (int i = in.count() - 1; i >= 0; --i) out.append(in[i]);
    return out;
}

}  // namespace

// Two points are one within Location::epsilon, as the start-up structure
// sets it.
class PatchChainRules : public ::testing::Test {
protected:
    void SetUp() override {
        epsilon_ = Location::epsilon;
        Location::epsilon = 1e-12;
    }
    void TearDown() override { Location::epsilon = epsilon_; }

private:
    double epsilon_ = 0.0;
};

// A wall (the piece's segment at the chain's end, straight down at
// y = wall) meets the floor between the chain's end (1, 0.5) and its next
// point (1, 0.4): the chain ends at that point when they meet beyond a
// quarter of the edge from the end, and the point it gave up is the gas's.
// The same at the chain's last end, the chain and piece run the other way.
TEST_F(PatchChainRules, ChainEndsAtTheFootOfAWallOnAFloor) {
    struct Case {
        double wall;
        bool cut;
    };
    for (const bool atLast : {false, true}) {
        for (const Case& c : std::vector<Case>{{0.45, true}, {0.42, true}, {0.47, true}, {0.49, false}, {0.38, false}}) {
            SCOPED_TRACE(testing::Message() << "wall " << c.wall << (atLast ? ", last end" : ", first end"));
            const LocationSeq chain = PointsOf({{1.0, 0.5}, {1.0, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
            const LocationSeq piece = PointsOf({{0.2, c.wall}, {0.5, c.wall}, {0.95, c.wall}});
            PatchChains pc = atLast ? ChainWithPiece(ReversedPoints(chain), ReversedPoints(piece)) : ChainWithPiece(chain, piece);
            EndChainsAtWallFoot(pc, kFloorAtDepthOne, 0.01);
            const int end = atLast ? 1 : 0;
            if (c.cut) {
                const LocationSeq left = PointsOf({{1.0, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
                ExpectPoints(pc.chains[0], atLast ? ReversedPoints(left) : left);
                EXPECT_TRUE(AtSamePlace(pc.ends[end], Location(1.0, 0.4, 0.0)));
                EXPECT_TRUE(AtSamePlace(pc.ends[1 - end], Location(0.2, 0.3, 0.0)));
                ExpectPoints(pc.floorEnds, PointsOf({{1.0, 0.5}}));
                ASSERT_EQ(pc.floorLinks.size(), 1u);
                EXPECT_TRUE(AtSamePlace(pc.floorLinks[0].first, Location(1.0, 0.5, 0.0)));
                EXPECT_TRUE(AtSamePlace(pc.floorLinks[0].second, Location(1.0, 0.4, 0.0)));
            } else {
                ExpectPoints(pc.chains[0], atLast ? ReversedPoints(chain) : chain);
                EXPECT_TRUE(AtSamePlace(pc.ends[end], Location(1.0, 0.5, 0.0)));
                EXPECT_EQ(pc.floorEnds.count(), 0);
            }
        }
    }
}

// The same edge under a material that lies over it (a mask over an
// undercut, x < 1) is no floor; nor is an edge that runs down more than
// across, nor one whose wall already stands on the other material.
TEST_F(PatchChainRules, OnlyAFloorUnderTheEdgeEndsTheChain) {
    const PointTest over = [](const Location& q) { return q.x < 1.0 && q.x > 0.97; };
    const LocationSeq chain = PointsOf({{1.0, 0.5}, {1.0, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
    PatchChains pc = ChainWithPiece(chain, PointsOf({{0.2, 0.45}, {0.5, 0.45}, {0.95, 0.45}}));
    EndChainsAtWallFoot(pc, over, 0.01);
    ExpectPoints(pc.chains[0], chain);

    const LocationSeq steep = PointsOf({{1.0, 0.5}, {1.3, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
    pc = ChainWithPiece(steep, PointsOf({{0.2, 0.45}, {0.5, 0.45}, {0.95, 0.45}}));
    EndChainsAtWallFoot(pc, kFloorAtDepthOne, 0.01);
    ExpectPoints(pc.chains[0], steep);

    pc = ChainWithPiece(chain, PointsOf({{0.2, 0.45}, {0.5, 0.45}, {0.995, 0.45}}));
    EndChainsAtWallFoot(pc, kFloorAtDepthOne, 0.01);
    ExpectPoints(pc.chains[0], chain);
}

// A wall leaning out along the floor towards the chain's end (1, 0.5),
// its last point (0.98, 0.45) past the next point (1, 0.4) on the end's
// side and a hair over the floor: ended at that next point, the outline
// would turn back under the wall's foot (by more than a right angle), so
// the chain keeps its end. The same lean with its last point higher up
// turns less than that there, and the chain ends at the next point as
// for a straight wall. At either end of the chain.
TEST_F(PatchChainRules, AWallLeaningOutAlongTheFloorKeepsTheChainsEnd) {
    const LocationSeq chain = PointsOf({{1.0, 0.5}, {1.0, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
    for (const bool atLast : {false, true}) {
        SCOPED_TRACE(atLast ? "last end" : "first end");
        auto run = [&](const LocationSeq& piece) {
            PatchChains pc = atLast ? ChainWithPiece(ReversedPoints(chain), ReversedPoints(piece))
                                    : ChainWithPiece(chain, piece);
            EndChainsAtWallFoot(pc, kFloorAtDepthOne, 0.01);
            return pc;
        };
        PatchChains pc = run(PointsOf({{0.2, 0.38}, {0.9, 0.41}, {0.98, 0.45}}));
        ExpectPoints(pc.chains[0], atLast ? ReversedPoints(chain) : chain);
        EXPECT_EQ(pc.floorEnds.count(), 0);

        pc = run(PointsOf({{0.2, 0.34}, {0.5, 0.37}, {0.9, 0.43}}));
        const LocationSeq left = PointsOf({{1.0, 0.4}, {0.6, 0.3}, {0.2, 0.3}});
        ExpectPoints(pc.chains[0], atLast ? ReversedPoints(left) : left);
        ExpectPoints(pc.floorEnds, PointsOf({{1.0, 0.5}}));
    }
}

// A piece whose end point lies past its chain's end, over the floor the
// chain runs along, so that its segment to its next point crosses the
// chain's last edge (the contour rounding a pocket smaller than its cell
// on a wall's top): that end point goes, at either end, and the piece then
// closes from its next point. A segment that passes the chain's end
// leaves the piece whole, as does a piece of two points.
TEST_F(PatchChainRules, APieceEndPointWhoseSegmentCrossesTheChainGoes) {
    const LocationSeq chain = PointsOf({{1.5, 0.4}, {1.5, 0.2}, {1.0, 0.2}, {1.0, 0.3}});
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "at the chain's first end" : "at the chain's last end");
        auto run = [&](const LocationSeq& piece) {
            PatchChains pc = reversed ? ChainWithPiece(ReversedPoints(chain), ReversedPoints(piece))
                                      : ChainWithPiece(chain, piece);
            DropPieceEndsCrossingTheirChain(pc);
            return reversed ? ReversedPoints(pc.pieces[0]) : pc.pieces[0];
        };
        ExpectPoints(run(PointsOf({{0.9, 0.25}, {1.1, 0.34}, {1.5, 0.38}})), PointsOf({{1.1, 0.34}, {1.5, 0.38}}));
        const LocationSeq passes = PointsOf({{0.9, 0.35}, {1.1, 0.34}, {1.5, 0.38}});
        ExpectPoints(run(passes), passes);
        const LocationSeq two = PointsOf({{0.9, 0.25}, {1.1, 0.34}});
        ExpectPoints(run(two), two);
    }
}

// A chain end within the tolerance of the chain's next point (the two
// sides of a film thinner than the outline tells) goes, at either end;
// a chain of two points, or ends farther apart, stay.
TEST_F(PatchChainRules, ChainEndsOnTheTopOfAThinFilm) {
    const double tol = 1e-4;
    PatchChains pc =
        ChainWithPiece(PointsOf({{0.5, 0.0}, {0.5 - 0.5e-4, 0.0}, {0.3, 0.2}, {0.5, 0.4}, {0.5, 0.4 + 0.5e-4}}),
                 PointsOf({{0.5, 0.4}, {0.2, 0.2}, {0.5, 0.0}}));
    EndChainsOnThinFilmSide(pc, tol);
    ExpectPoints(pc.chains[0], PointsOf({{0.5 - 0.5e-4, 0.0}, {0.3, 0.2}, {0.5, 0.4}}));
    ExpectPoints(pc.ends, PointsOf({{0.5 - 0.5e-4, 0.0}, {0.5, 0.4}}));
    ExpectPoints(pc.floorEnds, PointsOf({{0.5, 0.0}, {0.5, 0.4 + 0.5e-4}}));
    EXPECT_EQ(pc.floorLinks.size(), 2u);

    const LocationSeq apart = PointsOf({{0.5, 0.0}, {0.5 - 2e-4, 0.0}, {0.3, 0.2}});
    pc = ChainWithPiece(apart, PointsOf({{0.2, 0.2}}));
    EndChainsOnThinFilmSide(pc, tol);
    ExpectPoints(pc.chains[0], apart);

    // A chain without a piece closes no patch: nothing to mend.
    pc = ChainWithPiece(PointsOf({{0.5, 0.0}, {0.5 - 0.5e-4, 0.0}, {0.3, 0.2}}), LocationSeq());
    EndChainsOnThinFilmSide(pc, tol);
    EXPECT_EQ(pc.chains[0].count(), 3);
}

// Two pieces on the same free points: the shorter (or the later of two as
// long) gives them up and closes on its chain ends' middle, unless its
// chain runs through that middle.
TEST_F(PatchChainRules, APieceGivesUpThePointsOfALongerOne) {
    PatchChains pc;
    pc.ends = PointsOf({{0.0, 0.0}, {0.0, 1.0}, {0.0, 1.0}, {0.0, 1.4}, {0.0, 2.0}, {0.0, 2.4}});
    pc.chains = {PointsOf({{0.0, 0.0}, {0.4, 0.5}, {0.0, 1.0}}), PointsOf({{0.0, 1.0}, {0.4, 1.2}, {0.0, 1.4}}),
                 PointsOf({{0.0, 2.0}, {0.0, 2.2}, {0.0, 2.4}})};
    pc.pieces = {PointsOf({{0.2, 1.0}, {0.2, 0.9}, {0.2, 0.1}}), PointsOf({{0.2, 1.0}, {0.2, 0.9}}),
                 PointsOf({{0.2, 0.9}})};
    GiveUpSharedContourPoints(pc, 1e-4);
    ExpectPoints(pc.pieces[0], PointsOf({{0.2, 1.0}, {0.2, 0.9}, {0.2, 0.1}}));
    ExpectPoints(pc.pieces[1], PointsOf({{0.0, 1.2}}));
    // A straight chain through its ends' middle: a patch of no area.
    EXPECT_EQ(pc.pieces[2].count(), 0);

    // Two pieces as long: the earlier keeps its points.
    pc.pieces = {PointsOf({{0.2, 1.0}, {0.2, 0.9}}), PointsOf({{0.2, 0.9}, {0.2, 1.0}}), LocationSeq()};
    GiveUpSharedContourPoints(pc, 1e-4);
    EXPECT_EQ(pc.pieces[0].count(), 2);
    ExpectPoints(pc.pieces[1], PointsOf({{0.0, 1.2}}));
}

// A piece whose closing segment to its chain's end would cross the chain
// closes on the first chain point it reaches freely; the points passed
// are the gas's.
TEST_F(PatchChainRules, AShortPieceClosesOnTheFirstChainPointItReachesFreely) {
    // The line from the piece's last point (0.35, 0.3) to the chain's first
    // (0.5, 0.0) crosses the chain's first edge, which pokes out to
    // (0.3, 0.1); from there on the chain is reached freely.
    const LocationSeq chain = PointsOf({{0.5, 0.0}, {0.3, 0.1}, {0.5, 0.2}, {0.5, 1.0}});
    PatchChains pc = ChainWithPiece(chain, PointsOf({{0.4, 1.0}, {0.2, 0.6}, {0.35, 0.3}}));
    CloseShortPiecesOnFreeChainPoint(pc, 1e-4);
    ExpectPoints(pc.chains[0], PointsOf({{0.3, 0.1}, {0.5, 0.2}, {0.5, 1.0}}));
    ExpectPoints(pc.ends, PointsOf({{0.3, 0.1}, {0.5, 1.0}}));
    ExpectPoints(pc.floorEnds, PointsOf({{0.5, 0.0}}));
    ASSERT_EQ(pc.floorLinks.size(), 1u);
    EXPECT_TRUE(AtSamePlace(pc.floorLinks[0].second, Location(0.3, 0.1, 0.0)));

    // A segment that crosses nothing leaves the chain whole.
    const LocationSeq free = PointsOf({{0.5, 0.0}, {0.6, 0.5}, {0.5, 1.0}});
    pc = ChainWithPiece(free, PointsOf({{0.4, 1.0}, {0.2, 0.6}, {0.35, 0.3}}));
    CloseShortPiecesOnFreeChainPoint(pc, 1e-4);
    ExpectPoints(pc.chains[0], free);
}

// Two patches beside another material's corner at (1, 1) (the block
// x > 1, y > 1: its top at x = 1, its wall at y = 1): one chain on the
// top ending at (1, 1.3), one on the wall starting there or at the corner.
// The contour passes from one patch to the other at a point both pieces
// hold. Only the patch on that point's own face of the corner closes on
// it: the other, which reaches it only through the block (by its closing
// segment, or by its own chord across the corner), gives it up. A point
// that one piece alone holds stays, however its segments run.
TEST_F(PatchChainRules, ASharedPointRoundAnotherMaterialsCornerStaysWithThePatchOnItsFace) {
    const PointTest block = [](const Location& q) { return q.x > 1.0 && q.y > 1.0; };
    auto twoPatches = [](const LocationSeq& top, const LocationSeq& topPiece, const LocationSeq& wall,
                         const LocationSeq& wallPiece) {
        PatchChains pc;
        for (const LocationSeq* chain : {&top, &wall}) {
            pc.ends.append((*chain)[0]);
            pc.ends.append((*chain)[chain->count() - 1]);
            pc.chains.push_back(*chain);
        }
        pc.pieces = {topPiece, wallPiece};
        return pc;
    };
    const LocationSeq top = PointsOf({{0.8, 3.0}, {0.8, 2.0}, {1.0, 1.3}});
    const LocationSeq wall = PointsOf({{1.3, 1.0}, {2.0, 0.9}, {3.0, 0.9}});

    // The shared point beside the wall: the top's patch reached it through
    // the block's corner.
    PatchChains pc = twoPatches(top, PointsOf({{1.5, 0.7}, {0.6, 2.0}, {0.6, 3.0}}), wall,
                                PointsOf({{3.0, 0.6}, {2.0, 0.6}, {1.5, 0.7}}));
    LeaveSharedPointsRoundOtherCorners(pc, block, 0.01);
    ExpectPoints(pc.pieces[0], PointsOf({{0.6, 2.0}, {0.6, 3.0}}));
    ExpectPoints(pc.pieces[1], PointsOf({{3.0, 0.6}, {2.0, 0.6}, {1.5, 0.7}}));
    ExpectPoints(pc.chains[0], top);
    ExpectPoints(pc.chains[1], wall);

    // The wall's chain starts at the corner, and the shared point lies over
    // the top: the wall's own chord to it cuts the corner.
    const LocationSeq fromCorner = PointsOf({{1.0, 1.0}, {2.0, 0.9}, {3.0, 0.9}});
    pc = twoPatches(top, PointsOf({{0.7, 1.5}, {0.6, 2.0}, {0.6, 3.0}}), fromCorner,
                    PointsOf({{3.0, 0.6}, {1.6, 0.7}, {0.7, 1.5}}));
    LeaveSharedPointsRoundOtherCorners(pc, block, 0.01);
    ExpectPoints(pc.pieces[0], PointsOf({{0.7, 1.5}, {0.6, 2.0}, {0.6, 3.0}}));
    ExpectPoints(pc.pieces[1], PointsOf({{3.0, 0.6}, {1.6, 0.7}}));

    // Held by one piece alone, the point stays.
    pc = twoPatches(top, PointsOf({{1.5, 0.7}, {0.6, 2.0}, {0.6, 3.0}}), wall,
                    PointsOf({{3.0, 0.6}, {2.0, 0.6}, {1.6, 0.8}}));
    LeaveSharedPointsRoundOtherCorners(pc, block, 0.01);
    ExpectPoints(pc.pieces[0], PointsOf({{1.5, 0.7}, {0.6, 2.0}, {0.6, 3.0}}));
}

// The material under x = 1, its old surface kept between y = 0.9 and
// 1.1 with a node at (1, 1). Two patches, one each side, close on one
// contour point (0.98, 1) that the level set put over that surface, in
// the gas: neither keeps it, each closes on its chain's end, and the old
// surface between the ends, its node with it, is the gas's. A shared point
// in the material, or one a piece alone holds, stays; so does one that
// would leave a piece with no point.
TEST_F(PatchChainRules, ASharedPointInTheGasOverTheOldSurfaceClosesNeitherPatch) {
    const PointTest inGas = [](const Location& q) { return q.x < 1.0; };
    const LocationSeq surface = PointsOf({{1.0, 0.9}, {1.0, 1.0}, {1.0, 1.1}});
    const SurfaceBetween between = [&](const Location& a, const Location& b) {
        LocationSeq out;
        for (int i = 0; i < surface.count(); ++i)
            if (surface[i].y > std::min(a.y, b.y) && surface[i].y < std::max(a.y, b.y)) out.append(surface[i]);
        return out;
    };
    const LocationSeq left = PointsOf({{1.0, 0.9}, {1.5, 0.8}, {1.5, 0.0}});
    const LocationSeq right = PointsOf({{1.5, 2.0}, {1.5, 1.2}, {1.0, 1.1}});
    auto twoPatches = [&](const LocationSeq& leftPiece, const LocationSeq& rightPiece) {
        PatchChains pc = ChainWithPiece(left, leftPiece);
        pc.ends.append(right[0]);
        pc.ends.append(right[right.count() - 1]);
        pc.chains.push_back(right);
        pc.pieces.push_back(rightPiece);
        return pc;
    };
    const LocationSeq leftWall = PointsOf({{1.3, 0.0}, {1.3, 0.7}});
    const LocationSeq rightWall = PointsOf({{1.3, 1.3}, {1.3, 2.0}});
    auto with = [](LocationSeq piece, const Location& q, bool atEnd) {
        if (atEnd) {
            piece.append(q);
            return piece;
        }
        LocationSeq out;
        out.append(q);
        for (int i = 0; i < piece.count(); ++i) out.append(piece[i]);
        return out;
    };
    const Location over(0.98, 1.0, 0.0), under(1.02, 1.0, 0.0);

    PatchChains pc = twoPatches(with(leftWall, over, true), with(rightWall, over, false));
    GiveUpSharedPointsInGas(pc, inGas, between);
    ExpectPoints(pc.pieces[0], leftWall);
    ExpectPoints(pc.pieces[1], rightWall);
    ExpectPoints(pc.chains[0], left);
    ExpectPoints(pc.chains[1], right);
    ExpectPoints(pc.floorEnds, PointsOf({{1.0, 1.0}}));
    ASSERT_EQ(pc.floorLinks.size(), 2u);
    EXPECT_TRUE(AtSamePlace(pc.floorLinks[0].first, left[0]));
    EXPECT_TRUE(AtSamePlace(pc.floorLinks[0].second, surface[1]));
    EXPECT_TRUE(AtSamePlace(pc.floorLinks[1].first, surface[1]));
    EXPECT_TRUE(AtSamePlace(pc.floorLinks[1].second, right[right.count() - 1]));

    struct Case {
        const char* what;
        LocationSeq leftPiece, rightPiece;
    };
    for (const Case& c : {Case{"in the material", with(leftWall, under, true), with(rightWall, under, false)},
                          Case{"one piece's alone", with(leftWall, over, true), rightWall},
                          Case{"a piece's only point", PointsOf({{0.98, 1.0}}), with(rightWall, over, false)}}) {
        pc = twoPatches(c.leftPiece, c.rightPiece);
        GiveUpSharedPointsInGas(pc, inGas, between);
        SCOPED_TRACE(c.what);
        ExpectPoints(pc.pieces[0], c.leftPiece);
        ExpectPoints(pc.pieces[1], c.rightPiece);
        EXPECT_EQ(pc.floorEnds.count(), 0);
        EXPECT_TRUE(pc.floorLinks.empty());
    }
}

// The material under x = 1. A ledge of it, kept between y = 1 and 1.4,
// where the chain starts on the old surface, runs along it to (1, 1.4) and
// down to a wall's foot at (2, 0.6); the piece comes up the wall and, as
// the level set tells a ledge narrower than its cell, rises off the
// ledge's top into the gas at (0.9, 1.2), over the chain's first side. That
// point goes and the patch closes from (1.2, 0.8). The same at the chain's
// last end with chain and piece the other way. A point in the material,
// beyond the side's ends, farther from it than `reach` (0.25), or a
// piece's only point stays.
TEST_F(PatchChainRules, APieceEndInTheGasOverItsChainsFirstSideGoes) {
    const PointTest inGas = [](const Location& q) { return q.x < 1.0; };
    const LocationSeq chain = PointsOf({{1.0, 1.0}, {1.0, 1.4}, {1.5, 1.2}, {2.0, 0.7}, {2.0, 0.6}});
    const LocationSeq wall = PointsOf({{1.9, 0.6}, {1.4, 0.6}, {1.2, 0.8}});
    auto withEnd = [&](double x, double y) {
        LocationSeq piece = wall;
        piece.append(Location(x, y, 0.0));
        return piece;
    };
    struct Case {
        const char* what;
        LocationSeq piece, want;
    };
    for (const Case& c : {Case{"in the gas over the side", withEnd(0.9, 1.2), wall},
                          Case{"in the material", withEnd(1.1, 1.2), withEnd(1.1, 1.2)},
                          Case{"beyond the side's end", withEnd(0.9, 0.95), withEnd(0.9, 0.95)},
                          Case{"farther than reach", withEnd(0.7, 1.2), withEnd(0.7, 1.2)},
                          Case{"the piece's only point", PointsOf({{0.9, 1.2}}), PointsOf({{0.9, 1.2}})}}) {
        SCOPED_TRACE(c.what);
        PatchChains pc = ChainWithPiece(chain, c.piece);
        DropPieceEndsOverChainSide(pc, inGas, 1e-6, 0.25);
        ExpectPoints(pc.pieces[0], c.want);
        ExpectPoints(pc.chains[0], chain);
        pc = ChainWithPiece(ReversedPoints(chain), ReversedPoints(c.piece));
        DropPieceEndsOverChainSide(pc, inGas, 1e-6, 0.25);
        ExpectPoints(pc.pieces[0], ReversedPoints(c.want));
    }
}

// A ledge of the film (gas at x < 0) narrower than a cell beside a wall on
// a mask's edge at y = 0: the chain runs from the ledge's top at (0, 3.7)
// through the band to the wall's foot at (2.1, 0), and the level set's
// chord over the ledge gave the patch one point, (-0.28, 6.5), in the gas.
// That point goes to the wall's top, (0, 0). A point in the material, a
// foot off every mask's edge, or a wall without a top to take leaves the
// piece as it was; of a piece of two points only the end next to the foot
// moves. The same with chain and piece the other way round.
TEST_F(PatchChainRules, APieceEndInTheGasBesideAWallOnAMaskEdgeTakesTheWallsTop) {
    const PointTest inGas = [](const Location& q) { return q.x < 0.0; };
    const LocationSeq ledge = PointsOf({{0.0, 3.7}, {0.45, 1.4}, {0.92, 10.9}, {2.1, 11.6}, {2.1, 0.0}});
    const LocationSeq offEdge = PointsOf({{0.0, 3.7}, {0.45, 1.4}, {0.92, 10.9}, {2.1, 11.6}, {2.1, 1.0}});
    const PointTest onEdge = [](const Location& q) { return std::fabs(q.y) <= 0.25; };
    const WallTop toTop = [](const Location& foot, const Location& toward, Location& top) {
        if (!(toward.x < foot.x)) return false;
        top = Location(0.0, foot.y, 0.0);
        return true;
    };
    const WallTop none = [](const Location&, const Location&, Location&) { return false; };
    struct Case {
        const char* what;
        LocationSeq chain, piece;
        WallTop wallTop;
        LocationSeq want;
    };
    for (const Case& c : {Case{"one point in the gas", ledge, PointsOf({{-0.28, 6.5}}), toTop, PointsOf({{0.0, 0.0}})},
                          Case{"one point in the material", ledge, PointsOf({{0.28, 6.5}}), toTop, PointsOf({{0.28, 6.5}})},
                          Case{"a foot off the mask's edges", offEdge, PointsOf({{-0.28, 6.5}}), toTop,
                               PointsOf({{-0.28, 6.5}})},
                          Case{"no wall's top", ledge, PointsOf({{-0.28, 6.5}}), none, PointsOf({{-0.28, 6.5}})},
                          Case{"two points", ledge, PointsOf({{-0.28, 6.5}, {-0.1, 5.0}}), toTop,
                               PointsOf({{0.0, 0.0}, {-0.1, 5.0}})}}) {
        SCOPED_TRACE(c.what);
        PatchChains pc = ChainWithPiece(c.chain, c.piece);
        PutGasEndsOnWallTops(pc, inGas, onEdge, c.wallTop);
        ExpectPoints(pc.pieces[0], c.want);
        ExpectPoints(pc.chains[0], c.chain);
        pc = ChainWithPiece(ReversedPoints(c.chain), ReversedPoints(c.piece));
        PutGasEndsOnWallTops(pc, inGas, onEdge, c.wallTop);
        ExpectPoints(pc.pieces[0], ReversedPoints(c.want));
    }
}

// A block of another material under x = 1 between y = 1 and y = 5, its
// top bared by the etch: the chain runs along it, and the contour has a
// stretch of new surface at each end of it, with its points on the block
// between them, so that the piece joins the two stretches by one long
// chord through the block. The patch splits into one per stretch, each
// chain ending at its node nearest where the contour leaves the stretch
// for the block; the bared top between is the gas's. A chord no longer
// than two cells stays.
TEST_F(PatchChainRules, APieceJoiningTwoStretchesThroughAnotherMaterialSplitsItsPatch) {
    const PointTest block = [](const Location& q) { return q.x > 1.0 && q.y > 1.0 && q.y < 5.0; };
    LocationSeq chain = PointsOf({{1.5, 5.3}});
    for (double y = 5.0; y > 0.9; y -= 0.5) chain.append(Location(1.0, y, 0.0));
    chain.append(Location(0.8, 0.8, 0.0));
    const LocationSeq piece = PointsOf({{0.7, 0.9}, {0.9, 1.4}, {1.2, 4.9}});
    const LocationSeq contour = PointsOf({{0.7, 0.9}, {0.9, 1.4}, {1.0, 1.6}, {1.0, 3.0}, {1.0, 4.7}, {1.2, 4.9}});
    PatchChains pc = ChainWithPiece(chain, piece);
    SplitPiecesAcrossOtherMaterial(pc, contour, block, 0.5, 0.01);
    ASSERT_EQ(pc.chains.size(), 2u);
    ExpectPoints(pc.chains[0], PointsOf({{1.5, 5.3}, {1.0, 5.0}, {1.0, 4.5}}));
    ExpectPoints(pc.pieces[0], PointsOf({{1.2, 4.9}}));
    ExpectPoints(pc.chains[1], PointsOf({{1.0, 1.5}, {1.0, 1.0}, {0.8, 0.8}}));
    ExpectPoints(pc.pieces[1], PointsOf({{0.7, 0.9}, {0.9, 1.4}}));
    ExpectPoints(pc.ends, PointsOf({{1.5, 5.3}, {1.0, 4.5}, {1.0, 1.5}, {0.8, 0.8}}));
    LocationSeq bared;
    for (double y = 4.0; y > 1.9; y -= 0.5) bared.append(Location(1.0, y, 0.0));
    ExpectPoints(pc.floorEnds, bared);
    ASSERT_EQ(pc.floorLinks.size(), 6u);
    EXPECT_TRUE(AtSamePlace(pc.floorLinks.front().first, Location(1.0, 4.5, 0.0)));
    EXPECT_TRUE(AtSamePlace(pc.floorLinks.back().second, Location(1.0, 1.5, 0.0)));

    pc = ChainWithPiece(chain, piece);
    SplitPiecesAcrossOtherMaterial(pc, contour, block, 2.0, 0.01);
    ASSERT_EQ(pc.chains.size(), 1u);
    ExpectPoints(pc.pieces[0], piece);
}

// A chain point past a piece's segment by less than a quarter of a cell
// (the segment cuts the kept cells' corner) gets a point `near` from it on
// the gas's side; one deeper past it, or on the patch's side, does not.
TEST_F(PatchChainRules, APiecePassesOverAKeptCornerItCuts) {
    const double h = 0.1, tol = 1e-4, near = 0.01;
    struct Case {
        double cornerX;  // the chain's corner under the segment x = 0.2
        bool lifted;
    };
    // The patch lies below the piece (deeper x): a corner at x < 0.2 pokes
    // past the segment into the gas.
    for (const Case& c : std::vector<Case>{{0.19, true}, {0.2, true}, {0.176, true}, {0.17, false}, {0.25, false}}) {
        SCOPED_TRACE(c.cornerX);
        const LocationSeq chain = PointsOf({{0.2, 0.0}, {0.4, 0.2}, {c.cornerX, 0.5}, {0.4, 0.8}, {0.2, 1.0}});
        PatchChains pc = ChainWithPiece(chain, PointsOf({{0.2, 1.0}, {0.2, 0.0}}));
        PassOverKeptCorners(pc, h, tol, near);
        if (c.lifted)
            ExpectPoints(pc.pieces[0], PointsOf({{0.2, 1.0}, {c.cornerX - near, 0.5}, {0.2, 0.0}}));
        else
            ExpectPoints(pc.pieces[0], PointsOf({{0.2, 1.0}, {0.2, 0.0}}));
    }
}

// Two corners under one segment are passed over in their order along it,
// from the segment's first point.
TEST_F(PatchChainRules, KeptCornersArePassedOverInOrderAlongTheSegment) {
    const LocationSeq chain =
        PointsOf({{0.2, 0.0}, {0.4, 0.1}, {0.19, 0.3}, {0.4, 0.5}, {0.195, 0.7}, {0.4, 0.9}, {0.2, 1.0}});
    PatchChains pc = ChainWithPiece(chain, PointsOf({{0.2, 1.0}, {0.2, 0.0}}));
    PassOverKeptCorners(pc, 0.1, 1e-4, 0.01);
    ExpectPoints(pc.pieces[0], PointsOf({{0.2, 1.0}, {0.185, 0.7}, {0.18, 0.3}, {0.2, 0.0}}));
}

// Within one level-set cell a piece whose patch is no sound loop goes; a
// sound one stays, and so does an unsound one wider than a cell (the
// outline's check tells that one).
TEST_F(PatchChainRules, APieceWithinOneCellThatCrossesItsChainGoes) {
    const double h = 0.1, tol = 1e-4;
    // The piece's points lie on the far side of the chain: the loop
    // crosses itself.
    const LocationSeq chain = PointsOf({{0.5, 0.0}, {0.5, 0.04}, {0.5, 0.08}});
    PatchChains pc = ChainWithPiece(chain, PointsOf({{0.48, 0.01}, {0.52, 0.07}}));
    DropPiecesWithinOneCell(pc, h, tol, {}, 1);
    EXPECT_EQ(pc.pieces[0].count(), 0);

    pc = ChainWithPiece(chain, PointsOf({{0.45, 0.06}, {0.45, 0.02}}));
    DropPiecesWithinOneCell(pc, h, tol, {}, 1);
    EXPECT_EQ(pc.pieces[0].count(), 2);

    const LocationSeq wide = PointsOf({{0.5, 0.0}, {0.5, 0.2}, {0.5, 0.4}});
    pc = ChainWithPiece(wide, PointsOf({{0.45, 0.0}, {0.55, 0.4}}));
    DropPiecesWithinOneCell(pc, h, tol, {}, 1);
    EXPECT_EQ(pc.pieces[0].count(), 2);
}

// Straight stretches between free points get a point at least every
// step; none between a point on another material, and none inside it.
TEST_F(PatchChainRules, StraightStretchesGetAPointEveryStep) {
    const LocationSeq c = PointsOf({{0.0, 0.0}, {0.0, 1.0}, {0.5, 1.0}, {0.5, 2.0}});
    const LocationSeq fixed = PointsOf({{0.5, 2.0}});
    const PointTest none = [](const Location&) { return false; };
    ExpectPoints(DenseStraightStretches(c, fixed, 0.3, none),
              PointsOf({{0.0, 0.0}, {0.0, 0.25}, {0.0, 0.5}, {0.0, 0.75}, {0.0, 1.0}, {0.25, 1.0}, {0.5, 1.0}, {0.5, 2.0}}));
    // A stretch of a whole number of steps, its quotient rounded a hair
    // over, is cut into that number of parts.
    ExpectPoints(DenseStraightStretches(PointsOf({{0.0, 0.0}, {0.0, 2.1}}), LocationSeq(), 0.7, none),
                 PointsOf({{0.0, 0.0}, {0.0, 0.7}, {0.0, 1.4}, {0.0, 2.1}}));
    const PointTest corner = [](const Location& q) { return q.y > 0.4 && q.y < 0.6; };
    ExpectPoints(DenseStraightStretches(c, fixed, 0.3, corner),
              PointsOf({{0.0, 0.0}, {0.0, 0.25}, {0.0, 0.75}, {0.0, 1.0}, {0.25, 1.0}, {0.5, 1.0}, {0.5, 2.0}}));
}

// A closing segment that crosses its path, or passes a point of it within
// the tolerance, is told; one that reaches its path's end freely is not.
TEST_F(PatchChainRules, LinkCrossesItsPath) {
    const Location a(0.0, 0.0, 0.0), b(0.0, 1.0, 0.0);
    EXPECT_FALSE(LinkCrosses(a, b, PointsOf({{1.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}}), 1e-4));
    EXPECT_TRUE(LinkCrosses(a, b, PointsOf({{-0.5, 0.8}, {0.5, 0.4}, {1.0, 0.0}, {0.0, 0.0}}), 1e-4));
    EXPECT_TRUE(LinkCrosses(a, b, PointsOf({{0.5, 1.0}, {0.00005, 0.5}, {0.5, 0.2}, {0.0, 0.0}}), 1e-4));
    EXPECT_FALSE(LinkCrosses(a, b, PointsOf({{0.5, 1.0}, {0.0002, 0.5}, {0.5, 0.2}, {0.0, 0.0}}), 1e-4));
}

// A film 0.1 thick over a block of another material (x > 1, y < 1): the
// chain runs along the block's top and down its wall, the piece along the
// film's top and wall but for a segment that cuts the block's corner
// (1, 1). The piece goes round the corner at the film's thickness, along
// the segment's normal: (1, 1) + 0.1 (-1, 1) / sqrt 2. A segment that ends
// on the chain (no film there), or one that crosses no chain segment,
// stays.
TEST_F(PatchChainRules, APieceGoesRoundACornerItsFilmCovers) {
    const LocationSeq chain = PointsOf({{1.0, 0.0}, {1.0, 0.5}, {1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}});
    const double r = 0.1 / std::sqrt(2.0);
    struct Case {
        const char* what;
        LocationSeq piece, want;
    };
    const std::vector<Case> cases{
        {"cut corner", PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.9, 0.5}, {0.9, 0.0}}),
         PointsOf({{2.0, 1.1}, {1.5, 1.1}, {1.0 - r, 1.0 + r}, {0.9, 0.5}, {0.9, 0.0}})},
        {"segment from the chain", PointsOf({{2.0, 1.1}, {1.5, 1.1}, {1.0, 0.5}, {0.9, 0.0}}),
         PointsOf({{2.0, 1.1}, {1.5, 1.1}, {1.0, 0.5}, {0.9, 0.0}})},
        {"round already", PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.93, 1.07}, {0.9, 0.5}, {0.9, 0.0}}),
         PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.93, 1.07}, {0.9, 0.5}, {0.9, 0.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool reversed : {false, true}) {
            PatchChains pc = reversed ? ChainWithPiece(ReversedPoints(chain), ReversedPoints(c.piece))
                                      : ChainWithPiece(chain, c.piece);
            PassRoundCornersAFilmCovers(pc, 1e-4, 0.01);
            ExpectPoints(pc.pieces[0], reversed ? ReversedPoints(c.want) : c.want);
        }
    }
}

// The film over a block's top (x = 1) and down its wall (y = 1) falls into
// two patches: the top's chain ends at (1, 0.9), the wall's starts at the
// corner (1, 1), and their pieces meet at one point. Joined by one side,
// they become one patch; not joined (a stretch of the surface between),
// they stay two.
TEST_F(PatchChainRules, PatchesMeetingOverOneSideJoin) {
    const Location sharedPoint(0.95, 0.95, 0.0);
    for (bool joined : {true, false}) {
        SCOPED_TRACE(joined);
        PatchChains pc;
        pc.chains = {PointsOf({{1.0, 0.0}, {1.0, 0.4}, {1.0, 0.9}}), PointsOf({{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}})};
        pc.pieces = {PointsOf({{0.95, 0.95}, {0.9, 0.4}, {0.9, 0.0}}), PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.95, 0.95}})};
        pc.ends = PointsOf({{1.0, 0.0}, {1.0, 0.9}, {1.0, 1.0}, {2.0, 1.0}});
        const PatchChains before = pc;
        JoinPatchesMeetingOverOneSide(pc, [&](const Location& a, const Location& b) {
            return joined && AtSamePlace(a, Location(1.0, 0.9, 0.0)) && AtSamePlace(b, Location(1.0, 1.0, 0.0));
        });
        if (!joined) {
            ASSERT_EQ(pc.chains.size(), 2u);
            ExpectPoints(pc.ends, before.ends);
            ExpectPoints(pc.pieces[0], before.pieces[0]);
            continue;
        }
        ASSERT_EQ(pc.chains.size(), 1u);
        ASSERT_EQ(pc.pieces.size(), 1u);
        ExpectPoints(pc.ends, PointsOf({{1.0, 0.0}, {2.0, 1.0}}));
        ExpectPoints(pc.chains[0], PointsOf({{1.0, 0.0}, {1.0, 0.4}, {1.0, 0.9}, {1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}}));
        ExpectPoints(pc.pieces[0], PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.95, 0.95}, {0.9, 0.4}, {0.9, 0.0}}));
    }
}

// The same two patches with the wall's chain carried along the block's
// top to where the top's chain ends (1, 0.9): the chains meet there, with
// no side between them, and the pieces meet at one point. Apart, both
// patches would close along the segment from (1, 0.9) to that point; they
// become one patch, the common end once in the chain. Pieces that do not
// meet keep the patches apart.
TEST_F(PatchChainRules, PatchesWhoseChainsMeetAtAnEndJoin) {
    for (bool piecesMeet : {true, false}) {
        SCOPED_TRACE(piecesMeet);
        PatchChains pc;
        pc.chains = {PointsOf({{1.0, 0.0}, {1.0, 0.4}, {1.0, 0.9}}),
                     PointsOf({{1.0, 0.9}, {1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}})};
        pc.pieces = {PointsOf({{0.95, 0.95}, {0.9, 0.4}, {0.9, 0.0}}),
                     PointsOf({{2.0, 1.1}, {1.5, 1.1}, {piecesMeet ? 0.95 : 0.97, 0.95}})};
        pc.ends = PointsOf({{1.0, 0.0}, {1.0, 0.9}, {1.0, 0.9}, {2.0, 1.0}});
        const PatchChains before = pc;
        JoinPatchesMeetingOverOneSide(pc, [](const Location&, const Location&) { return false; });
        if (!piecesMeet) {
            ASSERT_EQ(pc.chains.size(), 2u);
            ExpectPoints(pc.ends, before.ends);
            continue;
        }
        ASSERT_EQ(pc.chains.size(), 1u);
        ASSERT_EQ(pc.pieces.size(), 1u);
        ExpectPoints(pc.ends, PointsOf({{1.0, 0.0}, {2.0, 1.0}}));
        ExpectPoints(pc.chains[0], PointsOf({{1.0, 0.0}, {1.0, 0.4}, {1.0, 0.9}, {1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}}));
        ExpectPoints(pc.pieces[0], PointsOf({{2.0, 1.1}, {1.5, 1.1}, {0.95, 0.95}, {0.9, 0.4}, {0.9, 0.0}}));
    }
}

// A pad 0.2 deep (the silicon at x = 0.2) under a cover from y = 3 to
// y = 4, every cell of the pad there in the band: the chain along the
// silicon closes a patch whose piece holds at most a point a hair off the
// wall at y = 4, and the chain along the cover's underside (x = 0) has no
// piece. The underside joins that patch, between the ends it spans, and
// its middle point lies under the patch; on one straight wall with the
// chain's end, the point off the wall goes. A patch elsewhere keeps its
// own, and an underside no patch's side spans stays a chain.
TEST_F(PatchChainRules, AChainUnderACoverJoinsThePatchAcrossTheLayer) {
    const LocationSeq silicon = PointsOf({{0.2, 4.0}, {0.2, 3.5}, {0.2, 3.0}});
    const LocationSeq underside = PointsOf({{0.0, 4.0}, {0.0, 3.5}, {0.0, 3.0}});
    const LocationSeq other = PointsOf({{0.0, 6.0}, {0.2, 6.0}});
    const LocationSeq otherPiece = PointsOf({{0.1, 5.9}});
    const auto onWall = [](const Location& a, const Location& b) {
        return std::fabs(a.y - b.y) < 0.01 && (std::fabs(a.y - 3.0) < 0.01 || std::fabs(a.y - 4.0) < 0.01);
    };
    struct Case {
        const char* name;
        LocationSeq piece;
        LocationSeq cover;
        bool straightWalls;
        bool joins;
        LocationSeq want;
    };
    const std::vector<Case> cases = {
        {"a point off the wall", PointsOf({{0.12, 4.02}}), underside, false, true,
         PointsOf({{0.0, 3.0}, {0.0, 3.5}, {0.0, 4.0}, {0.12, 4.02}})},
        {"the point on a straight wall", PointsOf({{0.12, 4.0}}), underside, true, true,
         PointsOf({{0.0, 3.0}, {0.0, 3.5}, {0.0, 4.0}})},
        {"no piece", LocationSeq(), underside, false, true, PointsOf({{0.0, 3.0}, {0.0, 3.5}, {0.0, 4.0}})},
        {"the underside taken the other way", PointsOf({{0.12, 4.02}}), ReversedPoints(underside), false, true,
         PointsOf({{0.0, 3.0}, {0.0, 3.5}, {0.0, 4.0}, {0.12, 4.02}})},
        {"an underside no side spans", PointsOf({{0.12, 4.02}}), PointsOf({{0.0, 9.0}, {0.0, 8.5}, {0.0, 8.0}}),
         false, false, PointsOf({{0.12, 4.02}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchChains pc;
        pc.chains = {silicon, c.cover, other};
        pc.pieces = {c.piece, LocationSeq(), otherPiece};
        pc.ends = PointsOf({{0.2, 4.0}, {0.2, 3.0}});
        pc.ends.append(c.cover[0]);
        pc.ends.append(c.cover[c.cover.count() - 1]);
        pc.ends.append(other[0]);
        pc.ends.append(other[1]);
        const PatchChains before = pc;
        const LocationSeq under = JoinChainsUnderACover(
            pc, {1}, c.straightWalls ? std::function<bool(const Location&, const Location&)>(onWall) : nullptr);
        ExpectPoints(pc.pieces[0], c.want);
        if (!c.joins) {
            ASSERT_EQ(pc.chains.size(), 3u);
            ExpectPoints(pc.ends, before.ends);
            EXPECT_EQ(under.count(), 0);
            continue;
        }
        ASSERT_EQ(pc.chains.size(), 2u);
        ASSERT_EQ(pc.pieces.size(), 2u);
        ExpectPoints(pc.chains[0], silicon);
        ExpectPoints(pc.chains[1], other);
        ExpectPoints(pc.pieces[1], otherPiece);
        ExpectPoints(pc.ends, PointsOf({{0.2, 4.0}, {0.2, 3.0}, {0.0, 6.0}, {0.2, 6.0}}));
        ExpectPoints(under, PointsOf({{0.0, 3.5}}));
    }
}

// A trench's patch whose piece runs down one wall, across under the pad
// left between two trenches (a chord from y = 3 to y = 4 at x = 0.25) and
// up the next: the pad's underside (x = 0.2) joins it in that chord.
TEST_F(PatchChainRules, AChainUnderACoverJoinsThePieceWhereItsChordSpansIt) {
    PatchChains pc;
    pc.chains = {PointsOf({{0.2, 6.0}, {1.0, 6.0}, {1.0, 1.0}, {0.2, 1.0}}),
                 PointsOf({{0.2, 4.0}, {0.2, 3.5}, {0.2, 3.0}})};
    pc.pieces = {PointsOf({{0.25, 2.0}, {0.6, 2.0}, {0.6, 3.0}, {0.25, 3.0}, {0.25, 4.0}, {0.6, 4.0}, {0.6, 5.0},
                           {0.25, 5.0}}),
                 LocationSeq()};
    pc.ends = PointsOf({{0.2, 6.0}, {0.2, 1.0}, {0.2, 4.0}, {0.2, 3.0}});
    const LocationSeq under = JoinChainsUnderACover(pc, {1});
    ASSERT_EQ(pc.chains.size(), 1u);
    ExpectPoints(pc.pieces[0], PointsOf({{0.25, 2.0}, {0.6, 2.0}, {0.6, 3.0}, {0.25, 3.0}, {0.2, 3.0}, {0.2, 3.5},
                                         {0.2, 4.0}, {0.25, 4.0}, {0.6, 4.0}, {0.6, 5.0}, {0.25, 5.0}}));
    ExpectPoints(pc.ends, PointsOf({{0.2, 6.0}, {0.2, 1.0}}));
    ExpectPoints(under, PointsOf({{0.2, 3.5}}));
}

// A point within tol of a cell's side grazes it: probes 4 tol off the side
// at the point's foot, one on each face; a point near a corner grazes both
// sides there. A point farther than tol from every side, or beyond a
// side's end, grazes none. The cell: (0, 0), (1, 0), (0, 1); tol 0.01.
TEST_F(PatchChainRules, APointWithinTolOfACellsSideProbesBothFaces) {
    const LocationSeq cell = PointsOf({{0, 0}, {1, 0}, {0, 1}});
    const double tol = 0.01;
    struct Case {
        Location q;
        LocationSeq want;
    };
    const std::vector<Case> cases = {
        // On the side y = 0, inside by half the tolerance and outside by
        // as much.
        {Location(0.3, 0.005, 0), PointsOf({{0.3, -0.04}, {0.3, 0.04}})},
        {Location(0.3, -0.005, 0), PointsOf({{0.3, -0.04}, {0.3, 0.04}})},
        // On the slanted side, within the tolerance.
        {Location(0.5 - 0.004, 0.5 - 0.004, 0),
         PointsOf({{0.5 + 0.04 / std::sqrt(2.0), 0.5 + 0.04 / std::sqrt(2.0)},
                   {0.5 - 0.04 / std::sqrt(2.0), 0.5 - 0.04 / std::sqrt(2.0)}})},
        // Twice the tolerance inside: clear of every side.
        {Location(0.3, 0.02, 0), LocationSeq()},
        // Near the corner (0, 0): both sides there.
        {Location(0.005, 0.005, 0), PointsOf({{0.005, -0.04}, {0.005, 0.04}, {-0.04, 0.005}, {0.04, 0.005}})},
        // Beyond the end of the side y = 0, on its line.
        {Location(1.2, 0.0, 0), LocationSeq()},
    };
    for (const Case& c : cases) {
        LocationSeq got = ProbesAcrossGrazedSides(c.q, cell, tol);
        SCOPED_TRACE(testing::Message() << "q = (" << c.q.x << ", " << c.q.y << ")");
        ASSERT_EQ(got.count(), c.want.count());
        for (int i = 0; i < c.want.count(); ++i) {
            bool found = false;
            for (int j = 0; j < got.count(); ++j) found = found || got[j].Distance(c.want[i]) < 1e-12;
            EXPECT_TRUE(found) << "(" << c.want[i].x << ", " << c.want[i].y << ")";
        }
    }
}

// A block (x > 0, y < 1) whose top (x = 0) turns down its wall (y = 1) at
// the corner (0, 1). The level set's contour runs round the corner; the
// resampling took the chord from (0, 0) to (1, 1) across it. Raw points
// the chord passes on the material's side by more than `off` go back into
// it, in their order; with the block on the other side (the chord in the
// gas, as past a squared corner), or a raw point a hair off the chord,
// the chord stays.
TEST_F(PatchChainRules, BendsTheResamplingCutGoBack) {
    const auto block = [](const Location& q) { return -std::min(q.x, 1.0 - q.y); };
    const auto outside = [&](const Location& q) { return -block(q); };
    const LocationSeq chord = PointsOf({{0.0, 0.0}, {1.0, 1.0}});
    struct Case {
        const char* name;
        LocationSeq raw;
        std::function<double(const Location&)> level;
        LocationSeq want;
    };
    const std::vector<Case> cases = {
        {"corner", PointsOf({{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}), block, PointsOf({{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}})},
        {"top and wall, in order", PointsOf({{0.0, 0.0}, {0.0, 0.5}, {0.0, 1.0}, {0.5, 1.0}, {1.0, 1.0}}), block,
         PointsOf({{0.0, 0.0}, {0.0, 0.5}, {0.0, 1.0}, {0.5, 1.0}, {1.0, 1.0}})},
        {"chord in the gas", PointsOf({{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}), outside, chord},
        {"a hair off", PointsOf({{0.0, 0.0}, {0.5, 0.52}, {1.0, 1.0}}), block, chord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPoints(KeepBendsTheResamplingCuts(c.raw, chord, c.level, 0.1, 0.01), c.want);
    }
}

// An old wall along y = 1, its nodes a few thousandths off the line, down
// to its foot (0.95, 1), where the old surface turns onto the floor the
// step cleared (1, 1.03). The contour's free point a hair off the wall goes
// onto it; from there on to the next point (a new wall under the foot) the
// contour passes through the wall's nodes, not the floor's, and back to
// the point on another material (which stays where it is) through the
// wall's top node.
TEST_F(PatchChainRules, TheContourAlongAnOldWallRunsThroughItsNodes) {
    const std::vector<std::pair<Location, Location>> sides = {
        {Location(0.0, 1.0, 0.0), Location(0.3, 0.998, 0.0)},
        {Location(0.3, 0.998, 0.0), Location(0.6, 1.002, 0.0)},
        {Location(0.6, 1.002, 0.0), Location(0.95, 1.0, 0.0)},
        {Location(0.95, 1.0, 0.0), Location(1.0, 1.03, 0.0)}};
    const Location onOther(0.0, 1.01, 0.0);
    const PointTest fixed = [&](const Location& q) { return AtSamePlace(q, onOther); };
    const LocationSeq c = PointsOf({{0.0, 1.01}, {0.1, 1.01}, {1.3, 1.0}});
    const LocationSeq out = OntoOldWalls(c, sides, fixed, 0.05, 0.02);
    ASSERT_EQ(out.count(), 7);
    EXPECT_TRUE(AtSamePlace(out[0], onOther));
    EXPECT_TRUE(AtSamePlace(out[1], Location(0.0, 1.0, 0.0)));
    EXPECT_LT(SegmentDistance(out[2], sides[0].first, sides[0].second), 1e-12);
    EXPECT_NEAR(out[2].x, 0.1, 1e-4);
    LocationSeq rest;
    for (int i = 3; i < out.count(); ++i) rest.append(out[i]);
    ExpectPoints(rest, PointsOf({{0.3, 0.998}, {0.6, 1.002}, {0.95, 1.0}, {1.3, 1.0}}));
}

// A piece along its chain: the chain's points all on the contour and the
// piece within `near` of the chain: the piece empties (the chain is the
// surface); a chain point off the contour keeps it. A piece whose end is
// its chain's end there gives that end up.
TEST_F(PatchChainRules, PiecesOnTheirChainsCloseNothingThere) {
    const LocationSeq chain = PointsOf({{0.0, 1.0}, {0.3, 0.998}, {0.6, 1.0}});
    for (bool onContour : {true, false}) {
        SCOPED_TRACE(onContour);
        PatchChains pc = ChainWithPiece(chain, PointsOf({{0.3, 0.9985}}));
        const LocationSeq c = onContour ? PointsOf({{0.0, 1.0}, {0.3, 0.998}, {0.6, 1.0}, {0.9, 1.0}})
                                        : PointsOf({{0.0, 1.0}, {0.6, 1.0}, {0.9, 1.0}});
        EmptyPiecesAlongTheirChain(pc, c, 0.01);
        EXPECT_EQ(pc.pieces[0].count(), onContour ? 0 : 1);
    }
    PatchChains pc = ChainWithPiece(PointsOf({{0.0, 0.0}, {0.0, 0.5}, {0.0, 1.0}}),
                                    PointsOf({{0.0, 1.0}, {-0.2, 0.5}, {0.0, 0.0}}));
    DropPieceEndsOnTheirChainEnds(pc);
    ExpectPoints(pc.pieces[0], PointsOf({{-0.2, 0.5}}));
}
