#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FieldsTestSupport.h"
#include "fields/OctTree.h"
#include "mesh/Brick.h"
#include "mesh/Edge.h"
#include "mesh/GeomLayout.h"
#include "mesh/Quad.h"

namespace {

using namespace fieldstest;

// The element of smallest containment measure below epsilon of mesh m
// (any mesh when null), the first in mesh and list order on a tie, with
// its measure.
Element* FirstSmallest(FieldServer& f, const Location& p, const Mesh* m, double& measure) {
    Element* best = nullptr;
    measure = Location::epsilon;
    for (Mesh* mesh : f.meshes()) {
        if (m != nullptr && mesh != m) continue;
        ElementIter it = mesh->elements();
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

// The element of smallest containment measure below epsilon, over every
// element of every mesh's own dimension; null when none.
Element* BruteForce(FieldServer& f, const Location& p) {
    double measure;
    return FirstSmallest(f, p, nullptr, measure);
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

// The search as the tree defines it, walked through its public view: the
// child of smallest box measure below epsilon (first on a tie), then the
// leaf element of smallest containment measure below epsilon (first held
// on a tie), every element asked.
Element* SpecifiedSearch(const OctTree& t, const Location& p, const Mesh* m) {
    double best = Location::epsilon;
    if (t.divided()) {
        const OctTree* next = nullptr;
        for (const OctTree* c : t.children()) {
            double v = c->Contains(p);
            if (v < best) {
                best = v;
                next = c;
            }
        }
        return next != nullptr ? SpecifiedSearch(*next, p, m) : nullptr;
    }
    Element* answer = nullptr;
    for (Element* e : t.elements()) {
        if (m != nullptr && e->mesh() != m) continue;
        double v = e->Contains(p);
        if (v < best) {
            best = v;
            answer = e;
        }
    }
    return answer;
}

// Probes over the structure's meshes: random points in and around the
// box, every node point, points along every edge (its middle and a random
// place), and each of them moved off by 10^-15 to 10^-3 of the box (points
// just inside or outside a cell, near the tolerance of the measures).
std::vector<Location> CellProbes(FieldServer& f, int dim, int random) {
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> power(3, 15);
    std::vector<Location> base, p;
    for (int i = 0; i < random; ++i)
        base.emplace_back(2 * unit(gen) - 0.5, dim >= 2 ? 2 * unit(gen) - 0.5 : 0.0, dim == 3 ? 2 * unit(gen) - 0.5 : 0.0);
    for (Mesh* m : f.meshes()) {
        for (Node* n : m->Nodes()) base.push_back(*n->point());
        for (Edge* e : m->Edges()) {
            const Location& a = *e->head()->point();
            const Location& b = *e->tail()->point();
            base.push_back((a + b) * 0.5);
            base.push_back(a + (b - a) * unit(gen));
        }
    }
    for (const Location& q : base) {
        p.push_back(q);
        Location off(2 * unit(gen) - 1, dim >= 2 ? 2 * unit(gen) - 1 : 0.0, dim == 3 ? 2 * unit(gen) - 1 : 0.0);
        p.push_back(q + off * std::pow(10.0, -power(gen)));
    }
    p.push_back(Location(100, 100, 100));
    p.push_back(Location(-3, 0.5, 0.5));
    return p;
}

// The tree's answer against the specified search, for any mesh and for
// each mesh given; returns how many probes found an element.
int ExpectSameAnswers(FieldServer& f, const std::vector<Location>& probes) {
    OctTree& tree = f.GetOctTree();
    int found = 0;
    for (const Location& p : probes) {
        Element* fast = tree.GetElementAt(p);
        EXPECT_EQ(fast, SpecifiedSearch(tree, p, nullptr)) << p;
        found += fast != nullptr;
        for (Mesh* m : f.meshes()) EXPECT_EQ(tree.GetElementAt(p, m), SpecifiedSearch(tree, p, m)) << p;
    }
    return found;
}

// Node (i, j, k) of an n-cell grid over [0, 1]^dim, inner nodes moved by up
// to 0.3 of a cell, one node per grid place shared by every mesh.
struct JitteredGrid {
    JitteredGrid(FieldServer& f, int dim, int n) : n_(n), dim_(dim) {
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        int nz = dim == 3 ? n : 0, ny = dim >= 2 ? n : 0;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= ny; ++j)
                for (int k = 0; k <= nz; ++k) {
                    auto move = [&](int c, int top) { return (c > 0 && c < top) ? jitter(gen) : 0.0; };
                    double x = (i + move(i, n)) / n;
                    double y = dim >= 2 ? (j + move(j, ny)) / n : 0.0;
                    double z = dim == 3 ? (k + move(k, nz)) / n : 0.0;
                    points_.push_back(new Coordinate(f, x, y, z));
                }
    }
    Node& At(Mesh& m, int i, int j = 0, int k = 0) {
        int ny = dim_ >= 2 ? n_ : 0, nz = dim_ == 3 ? n_ : 0;
        Coordinate& c = *points_[static_cast<size_t>((i * (ny + 1) + j) * (nz + 1) + k)];
        Node* node = c.NodeofRegion(m);
        return node != nullptr ? *node : *new Node(m, c);
    }
    int n_, dim_;
    std::vector<Coordinate*> points_;
};

TEST_F(OctTreeTest, FastSearchAnswersAsTheSpecifiedSearch) {
    const int n = 12;
    {
        // Triangles of two materials with their interface, and quadrilaterals
        // of a third beside them: ties on the shared edges go to the first
        // held element.
        FieldServer f("Cells2D");
        SlotCheck check_f(f);
        f.SetDimension(2);
        JitteredGrid g(f, 2, n);
        Mesh& a = f.MakeBulk(*MakeMaterial("Oxide"));
        Mesh& b = f.MakeBulk(*MakeMaterial("Silicon"));
        Mesh& q = f.MakeBulk(*MakeMaterial("Nitride"));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if (i >= 2 * n / 3) {
                    new Quad(q, g.At(q, i, j), g.At(q, i + 1, j), g.At(q, i + 1, j + 1), g.At(q, i, j + 1));
                    continue;
                }
                Mesh& m = i < n / 3 ? a : b;
                Node& p00 = g.At(m, i, j);
                Node& p10 = g.At(m, i + 1, j);
                Node& p11 = g.At(m, i + 1, j + 1);
                Node& p01 = g.At(m, i, j + 1);
                new Tri(m, p00, p10, p11);
                new Tri(m, p00, p11, p01);
            }
        f.MakeInterfaces();
        int found = ExpectSameAnswers(f, CellProbes(f, 2, 4000));
        EXPECT_GT(found, 1000);
        EXPECT_GT(f.GetOctTree().Depth(), 3);
    }
    {
        // Tetrahedra of two materials and bricks of a third.
        FieldServer f("Cells3D");
        SlotCheck check_f(f);
        f.SetDimension(3);
        const int m3 = 4;
        JitteredGrid g(f, 3, m3);
        Mesh& a = f.MakeBulk(*MakeMaterial("Oxide"));
        Mesh& b = f.MakeBulk(*MakeMaterial("Silicon"));
        Mesh& q = f.MakeBulk(*MakeMaterial("Nitride"));
        const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (int i = 0; i < m3; ++i)
            for (int j = 0; j < m3; ++j)
                for (int k = 0; k < m3; ++k) {
                    if (i == m3 - 1) {
                        Node* corner[8];
                        for (int c = 0; c < 8; ++c)
                            corner[c] = &g.At(q, i + (kBrickCorner[c][0] + 1) / 2, j + (kBrickCorner[c][1] + 1) / 2,
                                              k + (kBrickCorner[c][2] + 1) / 2);
                        new Brick(q, corner);
                        continue;
                    }
                    Mesh& m = i < m3 / 2 ? a : b;
                    for (const auto& p : perm) {
                        int v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
                        v[1][p[0]] = 1;
                        v[2][p[0]] = 1;
                        v[2][p[1]] = 1;
                        Node* c[4];
                        for (int t = 0; t < 4; ++t) c[t] = &g.At(m, i + v[t][0], j + v[t][1], k + v[t][2]);
                        new Tet(m, *c[0], *c[1], *c[2], *c[3]);
                    }
                }
        int found = ExpectSameAnswers(f, CellProbes(f, 3, 3000));
        EXPECT_GT(found, 1000);
    }
    {
        // Edges of a 1D structure.
        FieldServer f("Cells1D");
        SlotCheck check_f(f);
        f.SetDimension(1);
        JitteredGrid g(f, 1, 40);
        Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
        for (int i = 0; i < 40; ++i) new Edge(m, g.At(m, i), g.At(m, i + 1));
        int found = ExpectSameAnswers(f, CellProbes(f, 1, 1000));
        EXPECT_GT(found, 300);
    }
}

// The largest ratio of a leaf's longer side to its shorter.
double LongestLeaf(const OctTree& t) {
    if (!t.divided()) {
        double dx = t.high().x - t.low().x, dy = t.high().y - t.low().y;
        return std::max(dx, dy) / std::min(dx, dy);
    }
    double r = 0.0;
    for (const OctTree* c : t.children()) r = std::max(r, LongestLeaf(*c));
    return r;
}

// Cells up to 60 times longer in x than wide in y, as deep in a grid graded
// from the surface: the leaves follow their shape. A point inside the
// structure gets the first element holding it, whatever the leaves' shape,
// so it must be the element a search of every element finds, and a linear
// field interpolated in it is exact; the meshes split the long cells at
// y = 0.5, so points on their interface test the tie.
TEST_F(OctTreeTest, LongThinCellsAnswerAsEveryElementAsked) {
    FieldServer f("Graded");
    SlotCheck check_f(f);
    f.SetDimension(2);
    std::vector<double> xs{0.0};
    for (double h = 0.002; xs.back() < 1.0; h *= 1.3) xs.push_back(std::min(1.0, xs.back() + h));
    const int ny = 250;
    const int nx = static_cast<int>(xs.size()) - 1;
    std::vector<Coordinate*> points;
    for (double x : xs)
        for (int j = 0; j <= ny; ++j) points.push_back(new Coordinate(f, x, static_cast<double>(j) / ny, 0.0));
    Mesh& a = f.MakeBulk(*MakeMaterial("Oxide"));
    Mesh& b = f.MakeBulk(*MakeMaterial("Silicon"));
    auto at = [&](Mesh& m, int i, int j) -> Node& {
        Coordinate& c = *points[static_cast<size_t>(i * (ny + 1) + j)];
        Node* n = c.NodeofRegion(m);
        return n != nullptr ? *n : *new Node(m, c);
    };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            Mesh& m = 2 * j < ny ? a : b;
            Node& p00 = at(m, i, j);
            Node& p10 = at(m, i + 1, j);
            Node& p11 = at(m, i + 1, j + 1);
            Node& p01 = at(m, i, j + 1);
            // Both diagonals, so that ties fall on either kind of edge.
            if ((i + j) % 2 == 0) {
                new Tri(m, p00, p10, p11);
                new Tri(m, p00, p11, p01);
            } else {
                new Tri(m, p00, p10, p01);
                new Tri(m, p10, p11, p01);
            }
        }
    f.MakeInterfaces();
    std::vector<Location> probes = CellProbes(f, 2, 1500);
    std::vector<Location> some;
    for (size_t i = 0; i < probes.size(); i += 5) some.push_back(probes[i]);
    OctTree& tree = f.GetOctTree();
    EXPECT_GT(LongestLeaf(tree), 8.0);
    auto linear = [](const Location& p) { return 1.0 + 2.0 * p.x - 3.0 * p.y; };
    int inside = 0;
    NodeSeq nodes;
    for (const Location& p : some) {
        for (const Mesh* m : {static_cast<const Mesh*>(nullptr), static_cast<const Mesh*>(&a),
                              static_cast<const Mesh*>(&b)}) {
            double measure;
            Element* all = FirstSmallest(f, p, m, measure);
            Element* fast = tree.GetElementAt(p, m);
            ASSERT_EQ(fast == nullptr, all == nullptr) << p;
            if (fast == nullptr) continue;
            EXPECT_LT(fast->Contains(p), Location::epsilon) << p;
            if (measure > 0.0) continue;  // off every cell, within the tolerance
            EXPECT_EQ(fast, all) << p;
            inside += m == nullptr;
            // The field interpolated in the element: along an interface
            // edge by the point's place on it, in a triangle by its area
            // coordinates.
            fast->nodes(nodes);
            if (nodes.count() == 2) {
                const Location &q0 = *nodes[0]->point(), &q1 = *nodes[1]->point();
                const Location d = q1 - q0, r = p - q0;
                const double t = (r.x * d.x + r.y * d.y) / (d.x * d.x + d.y * d.y);
                EXPECT_NEAR((1 - t) * linear(q0) + t * linear(q1), linear(p), 1e-9) << p;
                continue;
            }
            ASSERT_EQ(nodes.count(), 3);
            const Location &q0 = *nodes[0]->point(), &q1 = *nodes[1]->point(), &q2 = *nodes[2]->point();
            auto area = [](const Location& u, const Location& v, const Location& w) {
                return (v.x - u.x) * (w.y - u.y) - (w.x - u.x) * (v.y - u.y);
            };
            const double whole = area(q0, q1, q2);
            const double value = (area(p, q1, q2) * linear(q0) + area(q0, p, q2) * linear(q1) +
                                  area(q0, q1, p) * linear(q2)) / whole;
            EXPECT_NEAR(value, linear(p), 1e-9) << p;
        }
    }
    EXPECT_GT(inside, static_cast<int>(some.size()) / 3);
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
    // The names of several points, through the structure's tree and
    // through a tree of the cells near them only; points on the interfaces
    // and corners take the first element holding them either way.
    LocationSeq some;
    for (double x : {-0.5, 0.0, 0.5, 1.0, 2.0, 3.0})
        for (double y : {0.0, 1.0, 2.0}) some.append(Location(x, y, 0));
    std::vector<std::string> named;
    for (int i = 0; i < some.count(); ++i) named.push_back(f.MaterName(some[i]));
    EXPECT_EQ(f.MaterNames(some), named);
    f.SetStale();
    EXPECT_EQ(f.MaterNames(some), named);
    // A box over the oxide and its two interfaces only.
    LocationSeq near;
    for (double x : {0.0, 0.5, 1.0}) near.append(Location(x, 1.0, 0));
    f.SetStale();
    EXPECT_EQ(f.MaterNames(near), (std::vector<std::string>{named[4], "Oxide", named[10]}));
    EXPECT_EQ(f.MaterNames(LocationSeq()), std::vector<std::string>());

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
