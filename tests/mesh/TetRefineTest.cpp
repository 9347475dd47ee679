#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MeshTestSupport.h"
#include "RefineTestSupport.h"

namespace {

using namespace meshtest;
using namespace refinetest;

std::string Key(const Location& p) {
    std::ostringstream os;
    os << p.x << "," << p.y << "," << p.z;
    return os.str();
}

// A tetrahedron's corners as a text independent of their order.
std::string Corners(const std::vector<Location>& p) {
    std::vector<std::string> s;
    for (const Location& c : p) s.push_back(Key(c));
    std::sort(s.begin(), s.end());
    std::string out;
    for (const std::string& x : s) out += x + ";";
    return out;
}

std::string Corners(const Element& e) {
    NodeSeq n;
    e.nodes(n);
    std::vector<Location> p;
    for (Node* x : n) p.push_back(*x->point());
    return Corners(p);
}

std::vector<std::string> Taken(ElementQueue& q) {
    std::vector<std::string> out;
    while (!q.Empty()) {
        out.push_back(Corners(*q.Head()));
        q.Delete();
    }
    return out;
}

Location Mid(const Location& a, const Location& b) { return (a + b) * 0.5; }

class TetRefine : public ::testing::Test {
protected:
    TetRefine() : eps_(1e-9), host_(3), mesh_(host_.Bulk("Silicon")) {}

    // The tetrahedron on the given corners; corner i is node i.
    Tet* Make(const std::vector<Location>& c) {
        for (int i = 0; i < 4; ++i) n_[i] = &NodeAt(mesh_, c[i].x, c[i].y, c[i].z);
        return new Tet(mesh_, *n_[0], *n_[1], *n_[2], *n_[3]);
    }
    void SplitPairs(const std::vector<std::pair<int, int>>& pairs) {
        for (auto [a, b] : pairs) {
            Edge* e = n_[a]->EdgeMatch(*n_[b]);
            e->Split(e->position(), nullptr);
        }
    }
    Location P(int i) const { return *n_[i]->point(); }

    EpsilonScope eps_;
    TestHost host_;
    Mesh& mesh_;
    Node* n_[4] = {};
};

const std::vector<Location> kUnit = {Location(0, 0, 0), Location(1, 0, 0), Location(0, 1, 0), Location(0, 0, 1)};

// The pattern rules by the split edges (corner pairs), and the whole
// refinement drained from the queue: no split edge left, the volume and the
// surface of the tetrahedron kept.
TEST_F(TetRefine, PatternsByTheSplitEdges) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> split;
        int children;  // made by the first Reduce
    } cases[] = {
        {"none", {}, 0},
        {"one", {{0, 1}}, 2},
        {"two at a corner", {{0, 1}, {0, 2}}, 3},
        {"two opposite", {{0, 1}, {2, 3}}, 2},
        {"three at a corner", {{0, 1}, {0, 2}, {0, 3}}, 4},
        {"three of a face", {{1, 2}, {2, 3}, {1, 3}}, 4},
        {"three in a path", {{0, 1}, {1, 2}, {2, 3}}, 2},
        {"four with a cut corner", {{0, 1}, {0, 2}, {0, 3}, {1, 2}}, 6},
        {"five", {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}}, 14},
        {"six", {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, 8},
    };
    double surface = 1.5 + std::sqrt(3.0) / 2;
    for (const Case& c : cases) {
        TestHost host(3);
        Mesh& m = host.Bulk("Silicon");
        Node* n[4];
        for (int i = 0; i < 4; ++i) n[i] = &NodeAt(m, kUnit[i].x, kUnit[i].y, kUnit[i].z);
        Tet* t = new Tet(m, *n[0], *n[1], *n[2], *n[3]);
        for (auto [a, b] : c.split) {
            Edge* e = n[a]->EdgeMatch(*n[b]);
            e->Split(e->position(), nullptr);
        }
        ElementQueue q(10);
        t->Reduce(q);
        int made = 0;
        double volume = 0.0;
        while (!q.Empty()) {
            volume += q.Head()->Size();
            ++made;
            q.Delete();
        }
        EXPECT_EQ(made, c.children) << c.name;
        if (made > 0) {
            EXPECT_NEAR(volume, 1.0 / 6, 1e-15) << c.name;
        }
        QueueAll(m, q);
        Drain(q);
        EXPECT_EQ(SplitEdges(m), 0) << c.name;
        EXPECT_NEAR(CellMeasure(m), 1.0 / 6, 1e-15) << c.name;
        EXPECT_NEAR(BoundaryMeasure(m), surface, 1e-12) << c.name;
    }
}

TEST_F(TetRefine, OneSplitEdgeGivesTwoChildrenOnTheOppositeEdge) {
    Tet* t = Make(kUnit);
    Location head = *n_[0]->EdgeMatch(*n_[1])->head()->point();
    Location tail = *n_[0]->EdgeMatch(*n_[1])->tail()->point();
    SplitPairs({{0, 1}});
    ElementQueue q(10);
    t->Reduce(q);
    Location m = Mid(P(0), P(1));
    // Over the head first, then the tail.
    EXPECT_EQ(Taken(q), (std::vector<std::string>{Corners({m, P(2), P(3), head}), Corners({m, P(2), P(3), tail})}));
    EXPECT_EQ(mesh_.Volumes().count(), 2);
}

// Equal diagonals: the children (m0, m1, S, D), (m1, A, B, D), (m1, A,
// m0, D) when the far end A of the earlier split edge comes first by
// position.
TEST_F(TetRefine, TwoSplitEdgesAtACornerWithEqualDiagonals) {
    Tet* t = Make({Location(0, 0, 0), Location(2, 0, 0), Location(0, 2, 0), Location(0, 0, 2)});
    OEdgeSeq list;
    t->edges(list);
    std::vector<int> atOrigin;
    for (int i = 0; i < list.count(); ++i)
        if (list[i].edge->Contains(*n_[0])) atOrigin.push_back(i);
    ASSERT_EQ(atOrigin.size(), 3u);
    Edge* e0 = nullptr;
    Edge* e1 = nullptr;
    for (size_t i = 0; i < 3 && e0 == nullptr; ++i)
        for (size_t j = i + 1; j < 3 && e0 == nullptr; ++j) {
            Edge* a = list[atOrigin[i]].edge;
            Edge* b = list[atOrigin[j]].edge;
            const Location& fa = *a->Other(*n_[0])->point();
            const Location& fb = *b->Other(*n_[0])->point();
            if (Key(fa) < Key(fb)) {
                e0 = a;
                e1 = b;
            }
        }
    ASSERT_NE(e0, nullptr);
    Location s = P(0), a = *e0->Other(*n_[0])->point(), b = *e1->Other(*n_[0])->point();
    Location d;
    for (int i = 1; i < 4; ++i)
        if (Key(P(i)) != Key(a) && Key(P(i)) != Key(b)) d = P(i);
    Location m0 = Mid(s, a), m1 = Mid(s, b);
    e0->Split(m0, nullptr);
    e1->Split(m1, nullptr);
    ElementQueue q(10);
    t->Reduce(q);
    EXPECT_EQ(Taken(q), (std::vector<std::string>{Corners({m0, m1, s, d}), Corners({m1, a, b, d}),
                                                  Corners({m1, a, m0, d})}));
    EXPECT_NEAR(CellMeasure(mesh_), 8.0 / 6, 1e-14);
}

TEST_F(TetRefine, ThreeAtACornerCutTheCornerFirst) {
    Tet* t = Make(kUnit);
    SplitPairs({{0, 1}, {0, 2}, {0, 3}});
    ElementQueue q(10);
    t->Reduce(q);
    std::vector<std::string> made = Taken(q);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0], Corners({P(0), Mid(P(0), P(1)), Mid(P(0), P(2)), Mid(P(0), P(3))}));
}

// Three split edges of one face: four children around the fourth corner,
// also when that corner has a split edge in a neighbouring tetrahedron.
TEST_F(TetRefine, ThreeOfAFaceGiveFourChildrenAroundTheApex) {
    Tet* t = Make(kUnit);
    Tet* other = new Tet(mesh_, *n_[0], *n_[1], *n_[2], NodeAt(mesh_, 0.3, 0.3, -1));
    SplitPairs({{1, 2}, {2, 3}, {1, 3}});
    Edge* away = n_[0]->EdgeMatch(NodeAt(mesh_, 0.3, 0.3, -1));
    away->Split(away->position(), nullptr);
    ElementQueue q(10);
    t->Reduce(q);
    std::vector<std::string> made = Taken(q);
    ASSERT_EQ(made.size(), 4u);
    for (const std::string& c : made) EXPECT_NE(c.find(Key(P(0)) + ";"), std::string::npos) << c;
    QueueAll(mesh_, q);
    Drain(q);
    EXPECT_EQ(SplitEdges(mesh_), 0);
    (void)other;
}

TEST_F(TetRefine, SixSplitEdgesCutTheOctahedronAlongOneDiagonal) {
    Tet* t = Make(kUnit);
    SplitPairs({{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
    OEdgeSeq list;
    t->edges(list);
    Edge* first = list[0].edge;
    Edge* opposite = nullptr;
    for (const OEdge& o : list)
        if (!o.edge->Contains(*first->head()) && !o.edge->Contains(*first->tail())) opposite = o.edge;
    ASSERT_NE(opposite, nullptr);
    std::string d0 = Key(*first->Middle()->point()) + ";";
    std::string d1 = Key(*opposite->Middle()->point()) + ";";
    ElementQueue q(10);
    t->Reduce(q);
    std::vector<std::string> made = Taken(q);
    ASSERT_EQ(made.size(), 8u);
    for (size_t i = 4; i < 8; ++i) {
        EXPECT_NE(made[i].find(d0), std::string::npos);
        EXPECT_NE(made[i].find(d1), std::string::npos);
    }
}

// Five split edges leave no division that every face agrees with: cones
// from a new node at the centroid.
TEST_F(TetRefine, FiveSplitEdgesConeFromTheCentroid) {
    Tet* t = Make(kUnit);
    SplitPairs({{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}});
    int points = host_.coordinates().Length();
    ElementQueue q(10);
    t->Reduce(q);
    EXPECT_EQ(host_.coordinates().Length(), points + 1);
    Coordinate* c = host_.coordinates()[points];
    EXPECT_EQ(Key(*c), Key(Location(0.25, 0.25, 0.25)));
    EXPECT_NE(c->NodeofRegion(mesh_), nullptr);
    q.Clear();
}

// A block of tetrahedra with split edges picked at random: after draining,
// every face is shared by at most two tetrahedra and the boundary is still
// the block's surface, so neighbours divided their common faces alike.
TEST(TetRefineBlock, RandomSplitsStayConforming) {
    EpsilonScope eps(1e-9);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TestHost host(3);
        Mesh& m = host.Bulk("Silicon");
        Cube(m, 0);
        Cube(m, 1);
        std::mt19937 rng(seed);
        std::vector<Edge*> edges;
        for (Edge* e : m.Edges()) edges.push_back(e);
        // From one edge in ten to nine in ten.
        unsigned density = 1 + seed % 9;
        std::vector<Location> at;
        for (Edge* e : edges)
            if (rng() % 10 < density) at.push_back(e->position());
        for (const Location& p : at) {
            Edge* e = nullptr;
            for (Edge* x : m.Edges())
                if (x->position().Distance(p) < 1e-12) e = x;
            ASSERT_NE(e, nullptr);
            e->Split(p, nullptr);
        }
        ElementQueue q(10);
        QueueAll(m, q);
        Drain(q);
        EXPECT_EQ(SplitEdges(m), 0) << seed;
        EXPECT_NEAR(CellMeasure(m), 2.0, 1e-12) << seed;
        EXPECT_NEAR(BoundaryMeasure(m), 10.0, 1e-12) << seed;
    }
}

}  // namespace
