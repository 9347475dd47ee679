#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/DiagnosticPlot.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

int ShellCount(Mesh& m) {
    int n = 0;
    for (int i = 0; i < m.Shell().count(); ++i) n += m.Shell()[i] != nullptr;
    return n;
}

TEST(Mesh, AOneDimensionalChainGetsOneShellEdgeJoiningItsEnds) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    for (int i = 0; i < 3; ++i) new Edge(m, NodeAt(m, i, 0), NodeAt(m, i + 1, 0));
    m.BuildBoundary();
    ASSERT_EQ(ShellCount(m), 1);
    Edge* shell = static_cast<Edge*>(m.Boundary());
    EXPECT_EQ(shell->Marks() & 0x11u, 0x11u);
    EXPECT_EQ(shell->head(), &NodeAt(m, 0, 0));
    EXPECT_EQ(shell->tail(), &NodeAt(m, 3, 0));
    EXPECT_TRUE(NodeAt(m, 0, 0).HasMark(Element::kOnBoundary));
    EXPECT_FALSE(NodeAt(m, 1, 0).HasMark(Element::kOnBoundary));
    EXPECT_EQ(m.Edges().count(), 3);  // the shell is not in the edge list
    EXPECT_EQ(m.LocInMesh(Location(1.5, 0, 0)), 1);
    EXPECT_EQ(m.LocInMesh(Location(3.5, 0, 0)), 0);
    LocationSeq cross;
    EXPECT_EQ(m.BorderCrossings(Location(1, 0, 0), Location(1, 0, 0), cross), 2);
    m.RemoveBoundary();
    EXPECT_EQ(ShellCount(m), 0);
    EXPECT_FALSE(NodeAt(m, 0, 0).HasMark(Element::kOnBoundary));
    EXPECT_EQ(NodeAt(m, 0, 0).edgeList().count(), 1);
}

TEST(Mesh, BranchingOneDimensionalRegionIsRefused) {
    TestHost h(1);
    Mesh& m = h.Bulk("Silicon");
    new Edge(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0));
    new Edge(m, NodeAt(m, 1, 0), NodeAt(m, 2, 0));
    new Edge(m, NodeAt(m, 1, 0), NodeAt(m, 1, 1));
    try {
        m.BuildBoundary();
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Malformed 1D region!");
    }
    EXPECT_EQ(ShellCount(m), 0);
}

TEST(Mesh, ARegionWithAHoleGetsTwoShellFaces) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    // A 3 by 3 block of squares without its middle one.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != 1 || j != 1) Rect(m, i, i + 1, 1, j, j + 1, 1);
    m.BuildBoundary();
    ASSERT_EQ(ShellCount(m), 2);
    GenFace* first = static_cast<GenFace*>(m.Shell()[0]);
    GenFace* second = static_cast<GenFace*>(m.Shell()[1]);
    EXPECT_EQ(first->LoopCount(), 12);  // outer loop: its edge comes first
    EXPECT_EQ(second->LoopCount(), 4);
    for (Edge* e : m.Edges())
        EXPECT_EQ(e->HasMark(Element::kOnBoundary), e->faceList().count() == 2 &&
                                                        (e->faceList()[0]->HasMark(Element::kShell) ||
                                                         e->faceList()[1]->HasMark(Element::kShell)));
    // Only the first loop counts: the hole is inside.
    EXPECT_EQ(m.LocInMesh(Location(0.5, 0.5, 0)), 1);
    EXPECT_EQ(m.LocInMesh(Location(1.5, 1.5, 0)), 1);
    EXPECT_EQ(m.LocInMesh(Location(3.5, 1.5, 0)), 0);
    EXPECT_EQ(m.LocInMesh(Location(3.0, 1.5, 0)), 1);  // on the border
    // BuildBoundary again finds nothing new.
    m.BuildBoundary();
    EXPECT_EQ(ShellCount(m), 2);
}

TEST(Mesh, BorderCrossingsAlongALine) {
    EpsilonScope eps(1e-9);
    Layers2D s;
    Mesh& si = *s.silicon;
    si.BuildBoundary();
    struct Case {
        Location p, d;
        std::vector<Location> points;
    } cases[] = {
        // Both sides of p, sorted along d.
        {Location(2, 0.5, 0), Location(1, 0, 0), {Location(1, 0.5, 0), Location(3, 0.5, 0)}},
        {Location(2, 0.5, 0), Location(-1, 0, 0), {Location(3, 0.5, 0), Location(1, 0.5, 0)}},
        // Through two border vertices: each once.
        {Location(2, 1, 0), Location(1, 0, 0), {Location(1, 1, 0), Location(3, 1, 0)}},
        {Location(1, 0, 0), Location(1, 1, 0), {Location(1, 0, 0), Location(3, 2, 0)}},
        {Location(0, 5, 0), Location(1, 0, 0), {}},
    };
    for (const Case& c : cases) {
        LocationSeq out;
        int n = si.BorderCrossings(c.p, c.d, out);
        ASSERT_EQ(n, static_cast<int>(c.points.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i].x, c.points[static_cast<size_t>(i)].x, 1e-12);
            EXPECT_NEAR(out[i].y, c.points[static_cast<size_t>(i)].y, 1e-12);
        }
    }
}

// Installs a diagnostic-plot hook that records what it is asked, and takes
// it away again.
struct RecordedPlots {
    RecordedPlots() {
        DiagnosticPlot() = [this](GridPicture p, const std::string& reason) {
            pictures.push_back(p);
            reasons.push_back(reason);
        };
    }
    ~RecordedPlots() { DiagnosticPlot() = nullptr; }
    std::vector<GridPicture> pictures;
    std::vector<std::string> reasons;
};

TEST(Mesh, TwoNodeBoundaryLoopIsShownAndStillGetsItsShellFace) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    // A square with an inner slit from a to b: the slit's two sides are two
    // edges between the same nodes, a boundary loop of two nodes.
    Node& a = NodeAt(m, 1, 1);
    Node& b = NodeAt(m, 2, 1);
    Node& p0 = NodeAt(m, 0, 0);
    Node& p1 = NodeAt(m, 3, 0);
    Node& p2 = NodeAt(m, 3, 2);
    Node& p3 = NodeAt(m, 0, 2);
    new Tri(m, a, b, p2);
    new Tri(m, a, p2, p3);
    new Tri(m, a, p3, p0);
    new Tri(m, a, p0, p1);
    new Tri(m, b, p1, p2);
    new Edge(m, a, b);  // the slit's other side
    NodeSeq lower;
    lower.append(&a);
    lower.append(&p1);
    lower.append(&b);
    new GenFace(m, lower);
    RecordedPlots plots;
    out::Capture cap;
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build == 0 ? "BuildBoundary" : "ReBuildBoundary");
        if (build == 0)
            m.BuildBoundary();
        else
            m.ReBuildBoundary();
        ASSERT_EQ(ShellCount(m), 2);
        Face* slit = static_cast<Face*>(m.Shell()[0]);
        Face* outer = static_cast<Face*>(m.Shell()[1]);
        if (slit->LoopCount() != 2) std::swap(slit, outer);
        EXPECT_EQ(outer->LoopCount(), 4);
        ASSERT_EQ(slit->LoopCount(), 2);
        EXPECT_EQ(slit->Marks() & 0x11u, 0x11u);
        // The face runs along both sides of the slit, one each way, so that
        // every border edge now has its face and the shell's.
        const OEdge* l = slit->LoopData();
        EXPECT_NE(l[0].edge, l[1].edge);
        EXPECT_EQ(l[0].End(), l[1].Start());
        EXPECT_EQ(l[1].End(), l[0].Start());
        for (Edge* e : m.Edges()) {
            if (!e->HasMark(Element::kOnBoundary)) continue;
            EXPECT_EQ(e->faceList().count(), 2);
            EXPECT_FALSE(e->isOnSkeletal());
        }
        EXPECT_TRUE(a.HasMark(Element::kOnBoundary));
        EXPECT_TRUE(b.HasMark(Element::kOnBoundary));
    }
    ASSERT_EQ(plots.pictures.size(), 2u);
    EXPECT_EQ(plots.pictures[0], GridPicture::kFilled);
    EXPECT_EQ(plots.reasons[0], "boundary loop of two nodes in region Silicon");
    EXPECT_EQ(cap.err, "");
    m.RemoveBoundary();
    for (Edge* e : m.Edges())
        for (Face* f : e->faceList()) EXPECT_FALSE(f->HasMark(Element::kShell));
}

// Whether every border edge of m holds its cell and one shell face, and
// every other edge two cells, so that nothing is left to walk.
void ExpectEveryBorderEdgeInOneLoop(Mesh& m) {
    for (Edge* e : m.Edges()) {
        int shells = 0;
        for (Face* f : e->faceList()) shells += f->HasMark(Element::kShell);
        EXPECT_EQ(e->faceList().count(), 2);
        EXPECT_EQ(e->HasMark(Element::kOnBoundary), shells == 1);
        EXPECT_FALSE(e->isOnSkeletal());
    }
}

// Cells of a region that meet at a node only: its border touches itself
// there and is walked round the cells each part of it bounds, in loops
// that touch at the node, whatever cell is made first.
TEST(Mesh, ABorderTouchingItselfAtANodeIsWalkedRoundEachFanOfCells) {
    EpsilonScope eps(1e-9);
    using Squares = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        Squares squares;             // unit squares by their low corner
        std::vector<int> loopSizes;  // edges per shell loop, sorted
    } cases[] = {
        // Two squares meeting in one corner: a loop round each.
        {"two squares at a corner", {{0, 0}, {1, 1}}, {4, 4}},
        {"two squares at a corner, the upper first", {{1, 1}, {0, 0}}, {4, 4}},
        // A ring of squares round a hole, open at one corner square: the
        // ends meet at the hole's corner, and one loop runs round the
        // outside and the hole, passing that node twice.
        {"a ring touching itself", {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, {16}},
        {"a ring touching itself, begun at the node", {{0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}}, {16}},
        {"a ring touching itself, begun in the middle", {{2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h(2);
        Mesh& m = h.Bulk("Silicon");
        for (const auto& [x, y] : c.squares) Rect(m, x, x + 1, 1, y, y + 1, 1);
        ASSERT_NO_THROW(m.BuildBoundary());
        std::vector<int> sizes;
        for (int i = 0; i < m.Shell().count(); ++i)
            if (m.Shell()[i] != nullptr) sizes.push_back(static_cast<Face*>(m.Shell()[i])->LoopCount());
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.loopSizes);
        ExpectEveryBorderEdgeInOneLoop(m);
        // Each loop is closed: every edge ends where the next begins.
        for (int i = 0; i < m.Shell().count(); ++i) {
            const Face* f = static_cast<const Face*>(m.Shell()[i]);
            if (f == nullptr) continue;
            const OEdge* l = f->LoopData();
            for (int k = 0; k < f->LoopCount(); ++k) EXPECT_EQ(l[k].End(), l[(k + 1) % f->LoopCount()].Start());
        }
        EXPECT_TRUE(NodeAt(m, 1, 1).HasMark(Element::kOnBoundary));
        // Built again, the same.
        m.ReBuildBoundary();
        EXPECT_EQ(ShellCount(m), static_cast<int>(c.loopSizes.size()));
        ExpectEveryBorderEdgeInOneLoop(m);
    }
}

TEST(Mesh, ABorderThatCannotBeWalkedIsRefusedAndLeavesNoShell) {
    TestHost h(2);
    Mesh& m = h.Bulk("Silicon");
    // A square walked first, then an edge of no cell.
    Rect(m, 0, 1, 1, 0, 1, 1);
    new Edge(m, NodeAt(m, 2, 2), NodeAt(m, 3, 3));
    try {
        m.BuildBoundary();
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "disconnected 2D region found");
    }
    EXPECT_EQ(ShellCount(m), 0);
    for (Edge* e : m.Edges()) EXPECT_FALSE(e->HasMark(Element::kOnBoundary));
}

TEST(Mesh, ThreeDimensionalShellPerSeparateBlock) {
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Cube(m, 0);
    Cube(m, 5);
    EXPECT_EQ(m.Volumes().count(), 12);
    EXPECT_EQ(m.Faces().count(), 36);
    EXPECT_EQ(m.Edges().count(), 38);
    std::vector<char> mark;
    FaceSeq surface;
    m.Build3D(mark, surface);
    EXPECT_EQ(surface.count(), 12);
    // Seeded by the last face with one volume: the second cube's surface.
    EXPECT_GE(surface[0]->position().x, 5.0);

    m.BuildBoundary();
    ASSERT_EQ(ShellCount(m), 2);
    GenVol* shell = static_cast<GenVol*>(m.Shell()[0]);
    EXPECT_EQ(shell->FaceCount(), 12);
    EXPECT_GE(shell->position().x, 5.0);
    int marked = 0;
    for (Face* f : m.Faces()) marked += f->HasMark(Element::kOnBoundary);
    EXPECT_EQ(marked, 24);
    for (Face* f : m.Faces()) EXPECT_EQ(f->VolLength(), 2);
    m.RemoveBoundary();
    EXPECT_EQ(m.Faces().count(), 36);
}

TEST(Mesh, MarkFacesWalksOneConnectedSurface) {
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Cube(m, 0);
    Face* seed = nullptr;
    for (Face* f : m.Faces())
        if (f->VolLength() == 1) seed = f;
    std::vector<char> mark(static_cast<size_t>(m.Faces().count()), 0);
    m.MarkFaces(mark, *seed);
    int n = 0;
    for (Face* f : m.Faces()) {
        bool on = mark[static_cast<size_t>(f->ListIndex())] != 0;
        EXPECT_EQ(on, f->VolLength() == 1);
        n += on;
        EXPECT_FALSE(f->HasMark(Element::kQueued));
    }
    EXPECT_EQ(n, 12);
}

TEST(Mesh, ChangingTheMaterialMovesTheMeshBetweenSets) {
    Layers2D s;
    s.host.MakeInterfaces();
    Mesh& ox = *s.oxide;
    ox.ChangeMater(s.host.Region("invisible"));
    EXPECT_EQ(ox.kind(), Mesh::kInvisible);
    EXPECT_FALSE(s.host.bulkMeshes().Contains(&ox));
    EXPECT_TRUE(s.host.invisibleMeshes().Contains(&ox));
    // The interfaces on it follow the new material.
    EXPECT_NE(FindInterface(s.host, "Silicon_invisible"), nullptr);
    EXPECT_NE(FindInterface(s.host, "Gas_invisible"), nullptr);
    EXPECT_EQ(FindInterface(s.host, "Oxide_Silicon"), nullptr);
    EXPECT_TRUE(ox.isExposed());

    ox.ChangeMater(s.host.Region("Nitride"));
    EXPECT_EQ(ox.kind(), Mesh::kBulk);
    EXPECT_TRUE(s.host.bulkMeshes().Contains(&ox));
    EXPECT_FALSE(s.host.invisibleMeshes().Contains(&ox));
    InterfaceMesh* im = FindInterface(s.host, "Nitride_Silicon");
    ASSERT_NE(im, nullptr);
    im->ChangeMater(s.host.Region("invisible"));
    EXPECT_EQ(im->kind(), Mesh::kInterface);
}

TEST(Mesh, DeletingAMeshClearsTheInterfaceSides) {
    Layers2D s;
    s.host.MakeInterfaces();
    InterfaceMesh* os = FindInterface(s.host, "Oxide_Silicon");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->side1(), s.oxide);
    EXPECT_EQ(os->side2(), s.silicon);
    s.host.MeshDelete(*s.oxide);
    EXPECT_EQ(os->side1(), nullptr);
    EXPECT_EQ(os->side2(), s.silicon);
    InterfaceMesh* go = FindInterface(s.host, "Gas_Oxide");
    EXPECT_EQ(go->side1(), s.gas);
    EXPECT_EQ(go->side2(), nullptr);
}

TEST(Mesh, CountsBoxAndNodalIndices) {
    Layers2D s;
    Mesh& si = *s.silicon;
    EXPECT_EQ(si.DataSize(), 16);  // 9 nodes, 16 edges, 8 faces
    Location lo, hi;
    si.BoundingBox(lo, hi);
    EXPECT_EQ(lo.x, 1.0);
    EXPECT_EQ(hi.x, 3.0);
    EXPECT_EQ(hi.y, 2.0);
    s.host.BoundingBox(lo, hi);
    EXPECT_EQ(lo.x, 0.0);  // bulk meshes only: not the gas
    si.SetNodalIndices();
    for (int i = 0; i < si.Nodes().count(); ++i) EXPECT_EQ(si.Nodes()[i]->nodalIndex(), i);
}

TEST(Mesh, ContactAndExposure) {
    Layers2D s;
    MeshIterSeq before = s.silicon->Touch();
    std::vector<Mesh*> touched;
    while (++before) touched.push_back(before.current());
    EXPECT_EQ(touched, std::vector<Mesh*>{s.oxide});
    EXPECT_FALSE(s.silicon->isExposed());
    EXPECT_TRUE(s.oxide->isExposed());
    EXPECT_TRUE(s.gas->isExposed());

    s.host.MakeInterfaces();
    MeshIterSeq after = s.silicon->Touch();
    touched.clear();
    while (++after) touched.push_back(after.current());
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[0], s.oxide);
    EXPECT_EQ(touched[1]->kind(), Mesh::kInterface);
    EXPECT_FALSE(FindInterface(s.host, "Oxide_Silicon")->isExposed());
}

}  // namespace
