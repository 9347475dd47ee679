/*
 * Checks at compile time which ways of writing a point's position are accepted, and at run time
 * what a move does to the meshes that have nodes on the point. The compile-time half instantiates
 * one expression per kind of write and turns its validity into a bool for static_assert. The
 * run-time half tells two signals apart: geomDirty, which set raises and setnodirty leaves alone,
 * and the layout stamp, which both raise. The last tests follow the links between a point and its
 * nodes, from lookup by mesh or material to removal of the point.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "MeshTestSupport.h"

namespace {

using namespace meshtest;

// A point moves only through set and setnodirty, which raise the layout
// stamp every kept batch and geometry trusts: each way of writing its
// position in place must not compile. Location, which any code may write,
// shows that each form is detected where it is allowed.
template <template <class> class Op, class T, class = void>
struct Compiles : std::false_type {};
// Chosen only when Op<T> is well formed; otherwise substitution fails silently and the primary
// template answers false. A mistake inside an Op would also answer false, so a refusal means more
// when the same Op is seen to succeed for Location.
template <template <class> class Op, class T>
struct Compiles<Op, T, std::void_t<Op<T>>> : std::true_type {};

template <class T> using AssignField = decltype(std::declval<T&>().x = 1.0);
template <class T> using AssignRead = decltype(std::declval<T&>().x() = 1.0);
template <class T> using AssignThroughLoc = decltype(std::declval<T&>().loc().x = 1.0);
template <class T> using AddInPlace = decltype(std::declval<T&>() += Location(1, 0, 0));
template <class T> using ScaleInPlace = decltype(std::declval<T&>() *= 2.0);
template <class T> using AssignWhole = decltype(std::declval<T&>() = Location(1, 0, 0));

static_assert(Compiles<AssignField, Location>::value && Compiles<AddInPlace, Location>::value &&
                  Compiles<ScaleInPlace, Location>::value && Compiles<AssignWhole, Location>::value,
              "the detector sees the writes a Location allows");
static_assert(!Compiles<AssignField, Coordinate>::value, "a point's field is not writable");
static_assert(!Compiles<AssignRead, Coordinate>::value, "a point's read accessor is not writable");
static_assert(!Compiles<AssignThroughLoc, Coordinate>::value, "a point's position reads as a const Location");
static_assert(!Compiles<AddInPlace, Coordinate>::value && !Compiles<ScaleInPlace, Coordinate>::value,
              "a point does not move in place");
static_assert(!Compiles<AssignWhole, Coordinate>::value, "a point is not assigned a position");
static_assert(!std::is_convertible_v<Coordinate&, Location&>, "a point does not bind to a writable Location");
static_assert(std::is_convertible_v<Coordinate&, const Location&>, "a point reads as a const Location");

TEST(Coordinate, SetSendsTheGeometryNoticeOnlyWhenThePointMoves) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Coordinate& c = h.Point(1.0, 2.0);
    new Node(m, c);
    m.geomDirty = 0;
    c.set(Location(1.0, 2.0, 0.0));
    EXPECT_EQ(m.geomDirty, 0);
    // The comparison is exact and includes z even in a two-dimensional host: a change of 1e-20
    // already counts as a move.
    c.set(Location(1.0, 2.0, 1e-20));
    EXPECT_EQ(m.geomDirty, 1);
    m.geomDirty = 0;
    c.setnodirty(Location(5.0, 5.0, 5.0));
    EXPECT_EQ(m.geomDirty, 0);
    EXPECT_EQ(c.x(), 5.0);
}

TEST(Coordinate, EveryMoveRaisesTheLayoutStampOfEachMeshOnThePoint) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Mesh& away = h.Bulk("Poly");
    Coordinate& c = h.Point(1.0, 2.0);
    new Node(a, c);
    new Node(b, c);
    new Node(away, h.Point(3.0, 3.0));
    struct Move {
        const char* name;
        void (*apply)(Coordinate&, const Location&);
        Location to;
        bool moves;
    };
    // The rows build on each other: the point goes from (1, 2) to (1.5, 2), stays there in the
    // second row because the target is equal, then goes to (1, 2.5). Putting the second row first
    // would make it a real move and its flag wrong.
    const Move moves[] = {
        {"set", [](Coordinate& p, const Location& q) { p.set(q); }, {1.5, 2.0, 0.0}, true},
        {"set in place", [](Coordinate& p, const Location& q) { p.set(q); }, {1.5, 2.0, 0.0}, false},
        {"setnodirty", [](Coordinate& p, const Location& q) { p.setnodirty(q); }, {1.0, 2.5, 0.0}, true},
    };
    for (const Move& mv : moves) {
        SCOPED_TRACE(mv.name);
        // Read anew for each row, since earlier rows have already changed the values. The checks
        // ask only whether a stamp differs, not by how much.
        const unsigned long sa = a.layoutStamp(), sb = b.layoutStamp(), sAway = away.layoutStamp();
        const unsigned ea = a.geomEpoch();
        mv.apply(c, mv.to);
        EXPECT_EQ(c.loc().x, mv.to.x);
        EXPECT_EQ(c.loc().y, mv.to.y);
        EXPECT_EQ(a.layoutStamp() != sa, mv.moves);
        EXPECT_EQ(b.layoutStamp() != sb, mv.moves);
        EXPECT_EQ(a.geomEpoch() != ea, mv.moves);
        EXPECT_EQ(away.layoutStamp(), sAway);
    }
}

TEST(Coordinate, EachMeshFindsItsOwnNodeOnAPoint) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Mesh& c = h.Bulk("Poly");
    Coordinate& p = h.Point(0.0, 0.0);
    Node* na = new Node(a, p);
    EXPECT_EQ(p.NodeofRegion(b), nullptr);
    Node* nb = new Node(b, p);
    EXPECT_EQ(p.NodeofRegion(a), na);
    EXPECT_EQ(p.NodeofRegion(b), nb);
    Node* nc = new Node(c, p);
    EXPECT_EQ(p.nodes().count(), 3);
    EXPECT_EQ(p.nodes()[2], nc);

    // The iterator starts before its first match, so ++ has to come before current(); its result
    // tells whether a match was found.
    NodeIter ofOxide = p.NodeofMaterial(h.Region("Oxide"));
    ASSERT_TRUE(++ofOxide);
    EXPECT_EQ(ofOxide.current(), nb);
    EXPECT_FALSE(++ofOxide);
}

TEST(Coordinate, LastNodeTakesItsPointAlongButAddNodeLeavesTheOldPoint) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Mesh& o = h.Bulk("Oxide");
    Coordinate& p = h.Point(0.0, 0.0);
    Node* a = new Node(m, p);
    Node* b = new Node(o, p);
    EXPECT_EQ(h.coordinates().Length(), 1);
    m.NodeDelete(*a);
    EXPECT_EQ(h.coordinates().Length(), 1);
    o.NodeDelete(*b);
    EXPECT_EQ(h.coordinates().Length(), 0);

    Coordinate& q = h.Point(1.0, 0.0);
    Coordinate& r = h.Point(2.0, 0.0);
    Node* n = new Node(m, q);
    m.geomDirty = 0;
    r.AddNode(*n);
    EXPECT_EQ(n->point(), &r);
    EXPECT_EQ(q.nodes().count(), 0);
    EXPECT_EQ(m.geomDirty, 1);
    // Both q and r still count: moving the last node away leaves q in the host's list, where
    // deleting it would have removed the point.
    EXPECT_EQ(h.coordinates().Length(), 2);
}

}  // namespace
