#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FieldsTestSupport.h"
#include "fields/OctTree.h"

namespace {

using namespace fieldstest;

// The element of smallest containment measure below epsilon, over every
// element of every mesh's own dimension; null when none.
Element* BruteForce(FieldServer& f, const Location& p) {
    Element* best = nullptr;
    double measure = Location::epsilon;
    for (Mesh* m : f.meshes()) {
        ElementIter it = m->elements();
        while (++it) {
            double v = it->Contains(p);
            if (v < measure) {
                measure = v;
                best = it.current();
            }
        }
    }
    return best;
}

// Tetrahedra filling [0, n]^3 / n, six per cell, on shared points; cells
// with i < n / 2 go to mesh a, the others to mesh b.
void TetCube(Mesh& a, Mesh& b, int n) {
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                Mesh& m = i < n / 2 ? a : b;
                for (const auto& p : perm) {
                    double v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
                    v[1][p[0]] = 1;
                    v[2][p[0]] = 1;
                    v[2][p[1]] = 1;
                    Node* q[4];
                    for (int c = 0; c < 4; ++c)
                        q[c] = &NodeAt(m, (i + v[c][0]) / n, (j + v[c][1]) / n, (k + v[c][2]) / n);
                    new Tet(m, *q[0], *q[1], *q[2], *q[3]);
                }
            }
}

// Random points in and around [0, 1]^dim, points on the grid lines of the
// n cells, and points far outside.
std::vector<Location> Probes(int dim, int n, int count) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> around(-0.25, 1.25);
    std::uniform_int_distribution<int> line(0, n);
    std::vector<Location> p;
    for (int i = 0; i < count; ++i) {
        Location q(around(gen), around(gen), dim == 3 ? around(gen) : 0.0);
        if (i % 4 == 1) q.x = static_cast<double>(line(gen)) / n;  // on a grid plane
        if (i % 4 == 2) {                                          // on a grid vertex
            q.x = static_cast<double>(line(gen)) / n;
            q.y = static_cast<double>(line(gen)) / n;
            if (dim == 3) q.z = static_cast<double>(line(gen)) / n;
        }
        p.push_back(q);
    }
    p.push_back(Location(100, 100, 0));
    p.push_back(Location(-5, 0.5, 0));
    return p;
}

class OctTreeTest : public SlotChecked {};

void ExpectAgreement(FieldServer& f, const std::vector<Location>& probes) {
    OctTree& tree = f.GetOctTree();
    int found = 0;
    for (const Location& p : probes) {
        Element* t = tree.GetElementAt(p);
        Element* b = BruteForce(f, p);
        ASSERT_EQ(t == nullptr, b == nullptr) << p;
        if (t == nullptr) continue;
        ++found;
        EXPECT_LT(t->Contains(p), Location::epsilon) << p;
        // With a mesh given, only that mesh's elements answer.
        Element* same = tree.GetElementAt(p, t->mesh());
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->mesh(), t->mesh());
    }
    EXPECT_GT(found, static_cast<int>(probes.size()) / 3);
    EXPECT_LT(found, static_cast<int>(probes.size()));
}

TEST_F(OctTreeTest, AgreesWithBruteForceInATriangulatedSquare) {
    FieldServer f("Square");
    SlotCheck check_f(f);
    f.SetDimension(2);
    Mesh& a = f.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& b = f.MakeBulk(*MakeMaterial("Silicon"));
    Rect(a, 0, 0.5, 4, 0, 1, 8);
    Rect(b, 0.5, 1, 4, 0, 1, 8);
    f.MakeInterfaces();
    ExpectAgreement(f, Probes(2, 8, 10000));
    EXPECT_GT(f.GetOctTree().Depth(), 2);
}

TEST_F(OctTreeTest, AgreesWithBruteForceInATetrahedralCube) {
    FieldServer f("Cube");
    SlotCheck check_f(f);
    f.SetDimension(3);
    Mesh& a = f.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& b = f.MakeBulk(*MakeMaterial("Silicon"));
    TetCube(a, b, 4);
    ExpectAgreement(f, Probes(3, 4, 10000));
}

TEST_F(OctTreeTest, CapacityAndDivision) {
    FieldServer f("One");
    SlotCheck check_f(f);
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 1, 0), NodeAt(m, 0, 1));
    OctTree& one = f.GetOctTree();
    EXPECT_EQ(one.capacity(), 1);
    EXPECT_FALSE(one.divided());
    EXPECT_EQ(one.Depth(), 1);
    EXPECT_EQ(one.GetElementAt(Location(0.2, 0.2, 0)), m.Faces()[0]);

    new Tri(m, NodeAt(m, 1, 0), NodeAt(m, 1, 1), NodeAt(m, 0, 1));
    f.SetStale();
    OctTree& two = f.GetOctTree();
    ASSERT_TRUE(two.divided());
    ASSERT_EQ(two.children().count(), 4);
    for (OctTree* c : two.children()) {
        EXPECT_EQ(c->level(), 1);
        EXPECT_EQ(c->capacity(), 2);
        EXPECT_FALSE(c->divided());  // two elements each at most
        EXPECT_EQ(c->low().z, c->high().z);
    }
    EXPECT_EQ(two.Depth(), 2);
    EXPECT_EQ(two.Contains(Location(0.5, 0.5, 0)), 0.0);
    EXPECT_EQ(two.Contains(Location(1, 1, 0)), 0.0);
    EXPECT_DOUBLE_EQ(two.Contains(Location(2, 0.5, 0)), 2.0);
    EXPECT_EQ(two.GetElementAt(Location(5, 5, 0)), nullptr);
}

TEST_F(OctTreeTest, IndexFieldsHoldListAndMeshPositions) {
    FieldServer f("Index");
    SlotCheck check_f(f);
    Layers layers(f);
    f.GetOctTree();
    IntData* element = f.IntFindMatch("ElementIndex");
    IntData* mat = f.IntFindMatch("MatIndex");
    ASSERT_NE(element, nullptr);
    ASSERT_NE(mat, nullptr);
    EXPECT_TRUE(element->DefinedOn(Element::kFace));
    EXPECT_TRUE(element->DefinedOn(Element::kEdge));
    EXPECT_EQ((*element)[*layers.gas->Faces()[2]], 2);
    for (Face* t : layers.oxide->Faces()) EXPECT_EQ((*mat)[*t], 1);
    for (Face* t : layers.silicon->Faces()) EXPECT_EQ((*mat)[*t], 2);
    // A second build reuses the fields.
    int fields = f.fields().count();
    f.SetStale();
    f.GetOctTree();
    EXPECT_EQ(f.fields().count(), fields);
}

TEST_F(OctTreeTest, TheMaterialAtAPointFallsBackToTheGas) {
    FieldServer f("Materials");
    SlotCheck check_f(f);
    Layers layers(f);
    EXPECT_EQ(f.MaterName(Location(2, 1, 0)), "Silicon");
    EXPECT_EQ(f.MaterName(Location(0.5, 1.5, 0)), "Oxide");
    EXPECT_EQ(f.MaterName(Location(-0.5, 1, 0)), "Gas");
    EXPECT_EQ(f.MaterName(Location(-7, 1, 0)), "Gas");
    EXPECT_EQ(f.MatIDNum(Location(-7, 1, 0)), MakeMaterial("Gas")->number());
    EXPECT_EQ(f.MatIDNum(NodeAt(*layers.silicon, 3, 2)), MakeMaterial("Silicon")->number());

    FieldServer bare("NoGas");
    SlotCheck check_bare(bare);
    bare.SetDimension(2);
    Mesh& m = bare.MakeBulk(*MakeMaterial("Silicon"));
    Rect(m, 0, 1, 1, 0, 1, 1);
    EXPECT_EQ(bare.MatIDNum(Location(5, 5, 0)), -1);
    EXPECT_EQ(bare.MaterName(Location(5, 5, 0)), "");
    EXPECT_EQ(bare.MaterName(Location(0.5, 0.25, 0)), "Silicon");

    // Without bulk meshes the box is empty and the tree holds nothing.
    FieldServer gasOnly("GasOnly");
    SlotCheck check_gasOnly(gasOnly);
    gasOnly.SetDimension(2);
    Mesh& g = gasOnly.MakeGas(*MakeMaterial("Gas"));
    Rect(g, 0, 1, 2, 0, 1, 2);
    EXPECT_EQ(gasOnly.MaterName(Location(0.5, 0.5, 0)), "Gas");
    EXPECT_FALSE(gasOnly.GetOctTree().divided());
}

}  // namespace
