/*
 * Checks the sequences that hold locations and oriented edges by value, and the cursors over them.
 * Entries are named by value instead of index: a location by lying within epsilon, an oriented
 * edge by its edge alone. The tests compare the whole order after each change, because a name that
 * matches nothing must leave the sequence as it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "mesh/ValueSeq.h"

namespace {

using namespace meshtest;

// The x values alone identify the points here, since the tests set y and z to 0.
std::vector<double> Xs(const LocationBag& b) {
    std::vector<double> xs;
    for (const Location& p : b) xs.push_back(p.x);
    return xs;
}

TEST(ValueSeq, GrowthFollowsTheContainerRule) {
    LocationSeq s(0);
    EXPECT_EQ(s.capacity(), 0);
    s.insert(Location(1, 0, 0));
    // Growth from zero needs a first step of its own, as doubling 0 gives 0; after that the
    // capacity goes from 2 to 4.
    EXPECT_EQ(s.capacity(), 2);
    s.append(Location(2, 0, 0));
    s.append(Location(3, 0, 0));
    EXPECT_EQ(s.capacity(), 4);
    EXPECT_EQ(Xs(s), (std::vector<double>{1, 2, 3}));
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.capacity(), 4);
}

TEST(ValueSeq, NamedPointsAreFoundWithinEpsilonAndMissingOnesChangeNothing) {
    EpsilonScope eps(0.01);
    LocationSeq s(2);
    s.append(Location(0, 0, 0));
    s.append(Location(1, 0, 0));
    s.append(Location(2, 0, 0));
    // A copy close to a held point names it.
    s.append(Location(5, 0, 0), Location(1.005, 0, 0));
    EXPECT_EQ(Xs(s), (std::vector<double>{0, 1, 5, 2}));
    // The second argument names the neighbour: insert goes in front of it, append behind it.
    s.insert(Location(7, 0, 0), Location(0, 0, 0));
    EXPECT_EQ(Xs(s), (std::vector<double>{7, 0, 1, 5, 2}));

    // A point that is not held: no write behind the last value, no drop.
    std::vector<double> before = Xs(s);
    s.append(Location(9, 0, 0), Location(42, 0, 0));
    s.insert(Location(9, 0, 0), Location(42, 0, 0));
    s.subtract(Location(42, 0, 0));
    s.swap(Location(42, 0, 0), Location(0, 0, 0));
    EXPECT_EQ(Xs(s), before);

    s.subtract(Location(5, 0, 0));
    s.swap(Location(7, 0, 0), Location(2, 0, 0));
    EXPECT_EQ(Xs(s), (std::vector<double>{2, 0, 1, 7}));
}

TEST(ValueSeq, FilterDuplicateKeepsTheFirstOfAClusterButAlwaysTheLastPoint) {
    // In the first case 0.1 falls to 0, but 1 gives way to 1.2 because that is the last point. In
    // the third, 0.6 is dropped and 1.2 is measured from the kept 0, not from 0.6, so both ends
    // stay.
    struct Case {
        std::vector<double> xs;
        double tol;
        std::vector<double> kept;
    } cases[] = {
        {{0, 0.1, 1, 1.2}, 0.5, {0, 1.2}},
        {{0, 0.1}, 0.5, {0.1}},
        {{0, 0.6, 1.2}, 1.0, {0, 1.2}},
        {{0, 5, 10}, 1.0, {0, 5, 10}},
        {{3}, 1.0, {3}},
    };
    for (const Case& c : cases) {
        LocationSeq s;
        for (double x : c.xs) s.append(Location(x, 0, 0));
        int capacity = s.capacity();
        s.FilterDuplicate(c.tol);
        EXPECT_EQ(Xs(s), c.kept);
        EXPECT_EQ(s.capacity(), capacity);
    }
}

TEST(ValueSeq, OEdgeSeqNamesEntriesByEdgeWhateverTheFlag) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    Edge* a = new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0));
    Edge* b = new Edge(m, NodeAt(m, 1, 0), NodeAt(m, 2, 0));
    Edge* c = new Edge(m, NodeAt(m, 2, 0), NodeAt(m, 3, 0));
    OEdgeSeq s;
    s.append(OEdge(a, 1));
    s.append(OEdge(c, 0));
    s.append(OEdge(b, 1), *a);
    ASSERT_EQ(s.count(), 3);
    EXPECT_EQ(s[1].edge, b);
    // The entry was stored with flag 1 and is removed by a name with flag 0.
    s.subtract(OEdge(b, 0));
    EXPECT_EQ(s.count(), 2);
    s.replace(*c, OEdge(b, 0));
    EXPECT_EQ(s[1].edge, b);
    // Replacing takes over the flag of the new entry along with its edge.
    EXPECT_EQ(s[1].dir, 0);
    s.swap(*a, *b);
    EXPECT_EQ(s[0].edge, b);
    EXPECT_EQ(s[1].edge, a);
}

TEST(ValueSeq, CursorsStartBeforeTheFirstValue) {
    OEdgeSeq s;
    OEdgeIter empty(s);
    EXPECT_FALSE(++empty);
    LocationSeq p;
    p.append(Location(1, 0, 0));
    p.append(Location(2, 0, 0));
    // The copying cursor holds its own values, so clearing p does not cut the walk short.
    LocationIter copy = LocationIter::Copy(p);
    p.clear();
    ASSERT_TRUE(++copy);
    EXPECT_EQ(copy->x, 1);
    ASSERT_TRUE(++copy);
    EXPECT_EQ(copy->x, 2);
    EXPECT_FALSE(++copy);
}

}  // namespace
