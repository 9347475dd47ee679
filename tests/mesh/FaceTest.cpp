/*
 * Tests polygon faces: size, sense and centre, the order of their corners, matching across meshes,
 * and the operations that change a loop, namely removing a corner, gluing two faces and moving a
 * corner. Most tests build polygons from coordinate lists and then check the loop together with
 * the mesh's edge, face or node counts, since a change to a loop must also drop the edges it no
 * longer uses. Two tests check that refused input leaves the mesh's edges and faces as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

// A polygon of mesh m through the given (x, y) points, in order.
GenFace& Polygon(Mesh& m, std::vector<std::pair<double, double>> pts) {
    // A point named twice gives the same node, so polygons of one mesh share nodes and edges where
    // they touch. The new face enters itself in the mesh, which is why no pointer to it is kept
    // here.
    NodeSeq loop;
    for (auto& p : pts) loop.append(&NodeAt(m, p.first, p.second));
    return *new GenFace(m, loop);
}

std::vector<Node*> Corners(const Face& f) {
    NodeSeq s;
    f.nodes(s);
    return std::vector<Node*>(s.begin(), s.end());
}

TEST(Face, SquareSizeConvexityAndCentre) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    GenFace& ccw = Polygon(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_DOUBLE_EQ(ccw.Size(), 1.0);
    EXPECT_TRUE(ccw.IsConvex());
    EXPECT_EQ(ccw.NumNodes(), 4);
    Location c = ccw.position();
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    Mesh& o = h.Bulk("Oxide");
    // The second square lies in another mesh, so it has nodes and edges of its own. Run clockwise
    // it keeps its size, but IsConvex says no: the answer depends on the sense of the loop.
    GenFace& cw = Polygon(o, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_DOUBLE_EQ(cw.Size(), 1.0);
    EXPECT_FALSE(cw.IsConvex());
}

TEST(Face, TheFanStartsAtTheSecondNodeOfTheLoop) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    // The dart of area 6: its fan is right only from the reflex corner.
    EXPECT_DOUBLE_EQ(Polygon(a, {{0, 0}, {4, 2}, {0, 4}, {1, 2}}).Size(), 6.0);
    // The triangles are summed without sign. In the first loop the fan starts at (4,2) and gives 3
    // + 3 = 6. Here it starts at (0,0): the triangle to (4,2) and (0,4) has area 8, the one to
    // (0,4) and (1,2) has area 2, and they add up to 10.
    EXPECT_DOUBLE_EQ(Polygon(b, {{1, 2}, {0, 0}, {4, 2}, {0, 4}}).Size(), 10.0);
}

TEST(Face, CornersAreTheEndsOfTheLoopEdges) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 1, 1);
    Node& d = NodeAt(m, 0, 1);
    NodeSeq loop;
    for (Node* n : {&a, &b, &c, &d}) loop.append(n);
    GenFace* f = new GenFace(m, loop);
    // The loop was given from a, but the corners are listed from the end of the first edge, so b
    // comes first and a last.
    EXPECT_EQ(Corners(*f), (std::vector<Node*>{&b, &c, &d, &a}));
    EXPECT_TRUE(f->Contains(*a.EdgeMatch(b)));
    EXPECT_EQ(a.EdgeMatch(b)->faceList()[0], f);
}

TEST(Face, FacesOfDifferentMeshesOnTheSamePointsMatch) {
    TestHost h(2);
    Mesh& a = h.Bulk("Silicon");
    Mesh& b = h.Bulk("Oxide");
    Mesh& c = h.Bulk("Poly");
    GenFace& f = Polygon(a, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    GenFace& g = Polygon(b, {{1, 1}, {1, 0}, {0, 0}, {0, 1}});  // other start, other sense
    GenFace& five = Polygon(c, {{0, 0}, {1, 0}, {1, 1}, {0.5, 1.5}, {0, 1}});
    EXPECT_TRUE(f.Match(g));
    EXPECT_TRUE(g.Match(f));
    // The five-node polygon has all four points of f and one more; sharing the points of the
    // smaller face is not enough for a match.
    EXPECT_FALSE(f.Match(five));
    ElementSeq match;
    f.ElementMatch(match);
    // The list holds the face itself first, then its match in the other mesh.
    ASSERT_EQ(match.count(), 2);
    EXPECT_EQ(match[0], &f);
    EXPECT_EQ(match[1], &g);
}

TEST(Face, ShortenRemovesCornersOrThePolygon) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    GenFace& square = Polygon(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    Node& gone = NodeAt(m, 1, 0);
    EXPECT_EQ(square.Shorten(gone), &square);
    EXPECT_EQ(square.LoopCount(), 3);
    EXPECT_FALSE(square.Contains(gone));
    EXPECT_DOUBLE_EQ(square.Size(), 0.5);
    // The two edges at the removed corner give way to the diagonal from (0,0) to (1,1).
    EXPECT_EQ(m.Edges().count(), 3);
    // Two corners are no polygon, so the face is deleted and null returned; square must not be
    // used after this.
    EXPECT_EQ(square.Shorten(NodeAt(m, 1, 1)), nullptr);
    EXPECT_EQ(m.Faces().count(), 0);
    EXPECT_EQ(m.Edges().count(), 0);
    EXPECT_EQ(h.held(), 0);
}

// A corner whose removal leaves the other corners on one line is refused
// before anything changes.
TEST(Face, ShortenToAFlatPolygonThrowsAndKeepsIt) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    GenFace& f = Polygon(m, {{0, 0}, {1, 0}, {2, 0}, {1, 1}});
    // Cleared here so that the check below shows the refused call did not mark the geometry as
    // changed.
    m.geomDirty = 0;
    try {
        f.Shorten(NodeAt(m, 1, 1));
        ADD_FAILURE() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Flat Triangle: removing the corner at ( 1, 1, 0 ) leaves a polygon of no area");
    }
    EXPECT_EQ(f.LoopCount(), 4);
    EXPECT_DOUBLE_EQ(f.Size(), 1.0);
    EXPECT_EQ(m.Edges().count(), 4);
    EXPECT_EQ(m.geomDirty, 0);
    EXPECT_EQ(f.Shorten(NodeAt(m, 2, 0)), &f);  // a triangle of area 0.5 is fine
    EXPECT_DOUBLE_EQ(f.Size(), 0.5);
}

TEST(Face, GluingTwoSquaresGivesSixEdgesFromTheEdgeAfterTheSharedOne) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    GenFace& left = Polygon(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    GenFace& right = Polygon(m, {{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    Edge* shared = NodeAt(m, 1, 0).EdgeMatch(NodeAt(m, 1, 1));
    EXPECT_TRUE(left.CanGlue(right));
    left.Glue(right);
    // Glue takes over the other face's edges but leaves that face in the mesh; the caller has to
    // delete it.
    m.FaceDelete(right);
    EXPECT_EQ(left.LoopCount(), 6);
    EXPECT_EQ(left.LoopData()[0].Start(), &NodeAt(m, 1, 1));
    EXPECT_EQ(left.LoopData()[0].End(), &NodeAt(m, 0, 1));
    EXPECT_DOUBLE_EQ(left.Size(), 2.0);
    // The squares had seven edges between them, and the shared one is gone.
    EXPECT_EQ(m.Edges().count(), 6);
    EXPECT_FALSE(m.Edges().Contains(shared));
    // Each edge ends where the next one starts, with the last leading back to the first.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(left.LoopData()[i].End(), left.LoopData()[(i + 1) % 6].Start());
}

TEST(Face, ReplaceMovesACornerAndKeepsTheLoop) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    GenFace& f = Polygon(m, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    Node& old = NodeAt(m, 1, 1);
    Node& n = NodeAt(m, 2, 2);
    f.Replace(old, n);
    EXPECT_EQ(Corners(f), (std::vector<Node*>{&NodeAt(m, 1, 0), &n, &NodeAt(m, 0, 1), &NodeAt(m, 0, 0)}));
    // The new corner existed before the call, so there were five nodes until the old one went.
    EXPECT_EQ(m.Nodes().count(), 4);  // the old corner went with its edges
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.LoopData()[i].End(), f.LoopData()[(i + 1) % 4].Start());
}

TEST(Face, FlatOrDegenerateLoopsAreRefusedBeforeAnyChange) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    struct Case {
        std::vector<std::pair<double, double>> pts;
        const char* message;
    } cases[] = {
        {{{0, 0}, {1, 0}, {2, 0}}, "creating zero area face"},
        {{{0, 0}, {1, 0}}, "creating zero area face"},
        {{{0, 0}, {1, 0}, {1, 0}, {0, 1}}, "Creating Edge with same end"},
    };
    out::Capture quiet;
    for (const Case& c : cases) {
        try {
            Polygon(m, c.pts);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The nodes are not counted, because they are made before the face is tried. The cases
        // share one mesh, so an edge left by one would also upset the next.
        EXPECT_EQ(m.Edges().count(), 0);
        EXPECT_EQ(m.Faces().count(), 0);
    }
}

TEST(Face, CircumcentreOfThreePoints) {
    // In a right triangle the centre is the middle of the longest side, here from (2,0) to (0,2).
    Location c = CCenter(Location(0, 0, 0), Location(2, 0, 0), Location(0, 2, 0));
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.y, 1.0);
    Location out;
    EXPECT_FALSE(CCenter(Location(0, 0, 0), Location(1, 1, 0), Location(2, 2, 0), out));
    // For points on one line this form returns the origin, which is also a possible true centre; a
    // caller that must tell them apart needs the form returning bool.
    Location z = CCenter(Location(0, 0, 0), Location(1, 1, 0), Location(2, 2, 0));
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
    EXPECT_EQ(z.z, 0.0);
}

}  // namespace
