/*
 * Builds small one-, two- and three-dimensional hosts, runs MakeInterfaces on them and checks
 * which interface meshes result, how many elements they hold and which region meshes are their
 * sides. Interfaces() flattens the host's mesh list into Summary values that can be compared with
 * an expected list. Several tests run MakeInterfaces twice, since a repeated call must neither add
 * nor duplicate anything. The two tests that expect an error check its text and that the call
 * leaves no new interface mesh behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace meshtest;

// The sides are compared by address, so an interface with the right name and element count still
// differs if its sides are swapped or null.
struct Summary {
    std::string name;
    int elements;
    Mesh* side1;
    Mesh* side2;
    bool operator==(const Summary& o) const {
        return name == o.name && elements == o.elements && side1 == o.side1 && side2 == o.side2;
    }
};

// Used by gtest to print a mismatch. It omits the sides, so two summaries that differ only there
// print alike.
std::ostream& operator<<(std::ostream& os, const Summary& s) { return os << s.name << ":" << s.elements; }

// Keeps the order of the host's mesh list, so an expected list has to name the interfaces in that
// order.
std::vector<Summary> Interfaces(MeshHost& h) {
    std::vector<Summary> out;
    for (Mesh* m : h.meshes())
        if (m->kind() == Mesh::kInterface) {
            // The kind test above is what makes this downcast valid.
            InterfaceMesh* im = static_cast<InterfaceMesh*>(m);
            out.push_back({m->region()->pdbName(), m->ElementCount(), im->side1(), im->side2()});
        }
    return out;
}

TEST(Interfaces, TwoDimensionalLayersGetOneInterfacePerTouchingPair) {
    Layers2D s;
    s.host.MakeInterfaces();
    std::vector<Summary> expected = {{"Gas_Oxide", 2, s.gas, s.oxide}, {"Oxide_Silicon", 2, s.oxide, s.silicon}};
    EXPECT_EQ(Interfaces(s.host), expected);
    InterfaceMesh* os = FindInterface(s.host, "Oxide_Silicon");
    EXPECT_EQ(os->Nodes().count(), 3);
    for (Edge* e : os->Edges()) EXPECT_EQ(e->position().x, 1.0);

    s.host.MakeInterfaces();  // every border entity now finds its copy
    EXPECT_EQ(Interfaces(s.host), expected);

    s.host.DeleteInterfaces(*s.silicon);  // not an interface: nothing
    EXPECT_EQ(Interfaces(s.host).size(), 2u);
    s.host.DeleteInterfaces("Gas_Oxide");
    EXPECT_EQ(Interfaces(s.host).size(), 1u);
    s.host.DeleteInterfaces();
    EXPECT_TRUE(Interfaces(s.host).empty());
    // Building again after a full deletion must give both interfaces back, which shows that
    // nothing left over from the deleted ones gets in the way.
    s.host.MakeInterfaces();
    EXPECT_EQ(Interfaces(s.host).size(), 2u);
    EXPECT_EQ(FindInterface(s.host, "Oxide_Silicon")->Edges().count(), 2);
}

TEST(Interfaces, ASingleRegionWithItsGasGetsOneInterface) {
    TestHost h(2);
    Mesh& gas = h.Gas("Gas");
    Mesh& si = h.Bulk("Silicon");
    // The regions meet along x = 0, where y runs from 0 to 3 in three steps, hence three interface
    // edges. The different number of cells across x (one in the gas, two in the silicon) plays no
    // part.
    Rect(gas, -1, 0, 1, 0, 3, 3);
    Rect(si, 0, 2, 2, 0, 3, 3);
    h.MakeInterfaces();
    std::vector<Summary> expected = {{"Gas_Silicon", 3, &gas, &si}};
    EXPECT_EQ(Interfaces(h), expected);
}

TEST(Interfaces, OneDimensionalRegionsMeetInPoints) {
    TestHost h(1);
    Mesh& a = h.Bulk("Oxide");
    Mesh& b = h.Bulk("Silicon");
    // The oxide covers 0 to 2 and the silicon 2 to 5, so they share the single point x = 2 and the
    // interface has dimension 0.
    for (int i = 0; i < 2; ++i) new Edge(a, NodeAt(a, i, 0), NodeAt(a, i + 1, 0));
    for (int i = 2; i < 5; ++i) new Edge(b, NodeAt(b, i, 0), NodeAt(b, i + 1, 0));
    h.MakeInterfaces();
    h.MakeInterfaces();
    std::vector<Summary> expected = {{"Oxide_Silicon", 1, &a, &b}};
    EXPECT_EQ(Interfaces(h), expected);
    EXPECT_EQ(FindInterface(h, "Oxide_Silicon")->dim(), 0);
}

// Two regions in a checkerboard of four squares: each touches itself at
// the middle node, and their interface is four edges meeting there. Each
// chain of it runs from its free end to that node, and the shell joins
// the two.
TEST(Interfaces, AnInterfaceWhoseEdgesMeetFourAtANodeEndsItsChainsThere) {
    EpsilonScope eps(1e-9);
    TestHost h(2);
    Mesh& gas = h.Gas("Gas");
    Mesh& si = h.Bulk("Silicon");
    Rect(si, 0, 1, 1, 0, 1, 1);
    Rect(si, 1, 2, 1, 1, 2, 1);
    Rect(gas, 1, 2, 1, 0, 1, 1);
    Rect(gas, 0, 1, 1, 1, 2, 1);
    ASSERT_NO_THROW(h.MakeInterfaces());
    InterfaceMesh* im = FindInterface(h, "Gas_Silicon");
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->Edges().count(), 4);
    ASSERT_NO_THROW(im->BuildBoundary());
    // Has to be the interface's own node, not a region's node at the same place, because the edge
    // ends are compared with it by address below.
    Node& middle = NodeAt(*im, 1, 1);
    std::vector<std::pair<double, double>> ends;
    for (int i = 0; i < im->Shell().count(); ++i) {
        const Edge* e = static_cast<const Edge*>(im->Shell()[i]);
        if (e == nullptr) continue;
        // Picks the end away from the middle node: the edge from (0,1) to (1,1) yields (0,1). An
        // edge that does not touch the middle yields null and fails the assertion.
        const Node* free = e->head() == &middle ? e->tail() : e->tail() == &middle ? e->head() : nullptr;
        ASSERT_NE(free, nullptr);
        ends.emplace_back(free->position().x, free->position().y);
    }
    // Sorting makes the check independent of the order in which the shell lists its edges.
    std::sort(ends.begin(), ends.end());
    const std::vector<std::pair<double, double>> expected = {{0, 1}, {1, 0}, {1, 2}, {2, 1}};
    EXPECT_EQ(ends, expected);
    EXPECT_TRUE(middle.HasMark(Element::kOnBoundary));
}

TEST(Interfaces, TwoCubesShareTheTwoTrianglesOfTheirCommonSquare) {
    TestHost h(3);
    Mesh& a = h.Bulk("Oxide");
    Mesh& b = h.Bulk("Silicon");
    Cube(a, 0);
    Cube(b, 1);
    h.MakeInterfaces();
    h.MakeInterfaces();
    std::vector<Summary> expected = {{"Oxide_Silicon", 2, &a, &b}};
    EXPECT_EQ(Interfaces(h), expected);
    InterfaceMesh* im = FindInterface(h, "Oxide_Silicon");
    for (Face* f : im->Faces()) {
        EXPECT_TRUE(f->IsTriangle());
        EXPECT_EQ(f->position().x, 1.0);
        ElementSeq match;
        f->ElementMatch(match);
        // One copy of the triangle in each of the three meshes: oxide, silicon and interface. A
        // duplicate made by the second call would raise the count.
        EXPECT_EQ(match.count(), 3);
    }
    EXPECT_EQ(a.Shell().count(), 1);
    // Six sides of two triangles each; making the interface must not alter the oxide's own
    // boundary.
    EXPECT_EQ(static_cast<GenVol*>(a.Boundary())->FaceCount(), 12);
}

TEST(Interfaces, AStrayInterfaceElementIsRefusedAndTheCallUndone) {
    EpsilonScope eps(1e-9);
    Layers2D s;
    // An interface mesh made by hand with an edge on the silicon's bottom,
    // where no other region lies.
    InterfaceMesh* stray =
        new InterfaceMesh(s.host, s.host.InterfaceRegion(s.host.Region("Oxide"), s.host.Region("Silicon")), nullptr,
                          nullptr);
    new Edge(*stray, NodeAt(*stray, 3, 0), NodeAt(*stray, 3, 1));
    // Counted after the stray mesh is added, so an undone call has to return to a total that
    // includes it.
    int meshes = s.host.meshes().count();
    out::Capture cap;
    try {
        s.host.MakeInterfaces();
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Interface Edge mismatch");
    }
    EXPECT_NE(cap.out.find("\nInterface problem at this element\n"), std::string::npos);
    EXPECT_EQ(s.host.meshes().count(), meshes);
    // The one interface left is the stray itself, still with its single edge.
    EXPECT_EQ(Interfaces(s.host).size(), 1u);
    EXPECT_EQ(stray->Edges().count(), 1);
    for (Mesh* m : {s.gas, s.oxide})
        for (Node* n : m->Nodes()) EXPECT_LE(n->point()->nodes().count(), 3);
}

TEST(Interfaces, ThreeRegionsOnOneEdgeAreBorderProblems) {
    TestHost h(2);
    Mesh& a = h.Bulk("Oxide");
    Mesh& b = h.Bulk("Silicon");
    Mesh& c = h.Bulk("Poly");
    // All three triangles have the edge from (0,0) to (1,0), while an interface can name only two
    // sides.
    new Tri(a, NodeAt(a, 0, 0), NodeAt(a, 1, 0), NodeAt(a, 0, 1));
    new Tri(b, NodeAt(b, 0, 0), NodeAt(b, 1, 0), NodeAt(b, 0, -1));
    new Tri(c, NodeAt(c, 0, 0), NodeAt(c, 1, 0), NodeAt(c, 1, 1));
    try {
        h.MakeInterfaces();
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Border Problems in FieldServer::MakeInterfaces()");
    }
    EXPECT_TRUE(Interfaces(h).empty());
}

}  // namespace
