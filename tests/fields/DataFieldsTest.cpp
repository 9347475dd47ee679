/*
 * Tests fields that keep a value per mesh element, in one array per element type and mesh, and the
 * arrays beneath them. The fixture builds a server with three touching layers, gas, oxide and
 * silicon. The tests create fields on it, change them as a whole or element by element, and read
 * the values back through the elements. An array can have more slots than the mesh has live
 * elements, so several tests tell work on slots from work on live elements. Tests near the end
 * cover arrays that hold a single value for all their slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FieldsTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

class DataFieldsTest : public SlotChecked {
protected:
    DataFieldsTest() : f_("Data"), layers_(f_) { Check(f_); }

    // The value of the field at the node of mesh m at (x, y).
    template <class F>
    typename F::Value& At(F& field, Mesh& m, double x, double y) {
        return field[NodeAt(m, x, y)];
    }

    // Members are initialised in declaration order, so f_ must stay above layers_, which is built
    // on it.
    FieldServer f_;
    Layers layers_;
};

TEST_F(DataFieldsTest, AFieldHasAZeroArrayPerMeshAndGetsOnesForNewMeshes) {
    FieldServer empty("Empty");
    SlotCheck check_empty(empty);
    RealData* r = new RealData(empty, Element::kNode, "Late");
    EXPECT_EQ(r->MeshArray(Element::kNode, 0), nullptr);
    empty.SetDimension(2);
    Mesh& m = empty.MakeBulk(*MakeMaterial("Silicon"));
    ASSERT_NE(r->MeshArray(Element::kNode, 0), nullptr);
    // The new mesh brings an array to a field that already exists, but one without slots. The four
    // nodes of the rectangle then bring a whole block of 1024, of which 1020 stay free.
    EXPECT_EQ(r->MeshArray(Element::kNode, 0)->size(), 0);
    Rect(m, 0, 1, 1, 0, 1, 1);
    EXPECT_EQ(r->MeshArray(Element::kNode, 0)->size(), 1024);
    for (Node* n : m.Nodes()) EXPECT_EQ((*r)[*n], 0.0);
}

TEST_F(DataFieldsTest, TypesCanBeAddedAndRemoved) {
    BaseData* plain = new BaseData(f_);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(plain->DefinedOn(k));
    EXPECT_EQ(plain->Type(), 1);
    RealData* r = new RealData(f_, Element::kNode, "Types");
    // Adding a type the field already has, or removing one it lacks, as done with kFace below,
    // must leave the node array in place.
    r->AddElement(Element::kNode);
    EXPECT_EQ(r->MeshArray(Element::kNode, layers_.silicon->Index())->size(), 1024);
    r->RemoveElement(Element::kFace);
    r->AddElement(Element::kFace);
    EXPECT_TRUE(r->DefinedOn(Element::kFace));
    EXPECT_TRUE(r->Store(Element::kFace));
    r->SetStore(0);
    EXPECT_FALSE(r->Store(Element::kFace));
    // The copy takes over the element types but neither the name nor the store flag: r was just
    // set to 0, and the copy reads 1.
    RealData* copy = new RealData(*r);
    EXPECT_TRUE(copy->DefinedOn(Element::kNode));
    EXPECT_TRUE(copy->DefinedOn(Element::kFace));
    EXPECT_FALSE(copy->DefinedOn(Element::kEdge));
    EXPECT_FALSE(copy->HasName());
    EXPECT_EQ(copy->storeFlag(), 1);
    // A null name makes an unnamed field, and such a field reports itself as not stored for all
    // four element types.
    RealData* unnamed = new RealData(f_, Element::kNode, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(unnamed->Store(k));
    // The capture has to exist before SetName writes its message. The name being set is the one r
    // already bears, and that counts as a duplicate too.
    out::Capture cap;
    r->SetName("Types");
    EXPECT_EQ(cap.err, "Creating Duplicate Name\tTypes\n");
}

TEST_F(DataFieldsTest, ElementsOfAMeshAreListedTypeByType) {
    RealData* r = new RealData(f_, Element::kNode, "Both");
    r->AddElement(Element::kFace);
    ElementIter it = r->elements(*layers_.silicon);
    int nodes = 0, faces = 0;
    // The iterator starts in front of the first element, so it must be advanced once before it is
    // dereferenced.
    while (++it) {
        if (it->Type() == Element::kNode) {
            EXPECT_EQ(faces, 0);
            ++nodes;
        } else {
            ++faces;
        }
    }
    // Silicon spans x 1 to 3 and y 0 to 2 in unit steps: 3 * 3 nodes, and 2 * 2 squares cut into
    // two triangles each.
    EXPECT_EQ(nodes, 9);
    EXPECT_EQ(faces, 8);
}

TEST_F(DataFieldsTest, AssigningAConstantFillsEveryArrayFreeSlotsIncluded) {
    RealData* r = new RealData(f_, Element::kNode, "Fill");
    r->AddElement(Element::kEdge);
    *r = 2.0;
    *r = 0.0;
    // New arrays are zero anyway, so the field is set to 2.0 first; a zero found here must come
    // from the second assignment.
    for (Mesh* m : f_.meshes())
        for (int k : {Element::kNode, Element::kEdge}) {
            // The loop below runs to size(), which counts slots and not elements, and so reaches
            // slots that no element holds.
            RealMeshData* a = r->MeshArray(k, m->Index());
            for (int s = 0; s < a->size(); ++s) EXPECT_EQ((*a)[s], 0.0);
        }
}

TEST_F(DataFieldsTest, AssignmentTakesTheSourceTypesAndLiveValues) {
    RealData* src = new RealData(f_, Element::kNode, "Src");
    RealData* dst = new RealData(f_, Element::kEdge, "Dst");
    At(*src, *layers_.oxide, 0, 1) = 4.0;
    *dst = *src;
    EXPECT_TRUE(dst->DefinedOn(Element::kNode));
    // The target's own edge type is dropped, not merged with the node type of the source.
    EXPECT_FALSE(dst->DefinedOn(Element::kEdge));
    EXPECT_EQ(At(*dst, *layers_.oxide, 0, 1), 4.0);
    // Gas and oxide both have a node at (0, 1), each with its own value, so the 4.0 set on the
    // oxide node must not show here.
    EXPECT_EQ(At(*dst, *layers_.gas, 0, 1), 0.0);
    EXPECT_EQ(dst->name(), "Dst");
}

TEST_F(DataFieldsTest, ArithmeticFollowsTheValueRulesOfEachKind) {
    IntData* i = new IntData(f_, Element::kNode, "I");
    BoolData* b = new BoolData(f_, Element::kNode, "B");
    BoolData* b2 = new BoolData(f_, Element::kNode, "B2");
    RealData* r = new RealData(f_, Element::kNode, "R");
    RealData* r2 = new RealData(f_, Element::kNode, "R2");
    Mesh& si = *layers_.silicon;
    struct IntCase {
        int64_t value;
        char op;
        double by;
        int64_t result;
    } ints[] = {{7, '*', 0.5, 3}, {-7, '/', 2, -3}, {-7, '*', 0.5, -3}, {5, '/', 0, INT64_MAX}};
    for (const IntCase& c : ints) {
        *i = c.value;
        if (c.op == '*') *i *= c.by;
        else *i /= c.by;
        EXPECT_EQ(At(*i, si, 1, 0), c.result) << c.value << c.op << c.by;
    }
    *b = 255;
    *b += 1;
    // BoolData counts modulo 256 and does not clamp to 0 and 1: 255 + 1 gives 0.
    EXPECT_EQ(At(*b, si, 1, 0), 0);
    *b = 200;
    *b2 = 100;
    // 200 + 100 = 300 wraps to 44, and taking 50 from that gives -6, which reads as 250.
    b->Accumulate(*b2, 1.0);
    EXPECT_EQ(At(*b, si, 1, 0), 44);
    *b -= 50;
    EXPECT_EQ(At(*b, si, 1, 0), 250);
    *r = 1.5;
    *r2 = 2.0;
    r->Accumulate(*r2, 3.0);
    *r -= *r2;
    *r /= 2.0;
    // 1.5 + 3 * 2 = 7.5, less 2 is 5.5, halved is 2.75. All steps are exact in binary, so an exact
    // comparison holds.
    EXPECT_EQ(At(*r, si, 1, 0), (1.5 + 6.0 - 2.0) / 2.0);
    LocationData* v = new LocationData(f_, Element::kNode, "V");
    *v = Location(1, 2, 3);
    *v *= 2.0;
    *v += Location(1, 1, 1);
    EXPECT_EQ(At(*v, si, 1, 0).z, 7.0);
}

TEST_F(DataFieldsTest, FieldArithmeticNeedsEveryTypeOfTheTarget) {
    RealData* both = new RealData(f_, Element::kNode, "Both");
    both->AddElement(Element::kEdge);
    RealData* nodes = new RealData(f_, Element::kNode, "Nodes");
    *both = 1.0;
    *nodes = 5.0;
    // The target has nodes and edges, the source nodes alone, so the edges would have nothing to
    // add.
    try {
        *both += *nodes;
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Element mismatch in RealData");
    }
    // Still 1.0 and not 6.0: the types are checked before any value is written, even for the node
    // type that both fields share.
    EXPECT_EQ(At(*both, *layers_.silicon, 1, 0), 1.0);
    *nodes += *both;  // the other field's extra type is ignored
    EXPECT_EQ(At(*nodes, *layers_.silicon, 1, 0), 6.0);
    IntData* i = new IntData(f_, Element::kFace, "IFaces");
    IntData* j = new IntData(f_, Element::kNode, "INodes");
    EXPECT_THROW(i->Accumulate(*j, 1.0), TervanError);
    EXPECT_THROW(i->Swap(*j), TervanError);
}

TEST_F(DataFieldsTest, RangeRunsOverLiveElementsOnly) {
    FieldServer fresh("Range");
    SlotCheck check_fresh(fresh);
    fresh.SetDimension(1);
    Mesh& m = fresh.MakeBulk(*MakeMaterial("Silicon"));
    LocationData* v = new LocationData(fresh, Element::kNode, "V");
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    (*v)[a] = Location(1, 5, 0);
    (*v)[b] = Location(1, 2, 9);
    // The starting values lie above all field values. If Range merely widened its arguments, hi
    // would keep the 7s.
    Location lo(7, 7, 7), hi(7, 7, 7);
    v->Range(lo, hi);
    EXPECT_EQ(lo.y, 2.0);
    // Locations are ordered as whole values, x first and then y. Both x are 1, so (1, 2, 9) is the
    // lower one and its z of 9 comes along; a minimum per component would give 0.
    EXPECT_EQ(lo.z, 9.0);
    EXPECT_EQ(hi.y, 5.0);
    RealData* r = new RealData(fresh, Element::kNode, "R");
    (*r)[a] = 3.5;
    (*r)[b] = 3.5;
    double rlo = -1, rhi = -1;
    r->Range(rlo, rhi);
    EXPECT_EQ(rlo, 3.5);
    EXPECT_EQ(rhi, 3.5);
    // A deleted element's stale value is not in the range.
    (*r)[b] = 100.0;
    m.NodeDelete(b);
    r->Range(rlo, rhi);
    EXPECT_EQ(rhi, 3.5);
    // Without live elements the arguments stay.
    RealData* edges = new RealData(fresh, Element::kEdge, "E");
    // Reset to a value the field cannot yield, so that a write by Range would show. The mesh has
    // nodes but no edges.
    rlo = -1;
    edges->Range(rlo, rhi);
    EXPECT_EQ(rlo, -1.0);
}

TEST_F(DataFieldsTest, VectorImportAndExportCheckTheirLength) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    long n = r->ValueCount();
    // Gas and oxide have 2 * 3 nodes each, silicon 3 * 3, which makes 21 values. Free slots do not
    // count.
    EXPECT_EQ(n, 6 + 6 + 9);
    std::vector<double> values(static_cast<size_t>(n));
    for (long k = 0; k < n; ++k) values[static_cast<size_t>(k)] = 0.5 * k;
    r->Import(values.data(), n);
    // Field order: meshes in order (gas, oxide, silicon), nodes in list order.
    EXPECT_EQ((*r)[*layers_.oxide->Nodes()[0]], 0.5 * 6);
    // -1 does not occur in values, so an entry that Export skipped would show up in the
    // comparison.
    std::vector<double> back(static_cast<size_t>(n), -1.0);
    r->Export(back.data(), n);
    EXPECT_EQ(back, values);
    try {
        r->Import(values.data(), n - 1);
        FAIL() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "vector of 20 values is shorter than the field's 21 values");
    }
    EXPECT_EQ((*r)[*layers_.silicon->Nodes()[8]], 0.5 * 20);
    EXPECT_THROW(r->Export(back.data(), 3), TervanError);
    int fields = f_.fields().count();
    // Five values are too few for 21 nodes. A constructor that throws must not leave its half-made
    // field in the server's list, hence the count before and after.
    EXPECT_THROW(new RealData(values.data(), 5, f_, Element::kNode), TervanError);
    EXPECT_EQ(f_.fields().count(), fields);
    RealData* made = new RealData(values.data(), n, f_, Element::kNode);
    EXPECT_EQ((*made)[*layers_.silicon->Nodes()[0]], 0.5 * 12);
}

TEST_F(DataFieldsTest, SetGivesEveryNodeOnThePointTheValue) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    // Oxide and silicon meet at x = 1, so this one point carries a node of each mesh.
    Coordinate& shared = PointOf(f_, 1, 1);
    r->set(shared, 9.0);
    EXPECT_EQ(At(*r, *layers_.oxide, 1, 1), 9.0);
    EXPECT_EQ(At(*r, *layers_.silicon, 1, 1), 9.0);
    EXPECT_EQ(At(*r, *layers_.silicon, 2, 1), 0.0);
    RealData* faces = new RealData(f_, Element::kFace, "F");
    // set finds its targets through the nodes on the point, so a field without node values is
    // refused.
    EXPECT_THROW(faces->set(shared, 1.0), TervanError);
}

TEST_F(DataFieldsTest, ValuesFollowCopiedElements) {
    RealData* r = new RealData(f_, Element::kNode, "R");
    At(*r, *layers_.silicon, 3, 2) = 8.0;
    Mesh& other = f_.MakeBulk(*MakeMaterial("Poly"));
    // The copy is a new element with a slot in another mesh's array, so its value has to be
    // carried over from the array of the silicon mesh.
    Element* copy = NodeAt(*layers_.silicon, 3, 2).CopyInto(other);
    EXPECT_EQ((*r)[*copy], 8.0);
    Tri* t = static_cast<Tri*>(layers_.silicon->Faces()[0]);
    RealData* rf = new RealData(f_, Element::kFace, "RF");
    (*rf)[*t] = 3.0;
    Element* tc = t->CopyInto(other);
    EXPECT_EQ((*rf)[*tc], 3.0);
}

// An array holding one value in every slot keeps it alone; every
// operation must read as if each slot were spelled out.
TEST(MeshValues, UniformArraysReadAsSpelledOut) {
    RealMeshData a(4);
    a.Fill(1.5);
    // The const reference selects the reading operator[]; the non-const one hands out a reference
    // that can be written through.
    const RealMeshData& ca = a;
    EXPECT_TRUE(a.isUniform());
    EXPECT_EQ(ca[3], 1.5);
    a.Set(2, 1.5);
    EXPECT_TRUE(a.isUniform());
    a.Resize(6);  // the new slots are zero
    EXPECT_EQ(ca[1], 1.5);
    EXPECT_EQ(ca[5], 0.0);
    RealMeshData b(6);
    b.Fill(2.0);
    b.Accumulate(a, 2.0);
    // 2.0 + 2 * 1.5 = 5.0 where a holds 1.5. Slots 4 and 5 of a came from the resize and are zero,
    // so b[5] stays 2.0.
    EXPECT_EQ(b[0], 5.0);
    EXPECT_EQ(b[5], 2.0);
    RealMeshData c(6);
    // -0.0 == 0.0 is true, so a Set that compared values with == would skip the write and lose the
    // sign. The checks use signbit for the same reason.
    c.Fill(-0.0);
    c.Set(1, 0.0);  // another value's bits: the slot is written
    EXPECT_FALSE(c.isUniform());
    EXPECT_TRUE(std::signbit(c[0]));
    EXPECT_FALSE(std::signbit(c[1]));
    // The bounds start crossed, lo above hi, so both must be set from the array.
    double lo = 9, hi = -9;
    RealMeshData d(3);
    d.Fill(4.0);
    d.Mul(0.5);
    d.Range(lo, hi);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 2.0);
}

TEST_F(DataFieldsTest, UniformFieldsCopyAndClearElementByElement) {
    RealData* src = new RealData(f_, Element::kNode, "USrc");
    RealData* dst = new RealData(f_, Element::kNode, "UDst");
    *src = 3.0;
    *dst = *src;
    Node* n = layers_.silicon->Nodes()[0];
    EXPECT_EQ(std::as_const(*dst)[*n], 3.0);
    // One live value differs: the copy takes every live value.
    (*src)[*n] = 7.0;
    RealData* other = new RealData(f_, Element::kNode, "UOther");
    *other = 1.0;
    *other = *src;
    // src is no longer uniform here, so copying one value for the whole array would miss the 7.0
    // on n.
    for (Mesh* m : f_.meshes())
        for (Node* x : m->Nodes()) EXPECT_EQ(std::as_const(*other)[*x], x == n ? 7.0 : 3.0);
    // A cleared node of a uniform array, and a node that takes its value,
    // read zero; the others keep theirs.
    Node* k = layers_.silicon->Nodes()[1];
    Node* j = layers_.silicon->Nodes()[2];
    dst->DataClear(*k);
    EXPECT_EQ(std::as_const(*dst)[*k], 0.0);
    EXPECT_EQ(std::as_const(*dst)[*j], 3.0);
    // The first argument is the target: j takes the zero of k.
    dst->DataCopy(*j, *k);
    EXPECT_EQ(std::as_const(*dst)[*j], 0.0);
    // dst was assigned before n became 7.0 in src, and it keeps its own values.
    EXPECT_EQ(std::as_const(*dst)[*n], 3.0);
}

TEST(MeshValues, ResizeAndRangeOfOneArray) {
    LocationMeshData a(2);
    a[0] = Location(2, 0, 0);
    a[1] = Location(1, 9, 9);
    // Both bounds start at a[0]. Whole values are compared, so lo becomes (1, 9, 9) with its
    // larger y, while hi stays (2, 0, 0).
    Location lo(2, 0, 0), hi(2, 0, 0);
    a.Range(lo, hi);
    EXPECT_EQ(lo.x, 1.0);
    EXPECT_EQ(lo.y, 9.0);
    EXPECT_EQ(hi.x, 2.0);
    EXPECT_EQ(hi.y, 0.0);
    a.Resize(1152);
    EXPECT_EQ(a.size(), 1152);
    EXPECT_EQ(a[0].x, 2.0);
    EXPECT_EQ(a[1151].x, 0.0);
    // An array without slots has no first value to work on; Fill and Mul must accept it and leave
    // it empty.
    RealMeshData empty(0);
    empty.Fill(3.0);
    empty.Mul(2.0);
    EXPECT_EQ(empty.size(), 0);
}

}  // namespace
