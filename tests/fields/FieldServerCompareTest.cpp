#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FieldsTestSupport.h"
#include "mesh/Tet.h"
#include "shell/Md5.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

double Linear(const Location& p) { return 2 * p.x + 3 * p.y - 0.5 * p.z + 1; }

// The linear field on every node of the structure, as a stored node field.
RealData& LinearField(FieldServer& f, const char* name) {
    auto* d = new RealData(f, Element::kNode, name);
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) (*d)[*n] = Linear(*n->point());
    return *d;
}

std::string Md5Of(const std::string& text) { return MD5DigestToBase16(MD5Bytes(text.data(), text.size())); }

TEST(FieldServerCompare, DigestOfPointsAlone) {
    FieldServer f("A");
    new Coordinate(f, 0, 0, 0);
    new Coordinate(f, 1e-5, 0.5, 2);
    // The text is "( 0, 0, 0 )( 1e-05, 0.5, 2 )", 28 characters.
    EXPECT_EQ(f.md5_hash(), "0a553cbc82c840de5a8adf1bcd4f9e21");
    EXPECT_EQ(Md5Of("( 0, 0, 0 )( 1e-05, 0.5, 2 )"), "0a553cbc82c840de5a8adf1bcd4f9e21");
    // A move below what six digits show changes nothing.
    f.coordinates()[1]->set({1.0000001e-5, 0.5, 2});
    EXPECT_EQ(f.md5_hash(), "0a553cbc82c840de5a8adf1bcd4f9e21");
}

TEST(FieldServerCompare, DigestOfStoredValuesAtTheNodes) {
    FieldServer f("A");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 0, 1);
    new Tri(m, a, b, c);
    auto* d = new RealData(f, Element::kNode, "D");
    (*d)[a] = 1.5;
    (*d)[b] = 2.5;
    (*d)[c] = -1e-5;
    auto* hidden = new RealData(f, Element::kNode, "Hidden");
    hidden->SetStore(0);
    (*hidden)[a] = 7;
    new IntData(f, Element::kNode, "Count");
    // Values follow the points with no separator, in node order.
    EXPECT_EQ(f.md5_hash(), Md5Of("( 0, 0, 0 )( 1, 0, 0 )( 0, 1, 0 )1.52.5-1e-05"));
    std::string before = f.md5_hash();
    (*hidden)[a] = 8;
    EXPECT_EQ(f.md5_hash(), before);
    (*d)[b] = 2.6;
    EXPECT_NE(f.md5_hash(), before);
}

TEST(FieldServerCompare, CompareGrids) {
    EpsilonScope eps(1e-9);
    FieldServer a("A"), b("B");
    Layers la(a), lb(b);
    out::Capture cap;
    EXPECT_EQ(a.Compare(&b), 1);
    // The box diagonal of the bulk meshes (x 0 .. 3, y 0 .. 2) is sqrt(13).
    double d = std::sqrt(13.0);
    Coordinate& p = *b.coordinates()[3];
    p.set({p.x() + 0.005 * d * (1 - 1e-9), p.y(), p.z()});
    EXPECT_EQ(a.Compare(&b), 1);
    EXPECT_EQ(cap.out, "");
    p.set({p.x() + 0.001 * d, p.y(), p.z()});
    EXPECT_EQ(a.Compare(&b), 0);
    EXPECT_EQ(cap.out, "Grid too different, tolerance of 5e-3 exceeded 0.006\n");
    cap.out.clear();
    new Coordinate(b, 9, 9, 0);
    EXPECT_EQ(a.Compare(&b), 0);
    EXPECT_EQ(cap.out, "");
}

TEST(FieldServerCompare, CompareStoredValues) {
    EpsilonScope eps(1e-9);
    FieldServer a("A"), b("B");
    Layers la(a), lb(b);
    RealData& fa = LinearField(a, "N");
    RealData& fb = LinearField(b, "N");
    EXPECT_EQ(a.Compare(&b), 1);
    Node& n = *lb.silicon->Nodes()[2];
    fb[n] += 1e-6;
    EXPECT_EQ(a.Compare(&b), 0);
    // Only stored fields count: a stored field on one side only makes the
    // structures differ, unstored ones (differing values too) do not.
    fb.SetStore(0);
    EXPECT_EQ(a.Compare(&b), 0);
    fb.SetStore(1);
    fa.SetStore(0);
    EXPECT_EQ(a.Compare(&b), 0);
    fb.SetStore(0);
    EXPECT_EQ(a.Compare(&b), 1);
    // Different numbers of stored real fields.
    new RealData(b, Element::kNode, "Extra");
    EXPECT_EQ(a.Compare(&b), 0);
}

TEST(FieldServerCompare, InterpolateReproducesALinearFieldAndGivesZeroOutside) {
    EpsilonScope eps(1e-9);
    FieldServer source("S"), target("T");
    Layers ls(source);
    LinearField(source, "N");
    auto* unstored = new RealData(source, Element::kNode, "Scratch");
    unstored->SetStore(0);
    target.SetDimension(2);
    Mesh& m = target.MakeBulk(*MakeMaterial("Silicon"));
    // Crosses the source's regions and reaches beyond its bulk meshes on both sides (x 0 .. 3): the
    // oct tree spans the box of the bulk meshes, so the gas layer counts as outside.
    Rect(m, -1, 4, 5, 0, 2, 3);
    auto* existing = new RealData(target, Element::kNode, "N");
    int fields = target.fields().count();
    out::Capture cap;
    target.InterpolateFrom(&source);
    EXPECT_EQ(cap.out, "Interpolating Data from field N\n");
    EXPECT_EQ(target.fields().count(), fields);
    for (Node* n : m.Nodes()) {
        const Location& p = *n->point();
        double want = p.x < 0 || p.x > 3 ? 0.0 : Linear(p);
        EXPECT_NEAR((*existing)[*n], want, 1e-12) << p.x << " " << p.y;
    }
}

TEST(FieldServerCompare, InterpolateInsideTetrahedra) {
    EpsilonScope eps(1e-9);
    FieldServer source("S"), target("T");
    source.SetDimension(3);
    Cube(source.MakeBulk(*MakeMaterial("Silicon")), 0);
    LinearField(source, "N");
    target.SetDimension(3);
    Mesh& m = target.MakeBulk(*MakeMaterial("Silicon"));
    Node& a = NodeAt(m, 0.2, 0.3, 0.4);
    Node& b = NodeAt(m, 0.9, 0.1, 0.2);
    Node& c = NodeAt(m, 0.5, 0.8, 0.1);
    Node& d = NodeAt(m, 0.3, 0.3, 0.9);
    new Tet(m, a, b, c, d);
    out::Capture cap;
    target.InterpolateFrom(&source);
    RealData* n = target.RealFindMatch("N");
    ASSERT_NE(n, nullptr);
    for (Node* x : {&a, &b, &c, &d}) EXPECT_NEAR((*n)[*x], Linear(*x->point()), 1e-12);
}

}  // namespace
