/*
 * Checks the point chains that plots are built from, and the lines that collect them. A chain
 * compares points in x and y within its tolerances and carries z along, so its tolerances must be
 * set before points are appended. Chains can be joined, cut, sorted and measured; a line stores
 * copies of chains, condenses them by joining ends that meet, and interpolates along them. The
 * last test runs Condense and CondenseDirect on the same random segments and requires identical
 * chains. Fatal errors are checked in a child process, so the objects in the test itself stay as
 * they were.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "plot/PlotLine.h"
#include "plot/PlotSeg.h"

#include <unistd.h>

// The panic report goes to standard output.
#define EXPECT_PANIC(stmt, text) EXPECT_EXIT({ dup2(2, 1); stmt; }, ::testing::ExitedWithCode(1), text)

namespace {

// Builds the chain through Append, so a point that coincides with either end is dropped and the
// count may be smaller than the list.
PlotSegDynamic Chain(std::initializer_list<Location> pts, double tol = 1e-6) {
    PlotSegDynamic s;
    s.xtol = s.ytol = tol;
    for (const Location& p : pts) s.Append(p);
    return s;
}

std::vector<Location> Points(const PlotSeg& s) {
    std::vector<Location> v;
    for (int i = 0; i < s.count(); ++i) v.push_back(s[i]);
    return v;
}

// Compares exactly, without a tolerance. The size check returns from this helper on a mismatch,
// which keeps the indexes below in range.
void ExpectPoints(const PlotSeg& s, std::vector<Location> want) {
    ASSERT_EQ(s.count(), static_cast<int>(want.size()));
    for (int i = 0; i < s.count(); ++i) {
        EXPECT_EQ(s[i].x, want[i].x) << i;
        EXPECT_EQ(s[i].y, want[i].y) << i;
        EXPECT_EQ(s[i].z, want[i].z) << i;
    }
}

TEST(PlotSeg, AppendRefusesPointsOnEitherEnd) {
    PlotSegDynamic s = Chain({{0, 0, 0}, {1e-9, 0, 0}});
    EXPECT_EQ(s.count(), 1);
    // The last point differs from the first only in z, which the comparison ignores, so it is
    // refused and 3 of the 4 points stay.
    s = Chain({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 7}});
    EXPECT_EQ(s.count(), 3) << "a point on the first point closes nothing";
    // Insert works at the front but also checks both ends: (2,0,0) lies on the last point and is
    // refused, while (-1,0,0) becomes the new first point.
    s.Insert(Location(2, 0, 0));
    s.Insert(Location(-1, 0, 0));
    ExpectPoints(s, {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // With zero tolerances every point stays, repeats included.
    PlotSegDynamic z = Chain({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.0);
    EXPECT_EQ(z.count(), 3);
}

TEST(PlotSeg, StorageOfTheTwoChains) {
    PlotSegStatic st;
    EXPECT_EQ(st.capacity(), 0);
    st.xtol = st.ytol = 0.0;
    st.Append(Location(1, 2, 3));
    EXPECT_EQ(st.capacity(), 16);
    // 1 + 15 points fill the static chain exactly; the panic at the end of this test relies on it
    // being full.
    for (int i = 0; i < 15; ++i) st.Append(Location(i + 10, 0, 0));
    EXPECT_EQ(st.count(), 16);
    PlotSegDynamic d(3);
    EXPECT_EQ(d.capacity(), 16);
    d.Resize(3);
    EXPECT_EQ(d.capacity(), 16);
    // A dynamic chain grows past 16 and copies back into a static one only
    // while it fits.
    PlotSegDynamic big(st);
    big.Append(Location(100, 0, 0));
    EXPECT_EQ(big.count(), 17);
    EXPECT_GE(big.capacity(), 17);
    PlotSegStatic back(st);
    ExpectPoints(back, Points(st));
    // Assigning a short chain to a long one.
    PlotSegDynamic longer(0);
    for (int i = 0; i < 40; ++i) longer.Append(Location(i, 0, 0));
    PlotSegDynamic shorter = Chain({{7, 7, 7}});
    longer = shorter;
    ExpectPoints(longer, {{7, 7, 7}});
    EXPECT_PANIC(PlotSegStatic copy(big), "PlotSegStatic::Resize Error - insufficient space");
    EXPECT_PANIC(st.Append(Location(200, 0, 0)), "insufficient space");
}

TEST(PlotSeg, LabelsAreCopiedAndNeverJoinCopies) {
    PlotSegDynamic a = Chain({{0, 0, 0}, {1, 0, 0}});
    a.SetLabel("L");
    PlotSegDynamic b(a);
    ASSERT_NE(b.label(), nullptr);
    EXPECT_EQ(*b.label(), "L");
    EXPECT_NE(b.label(), a.label());
    PlotSegDynamic c = Chain({{1, 0, 0}, {2, 0, 0}});
    c.SetLabel("L");
    // The ends meet at (1,0,0) and the label texts are equal, yet labelled chains stay apart, and
    // the refused chain keeps its points.
    EXPECT_EQ(a.Join(c), 0);
    EXPECT_EQ(c.count(), 2);
}

TEST(PlotSeg, Included) {
    PlotSegDynamic s = Chain({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    // The direction of the two-point chain does not matter: this is the second segment backwards.
    EXPECT_EQ(s.Included(Chain({{2, 1, 0}, {1, 0, 0}})), 1);
    EXPECT_EQ(s.Included(Chain({{0, 0, 0}, {1, 0, 0}})), 1);
    // Both points are vertices of the chain but not neighbours, so they do not form one of its
    // segments.
    EXPECT_EQ(s.Included(Chain({{0, 0, 0}, {2, 1, 0}})), 0);
    EXPECT_EQ(s.Included(Chain({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}})), 0) << "only two-point chains";
}

TEST(PlotSeg, JoinAtEachPairOfEnds) {
    struct Case {
        std::vector<Location> other;
        std::vector<Location> want;
    };
    const Location a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), d(5, 5, 0), e(6, 6, 0);
    // This chain is b-c.
    std::vector<Case> cases = {
        {{b, d, e}, {e, d, b, c}},  // first to first: the other reversed, before
        {{e, d, b}, {e, d, b, c}},  // first to last
        {{c, d, e}, {b, c, d, e}},  // last to first
        {{e, d, c}, {b, c, d, e}},  // last to last
    };
    for (const Case& k : cases) {
        PlotSegDynamic s = Chain({b, c});
        PlotSegDynamic o;
        o.xtol = o.ytol = 1e-6;
        for (const Location& p : k.other) o.Append(p);
        EXPECT_EQ(s.Join(o), 1);
        // The shared point appears once in the result. For {e, d, c} the last points meet, so the
        // other chain is added backwards from d: b, c, d, e.
        ExpectPoints(s, k.want);
    }
    PlotSegDynamic s = Chain({b, c});
    PlotSegDynamic far = Chain({d, e});
    EXPECT_EQ(s.Join(far), 0);
    ExpectPoints(far, {d, e});
    (void)a;
}

TEST(PlotSeg, Cut) {
    PlotSegDynamic s = Chain({{0, 0, 0}, {2, 2, 0}}, 1e-9);
    // Cut replaces the chain by its crossings with the given axis value and stores the other
    // coordinate in x. The line y = x crosses x = 1 at y = 1, which gives (1,0,0).
    s.Cut(0, 1.0, 1e-9);
    ExpectPoints(s, {{1, 0, 0}});
    // A vertex on the cut: one result from each of its segments; a zero y
    // tolerance keeps both.
    PlotSegDynamic v = Chain({{0, 0, 0}, {1, 1, 0}, {2, 3, 0}}, 0.0);
    v.Cut(0, 1.0, 1e-9);
    ExpectPoints(v, {{1, 0, 0}, {1, 0, 0}});
    // The same vertex with a nonzero tolerance: the second result coincides with the first and is
    // refused, so one remains.
    PlotSegDynamic w = Chain({{0, 0, 0}, {1, 1, 0}, {2, 3, 0}}, 1e-6);
    w.Cut(0, 1.0, 1e-9);
    ExpectPoints(w, {{1, 0, 0}});
    // Along y, through a zigzag: one result per crossing, in order.
    PlotSegDynamic zz = Chain({{0, 0, 0}, {2, 2, 0}, {4, 0, 0}}, 1e-9);
    // y = 1 is passed at x = 1 on the way up and at x = 3 on the way down.
    zz.Cut(1, 1.0, 1e-9);
    ExpectPoints(zz, {{1, 0, 0}, {3, 0, 0}});
    PlotSegDynamic one = Chain({{3, 7, 0}});
    // A single point has no segment to cross, but one lying on the cut still gives its other
    // coordinate, here 7.
    one.Cut(0, 3.0, 1e-9);
    ExpectPoints(one, {{7, 0, 0}});
    PlotSegDynamic miss = Chain({{0, 0, 0}, {1, 1, 0}});
    miss.Cut(0, 5.0, 1e-9);
    EXPECT_EQ(miss.count(), 0);
    EXPECT_PANIC(miss.Cut(2, 0.0, 1e-9), "can't cut a line at higher dimension");
}

TEST(PlotSeg, SortArcLengthAndDistance) {
    PlotSegDynamic s = Chain({{1, 2, 0}, {1, 1, 5}, {0, 9, 9}}, 0.0);
    // Orders by x and then by y: (0,9) comes first, then (1,1) before (1,2). Each z moves with its
    // point.
    s.Sort();
    ExpectPoints(s, {{0, 9, 9}, {1, 1, 5}, {1, 2, 0}});
    PlotSegDynamic t = Chain({{2, 0, 0}, {0, 0, 0}, {2, 0, 3}}, 1e-6);
    // (2,0,3) coincides with (2,0,0) in x and y: refused at Append.
    EXPECT_EQ(t.count(), 2);

    EXPECT_EQ(Chain({{1, 1, 1}}).ArcLength(), 0.0);
    // The segments are 5 and 10 long. A distance of 2.5 is halfway along the first, at (1.5, 2); a
    // distance of 10 is 5 past (3,4), at y = 9.
    PlotSegDynamic r = Chain({{0, 0, 0}, {3, 4, 0}, {3, 14, 0}});
    EXPECT_DOUBLE_EQ(r.ArcLength(), 15.0);
    Location mid = r.Distance(2.5);
    EXPECT_DOUBLE_EQ(mid.x, 1.5);
    EXPECT_DOUBLE_EQ(mid.y, 2.0);
    Location deep = r.Distance(10.0);
    EXPECT_DOUBLE_EQ(deep.y, 9.0);
    // At the whole length, however it was summed, the last point.
    PlotSegDynamic fine(0);
    fine.xtol = fine.ytol = 0.0;
    for (int i = 0; i <= 1000; ++i) fine.Append(Location(0.1 * i, 0.0, 0.0));
    // The factor puts the distance a rounding error beyond the sum, which must still give the last
    // point, whereas 15.1 on a chain of length 15 panics.
    Location end = fine.Distance(fine.ArcLength() * (1 + 1e-15));
    EXPECT_DOUBLE_EQ(end.x, fine[1000].x);
    EXPECT_PANIC(r.Distance(15.1), "PlotSeg::Distance - walked off the end of the segment");
}

TEST(PlotSeg, Printing) {
    PlotLine line;
    line.SetTolerance(1e-6, 1e-6);
    PlotSegDynamic a = Chain({{0, 1, 9}, {2, 3, 9}});
    PlotSegDynamic b = Chain({{5, 6, 0}, {7, 8, 0}});
    line.Append(a);
    line.Append(b);
    std::ostringstream os;
    os << line;
    // Only x and y are printed, with an empty line between chains.
    EXPECT_EQ(os.str(), "0 1\n2 3\n\n5 6\n7 8\n");
}

TEST(PlotLine, AppendSkipsIncludedSegments) {
    PlotLine line;
    line.SetTolerance(1e-6, 1e-6);
    PlotSegStatic s;
    s.xtol = s.ytol = 1e-6;
    s.Append(Location(0, 0, 0));
    s.Append(Location(1, 0, 0));
    s.Append(Location(2, 0, 0));
    line.Append(s);
    PlotSegStatic seg;
    seg.xtol = seg.ytol = 1e-6;
    // This is the second segment of the stored chain, backwards, so the line does not take it and
    // the count stays 1.
    seg.Append(Location(2, 0, 0));
    seg.Append(Location(1, 0, 0));
    line.Append(seg);
    EXPECT_EQ(line.Count(), 1);
    // The caller's chain is its own: refilling it leaves the stored copy.
    s.DeleteLast();
    EXPECT_EQ(line.Chain(0).count(), 3);
    PlotLine copy(line);
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Chain(0).xtol, 1e-6);
}

TEST(PlotLine, CondenseJoinsSegmentsIntoOneChain) {
    PlotLine line;
    line.SetTolerance(1e-6, 1e-6);
    // The middle segment runs from 2 to 1, so condensing has to turn it round to get one chain
    // from 0 to 3.
    for (auto seg : {std::vector<Location>{{0, 0, 0}, {1, 0, 0}}, std::vector<Location>{{2, 0, 0}, {1, 0, 0}},
                     std::vector<Location>{{2, 0, 0}, {3, 0, 0}}}) {
        PlotSegStatic s;
        s.xtol = s.ytol = 1e-6;
        for (const Location& p : seg) s.Append(p);
        line.Append(s);
    }
    line.Condense();
    ASSERT_EQ(line.Count(), 1);
    ExpectPoints(line.Chain(0), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
}

TEST(PlotLine, Evaluate) {
    PlotLine line;
    line.SetTolerance(1e-6, 1e-6);
    PlotSegDynamic a = Chain({{0, 0, 0}, {1, 10, 0}, {2, 30, 0}});
    PlotSegDynamic b = Chain({{5, 100, 0}, {6, 200, 0}});
    b.SetLabel("B");
    line.Append(a);
    line.Append(b);
    // Interpolates between neighbouring points: 0.5 lies halfway from 0 to 10, and 1.5 halfway
    // from 10 to 30.
    EXPECT_DOUBLE_EQ(line.evaluate(0.5, nullptr), 5.0);
    EXPECT_DOUBLE_EQ(line.evaluate(1.5, nullptr), 20.0);
    EXPECT_DOUBLE_EQ(line.evaluate(0.25, nullptr), 2.5) << "walk back from the cached point";
    EXPECT_DOUBLE_EQ(line.evaluate(5.5, "B"), 150.0);
    EXPECT_DOUBLE_EQ(line.evaluate(5.5, "other"), 150.0) << "a chain of another label is the fallback";
    // Outside every chain: the nearer end of the line.
    EXPECT_DOUBLE_EQ(line.evaluate(-3.0, nullptr), 0.0);
    EXPECT_DOUBLE_EQ(line.evaluate(9.0, nullptr), 200.0);
    // With the axes swapped the argument is y: 20 lies halfway between 10 and 30, so the value is
    // x = 1.5.
    line.argAxis = 1;
    line.valueAxis = 0;
    EXPECT_DOUBLE_EQ(line.evaluate(20.0, nullptr), 1.5);
    PlotLine empty;
    EXPECT_PANIC(empty.evaluate(0.0, nullptr), "in eval for plotline at this point we should have a ps");
}

}  // namespace

namespace {

// Random short segments on a coarse lattice, so that ends meet often and
// in many ways (branches, loops, repeats), some of them labelled.
void RandomSegments(PlotLine& a, PlotLine& b, std::mt19937& gen, int n, int lattice) {
    std::uniform_int_distribution<int> u(0, lattice);
    std::uniform_int_distribution<int> step(-1, 1);
    a.SetTolerance(1e-3, 1e-3);
    b.SetTolerance(1e-3, 1e-3);
    for (int i = 0; i < n; ++i) {
        PlotSegStatic s;
        s.xtol = s.ytol = 1e-3;
        int x = u(gen), y = u(gen);
        s.Append(Location(x, y, 0));
        int len = 1 + u(gen) % 3;
        for (int k = 0; k < len; ++k) {
            x += step(gen);
            y += step(gen);
            // The shift of at most 1e-4 in x stays within the tolerance of 1e-3, so ends match
            // without being equal. z holds the segment's number, so the exact comparison also
            // shows which segment a kept point came from.
            s.Append(Location(x + 1e-4 * step(gen), y, i));
        }
        // Labelled segments do not join, so both methods also have to pass over ends that meet.
        if (i % 17 == 0) s.SetLabel("L");
        a.Append(s);
        b.Append(s);
    }
}

TEST(PlotLine, CondenseGivesTheScansChainsPointForPoint) {
    std::mt19937 gen(5);
    int joins = 0;
    for (int round = 0; round < 40; ++round) {
        PlotLine fast, direct;
        // The rounds grow from 20 segments on a lattice of 0 to 4 up to 410 segments on one of 0
        // to 13.
        RandomSegments(fast, direct, gen, 20 + 10 * round, 4 + round / 4);
        ASSERT_EQ(fast.Count(), direct.Count());
        int before = fast.Count();
        fast.Condense();
        // Each join removes one chain, so the drop in the count is the number of joins.
        joins += before - fast.Count();
        direct.CondenseDirect();
        ASSERT_EQ(fast.Count(), direct.Count()) << round;
        for (int c = 0; c < fast.Count(); ++c) {
            ASSERT_EQ(fast.Chain(c).count(), direct.Chain(c).count()) << round << " chain " << c;
            for (int i = 0; i < fast.Chain(c).count(); ++i) {
                EXPECT_EQ(fast.Chain(c)[i].x, direct.Chain(c)[i].x);
                EXPECT_EQ(fast.Chain(c)[i].y, direct.Chain(c)[i].y);
                EXPECT_EQ(fast.Chain(c)[i].z, direct.Chain(c)[i].z);
            }
        }
    }
    EXPECT_GT(joins, 1000) << "the cases must join often";
}

}  // namespace
