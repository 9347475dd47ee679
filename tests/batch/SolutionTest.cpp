/*
 * Exercises the storage a structure keeps for a solution variable: node fields for the value and
 * its copies, equation numbers, and the same quantities held by bound number. EnsureSolution finds
 * or makes the storage for a structure and a SolutionID, and the DC, transient and AC setups add
 * the fields they need. Copying, swapping, gathering and clearing then work on those fields.
 * Variables outlive the tests in a process-wide list, while storages go with their structure, so
 * each test builds its own structure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fields/FieldsTestSupport.h"
#include "batch/Solution.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "mesh/Edge.h"
#include "mesh/Node.h"

namespace {

using namespace fieldstest;

// A 1D, 2D or 3D structure of two materials on shared points.
std::unique_ptr<FieldServer> Structure(int dim) {
    auto f = std::make_unique<FieldServer>("Sol" + std::to_string(dim));
    f->SetDimension(dim);
    Mesh& ox = f->MakeBulk(*MakeMaterial("Oxide"));
    Mesh& si = f->MakeBulk(*MakeMaterial("Silicon"));
    if (dim == 1) {
        // Oxide gets nodes at 0, 1, 2 and silicon at 2, 3, 4, 5: seven nodes over six points,
        // since the shared point has a node in each mesh.
        for (int i = 0; i < 2; ++i) new Edge(ox, NodeAt(ox, i, 0), NodeAt(ox, i + 1, 0));
        for (int i = 2; i < 5; ++i) new Edge(si, NodeAt(si, i, 0), NodeAt(si, i + 1, 0));
    } else if (dim == 2) {
        Rect(ox, 0, 1, 1, 0, 2, 2);
        Rect(si, 1, 3, 2, 0, 2, 2);
    } else {
        Cube(ox, 0);
        Cube(si, 1);
    }
    return f;
}

// Every value of the field at the nodes of every mesh.
std::vector<double> Values(FieldServer& f, const RealData& d) {
    // The order is mesh by mesh, then node by node, so two results from one structure compare
    // position by position; a shared point appears once for each mesh that has a node there.
    std::vector<double> v;
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) v.push_back(d[*n]);
    return v;
}

int Count(FieldServer& f) { return f.fields().count(); }

// The parameter is the structure's dimension.
class SolutionTest : public ::testing::TestWithParam<int> {};

TEST_P(SolutionTest, NewStorageStartsAtTheInitialValueOnEveryMesh) {
    auto f = Structure(GetParam());
    SolutionID& pos = AddNewSolID("StPositive");
    SolutionID& neg = AddNewSolID("StNegative");
    // The flag is set before the storage is made because the first fill depends on it: 0 with it,
    // 1 without.
    neg.SetNegative(true);
    Solution& p = EnsureSolution(*f, pos);
    Solution& n = EnsureSolution(*f, neg);
    EXPECT_EQ(&EnsureSolution(*f, pos), &p);
    EXPECT_EQ(FindSolution(*f, neg), &n);
    EXPECT_EQ(Solutions(*f).count(), 2);
    ASSERT_NE(p.valueField, nullptr);
    EXPECT_EQ(p.valueField, f->RealFindMatch("StPositive"));
    EXPECT_EQ(p.oldField, f->RealFindMatch("StPositiveOld"));
    size_t nodes = 0;
    for (Mesh* m : f->meshes()) nodes += static_cast<size_t>(m->Nodes().count());
    EXPECT_EQ(Values(*f, *p.valueField), std::vector<double>(nodes, 1.0));
    EXPECT_EQ(Values(*f, *p.oldField), std::vector<double>(nodes, 1.0));
    EXPECT_EQ(Values(*f, *n.valueField), std::vector<double>(nodes, 0.0));
    ASSERT_NE(p.eqnNumbers, nullptr);
    EXPECT_FALSE(p.eqnNumbers->HasName());
    EXPECT_EQ(p.eqnNumbers->storeFlag(), 0);  // never written to a file
    // The transient and AC fields stay null until TranInit or ACInit asks for them.
    EXPECT_EQ(p.begField, nullptr);
    EXPECT_EQ(p.realField, nullptr);

    // Once per storage.
    int fields = Count(*f);
    // A repeated call with another initial value must add no field; the 7.0 must not reach the
    // existing values either, as the checks for 3.0 below confirm.
    p.DCInit(*f, 7.0);
    EXPECT_EQ(Count(*f), fields);

    // Except for the copy and the numbers deleted since: made again, the
    // copy from the value as it is now, the value kept.
    *p.valueField = 3.0;
    // Deleting a field through the structure also nulls the storage's pointer to it, which is how
    // the next DCInit can tell what to make again.
    f->DataDelete(*p.oldField);
    f->DataDelete(*p.eqnNumbers);
    ASSERT_EQ(p.oldField, nullptr);
    ASSERT_EQ(p.eqnNumbers, nullptr);
    p.DCInit(*f, 7.0);
    EXPECT_EQ(Count(*f), fields);
    ASSERT_NE(p.oldField, nullptr);
    EXPECT_NE(p.eqnNumbers, nullptr);
    EXPECT_EQ(Values(*f, *p.oldField), std::vector<double>(nodes, 3.0));
    EXPECT_EQ(Values(*f, *p.valueField), std::vector<double>(nodes, 3.0));
}

TEST_P(SolutionTest, AVectorVariableHasOneComponentFieldPerDimension) {
    auto f = Structure(GetParam());
    SolutionID& v = AddNewSolID("StDisp");
    // Set before the storage is made, so that it gets component fields in place of a single value
    // field.
    v.SetDim(true);
    Solution& s = EnsureSolution(*f, v);
    const int dim = GetParam();
    EXPECT_EQ(s.components, dim);
    const char* axis[3] = {".x", ".y", ".z"};
    for (int c = 0; c < 3; ++c) {
        RealData* d = f->RealFindMatch(std::string("StDisp") + axis[c]);
        // In 2D, for example, .x and .y exist and .z does not; the storage's pointer for the
        // missing axis is null, like the failed lookup.
        EXPECT_EQ(d != nullptr, c < dim) << c;
        EXPECT_EQ(s.componentFields[c], d);
        EXPECT_EQ(s.componentEqnNumbers[c] != nullptr, c < dim);
        if (d != nullptr) {
            for (double x : Values(*f, *d)) EXPECT_EQ(x, 0.0);
        }
    }
    EXPECT_EQ(f->RealFindMatch("StDisp"), nullptr);
    EXPECT_EQ(s.valueField, nullptr);

    // VecCur writes the components as one location.
    *s.componentFields[0] = 2.0;
    // The last axis gets a value of its own, so a component written to the wrong place shows: the
    // location is (2, 0, 0) in 1D, (2, 3, 0) in 2D and (2, 0, 3) in 3D.
    if (dim > 1) *s.componentFields[dim - 1] = 3.0;
    LocationData* target = new LocationData(*f, Element::kNode, "StCur");
    EXPECT_EQ(s.VecCur(*f, *target), 1);
    Node* any = f->meshes()[0]->Nodes()[0];
    Location want(2.0, dim == 2 ? 3.0 : 0.0, dim == 3 ? 3.0 : 0.0);
    EXPECT_EQ((*target)[*any].x, want.x);
    EXPECT_EQ((*target)[*any].y, want.y);
    EXPECT_EQ((*target)[*any].z, want.z);
    Solution& scalar = EnsureSolution(*f, AddNewSolID("StScalar"));
    *target = Location(9, 9, 9);
    // A scalar variable has no components to write: the call returns 0 and leaves the target as it
    // was.
    EXPECT_EQ(scalar.VecCur(*f, *target), 0);
    EXPECT_EQ((*target)[*any].x, 9.0);
}

// The three runs share one process, so AddNewSolID hands back the same variables from the second
// run on; the storages are new because each run has its own structure.
INSTANTIATE_TEST_SUITE_P(Dimensions, SolutionTest, ::testing::Values(1, 2, 3));

TEST(Solution, AnExistingFieldIsAdoptedWithItsValues) {
    auto f = Structure(2);
    RealData* held = new RealData(*f, Element::kNode, "StHeld");
    // Numbering the nodes 0, 1, 2 and so on gives each a distinct value, so a refill or a change
    // of order would show.
    int i = 0;
    for (Mesh* m : f->meshes())
        for (Node* n : m->Nodes()) (*held)[*n] = i++;
    Solution& s = EnsureSolution(*f, AddNewSolID("StHeld"));
    EXPECT_EQ(s.valueField, held);
    EXPECT_EQ(Values(*f, *s.oldField), Values(*f, *held));
    EXPECT_EQ(Values(*f, *held).back(), i - 1);

    // A field of the name on other elements only takes nodes too.
    RealData* onEdges = new RealData(*f, Element::kEdge, "StEdges");
    Solution& e = EnsureSolution(*f, AddNewSolID("StEdges"));
    EXPECT_EQ(e.valueField, onEdges);
    EXPECT_TRUE(onEdges->DefinedOn(Element::kNode));
    // The nodes had no values in this field before, so they receive the initial value, unlike the
    // adopted node field above.
    for (double x : Values(*f, *onEdges)) EXPECT_EQ(x, 1.0);
}

TEST(Solution, TranInitOverwritesOldAndBegWithTheValue) {
    auto f = Structure(1);
    RealData* old = new RealData(*f, Element::kNode, "StTranOld");
    RealData* beg = new RealData(*f, Element::kNode, "StTranBeg");
    *old = 5.0;
    *beg = 6.0;
    // Built directly, so it is not among the structure's storages; being declared after f, it is
    // destroyed before it.
    Solution s(*f, AddNewSolID("StTran"));
    // No value field exists yet, so it starts at 2.0, and that value replaces the 5.0 and 6.0
    // already in the two copies.
    s.TranInit(*f, 2.0);
    EXPECT_EQ(s.oldField, old);
    EXPECT_EQ(s.begField, beg);
    for (double x : Values(*f, *old)) EXPECT_EQ(x, 2.0);
    for (double x : Values(*f, *beg)) EXPECT_EQ(x, 2.0);
    ASSERT_NE(s.eqnNumbers, nullptr);

    s.ACInit(*f, 0.5);
    EXPECT_EQ(s.realField, f->RealFindMatch("StTranReal"));
    EXPECT_EQ(s.imagField, f->RealFindMatch("StTranImag"));
    for (double x : Values(*f, *s.imagField)) EXPECT_EQ(x, 0.5);
    // The real and imaginary parts are separate unknowns and need separate equation numbers.
    EXPECT_NE(s.realEqnNumbers, s.imagEqnNumbers);
}

TEST(Solution, CopyAndSwapMoveFieldsAndBoundValues) {
    auto f = Structure(1);
    Solution& s = EnsureSolution(*f, AddNewSolID("StCopy"));
    s.TranInit(*f, 0.0);
    s.SetBoundCount(2);
    *s.valueField = 3.0;
    s.BoundValue(Solution::kValue, 1) = 7.0;
    s.Copy(Solution::kValue, Solution::kOld);
    for (double x : Values(*f, *s.oldField)) EXPECT_EQ(x, 3.0);
    EXPECT_EQ(s.BoundValue(Solution::kOld, 1), 7.0);
    *s.begField = 4.0;
    s.BoundValue(Solution::kBeg, 0) = 1.0;
    // Before the swap the value has 3 at the nodes and 7 at bound 1, and the beginning copy has 4
    // at the nodes and 1 at bound 0. Both sets must change places together.
    s.Swap(Solution::kValue, Solution::kBeg);
    for (double x : Values(*f, *s.valueField)) EXPECT_EQ(x, 4.0);
    for (double x : Values(*f, *s.begField)) EXPECT_EQ(x, 3.0);
    EXPECT_EQ(s.BoundValue(Solution::kValue, 0), 1.0);
    EXPECT_EQ(s.BoundValue(Solution::kBeg, 1), 7.0);
}

// Equation numbers are 1-based (the row is the magnitude less one) at
// nodes and bounds alike; bound numbers count from 0 and have no fixed
// limit.
TEST(Solution, ZeroVectorAndClearEqnNumReachNodesAndBounds) {
    auto f = Structure(1);
    Solution& s = EnsureSolution(*f, AddNewSolID("StNumbers"));
    s.ACInit(*f, 0.0);
    std::vector<Node*> nodes;
    for (Mesh* m : f->meshes())
        for (Node* n : m->Nodes()) nodes.push_back(n);
    const int kBounds = 300;
    // Bound arrays are sized before they are indexed; the last valid number is 299.
    s.SetBoundCount(kBounds);
    // Seven nodes give nine rows, so the bound numbered 9 below falls on index 8, the last one.
    const int rows = static_cast<int>(nodes.size()) + 2;
    (*s.eqnNumbers)[*nodes[0]] = 1;
    (*s.eqnNumbers)[*nodes[1]] = -2;  // a signed number: row 1
    s.BoundEqn(Solution::kBoundDC, kBounds - 1) = rows;
    (*s.realEqnNumbers)[*nodes[2]] = 3;
    (*s.imagEqnNumbers)[*nodes[2]] = 4;
    (*s.imagEqnNumbers)[*nodes[3]] = 5;  // no real number there: left alone
    VectorDynamic v(rows);
    v = 1.0;
    s.ZeroVector(*f, kSolverDiffuse, v);
    std::vector<double> got(v.data(), v.data() + rows);
    std::vector<double> want(static_cast<size_t>(rows), 1.0);
    // Numbers 1, -2 and 9 clear indices 0, 1 and 8; the AC numbers 3, 4 and 5 must have no effect
    // in this solve.
    want[0] = want[1] = want[static_cast<size_t>(rows - 1)] = 0.0;
    EXPECT_EQ(got, want);
    v = 1.0;
    s.ZeroVector(*f, kSolverAC, v);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 0.0);
    // Index 4 belongs to the imaginary number 5, whose node has no real number, so it is skipped.
    EXPECT_EQ(v[4], 1.0);

    s.BoundValue(Solution::kValue, 5) = 2.0;
    s.BoundValue(Solution::kReal, 5) = 2.0;
    // This clears the DC numbers and the value's bound entries but leaves the AC side, which the
    // kSolverAC call below clears in turn.
    s.ClearEqnNum(kSolverDevice);
    EXPECT_EQ((*s.eqnNumbers)[*nodes[1]], 0);
    EXPECT_EQ(s.BoundEqn(Solution::kBoundDC, kBounds - 1), 0);
    EXPECT_EQ(s.BoundValue(Solution::kValue, 5), 0.0);
    EXPECT_EQ(s.BoundValue(Solution::kReal, 5), 2.0);
    EXPECT_EQ((*s.realEqnNumbers)[*nodes[2]], 3);
    s.ClearEqnNum(kSolverAC);
    EXPECT_EQ((*s.realEqnNumbers)[*nodes[2]], 0);
    EXPECT_EQ(s.BoundValue(Solution::kReal, 5), 0.0);
}

TEST(Solution, SetFluxStoresByBoundNumber) {
    auto f = Structure(2);
    ContactBound& c = MakeContactBound(*f, *MakeBound("StContact"));
    ContactBound& d = MakeContactBound(*f, *MakeBound("StContact2"));
    Solution& s = EnsureSolution(*f, AddNewSolID("StFlux"));
    // Called once both contacts exist, so that the count covers their numbers, which index the
    // bound values.
    s.SetBoundCount(f->boundCount());
    EXPECT_EQ(s.SetFlux(2.5, d, Solution::kValue, 0), 2.5);
    EXPECT_EQ(s.BoundValue(Solution::kValue, d.number()), 2.5);
    EXPECT_EQ(s.BoundValue(Solution::kValue, c.number()), 0.0);
    s.SetFlux(1.5, c, Solution::kComponent, 2);
    // Component copies follow one another from kComponent, so axis 2 is read at kComponent + 2.
    EXPECT_EQ(s.BoundValue(Solution::kComponent + 2, c.number()), 1.5);
    s.SetFlux(9.0, c, 6, 0);  // beyond the copies: nothing
    EXPECT_EQ(s.BoundValue(Solution::kValue, c.number()), 0.0);
}

TEST(Solution, GatherReadsTheCopyAtABatchPosition) {
    auto f = Structure(1);
    Solution& s = EnsureSolution(*f, AddNewSolID("StGather"));
    NodeBlock block;
    block.length = 2;
    Node* a = f->meshes()[0]->Nodes()[0];
    Node* b = f->meshes()[1]->Nodes()[1];
    (*s.valueField)[*a] = 4.0;
    (*s.valueField)[*b] = 5.0;
    // The block takes the nodes in the reverse of mesh order, so the result 5, 4 shows that Gather
    // follows block positions.
    block.set(*b, 0);
    block.set(*a, 1);
    const Vector& first = s.Gather(block, Solution::kValue, 0);
    EXPECT_EQ(first[0], 5.0);
    EXPECT_EQ(first[1], 4.0);
    block.length = 1;
    const Vector& second = s.Gather(block, Solution::kOld, 0);
    // Both calls return the same buffer, so a result must be used before the next Gather, which
    // overwrites and resizes it.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(second[0], 1.0);
}

// The structure owns its storages: deleting a field, clearing the data or
// clearing the structure never leaves a storage pointing at a deleted field.
TEST(Solution, StoragesFollowTheStructuresFieldsAndClears) {
    auto f = Structure(2);
    SolutionID& id = AddNewSolID("StGone");
    Solution& s = EnsureSolution(*f, id);
    f->DataDelete(*s.valueField);
    EXPECT_EQ(s.valueField, nullptr);
    EXPECT_NE(s.oldField, nullptr);
    EnsureSolution(*f, id);  // remade on next use
    ASSERT_NE(s.valueField, nullptr);
    EXPECT_EQ(s.valueField, f->RealFindMatch("StGone"));
    // Clearing the data removes the fields but keeps the storage object, so s can still be read
    // here.
    f->cleardata();
    EXPECT_EQ(s.valueField, nullptr);
    EXPECT_EQ(s.oldField, nullptr);
    EXPECT_EQ(s.eqnNumbers, nullptr);

    std::vector<FieldServer*> dropped;
    solutionsDropped = [&](FieldServer& g) { dropped.push_back(&g); };
    // This drops the storages themselves, so s must not be used from here on.
    f->clear();
    EXPECT_EQ(dropped, std::vector<FieldServer*>{f.get()});
    EXPECT_EQ(FindSolution(*f, id), nullptr);
    EnsureSolution(*f, id);
    // Destroying the structure calls the hook a second time. The pointer it records is dead
    // afterwards, so the check reads just the count.
    f.reset();
    EXPECT_EQ(dropped.size(), 2u);
    // The hook refers to a local vector and must be removed before that vector goes.
    solutionsDropped = nullptr;
}

TEST(Solution, ACircuitVariableGetsTheStorageOfTheInstalledMaker) {
    auto f = Structure(1);
    SolutionID& ckt = AddNewSolID("StCircuit");
    ckt.SetCircuit(true);
    EXPECT_NE(EnsureSolution(*f, ckt).valueField, nullptr);  // no maker: a plain storage
    // A second structure is needed, because the first already has a plain storage for this
    // variable and would return that one.
    auto g = Structure(1);
    Solution* made = nullptr;
    makeCircuitSolution = [&](FieldServer& where, const SolutionID& s) {
        made = new Solution(where, s);
        return made;
    };
    // The structure takes over the object the maker returns, so the test does not delete it.
    EXPECT_EQ(&EnsureSolution(*g, ckt), made);
    EXPECT_EQ(Solutions(*g).count(), 1);
    // The maker writes to a local variable, so it must not stay installed after the test.
    makeCircuitSolution = nullptr;
}

}  // namespace
