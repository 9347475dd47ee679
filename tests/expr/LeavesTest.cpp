// The leaves that read the simulation: the stored copies and components of
// solution variables, the sides of an interface, data fields and
// coordinates, and circuit nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "EvalFixture.h"
#include "expr/CktNode.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "shell/Error.h"
#include "shell/Options.h"

namespace {

using namespace evaltest;

// One fixture serves the three suites named by the aliases below. Each test gets its own mesh,
// with the triangles in cells_ for FillBatch to load.
class Leaves : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        Build(2);
        cells_ = Triangles();
    }

    // Passes only if f throws a TervanError whose text equals the whole message. An exception of
    // another type is not caught here and ends the test.
    template <class F>
    void ExpectRefused(F f, const std::string& message) {
        try {
            f();
            ADD_FAILURE() << "not refused: " << message;
        } catch (const TervanError& err) {
            EXPECT_EQ(err.what(), message);
        }
    }

    std::vector<Element*> cells_;
};

using SolExprTest = Leaves;
using DataFieldTest = Leaves;
using CktExprTest = Leaves;

// The batch's time point picks Old or Beg; Real and Imag always read their
// own copy; the point forms read the current copy.
TEST_F(SolExprTest, BatchesReadTheStoredCopyTheyAskFor) {
    // Each copy gets its own constant, 10 * (k + 1): kValue 10, kOld 20, kBeg 30, kReal 40, kImag
    // 50. The number read back thus tells which copy it came from.
    const int copies[] = {Solution::kValue, Solution::kOld, Solution::kBeg, Solution::kReal, Solution::kImag};
    for (int k = 0; k < 5; ++k)
        SetField(ValueField("S", copies[k]), *mesh_, [k](const Location&) { return 10.0 * (k + 1); });
    // Time point 2 asks for the current copy, 1 for Old and 0 for Beg. Plain S at time point 1
    // gives 20 in the batch but 10 at a node, while S(Real) gives 40 in both.
    struct Case {
        const char* text;
        int timePoint;
        double batch;
        double point;
    } cases[] = {
        {"S", 2, 10, 10},        {"S", 1, 20, 10},       {"S", 0, 30, 10},
        {"S(Real)", 1, 40, 40},  {"S(Imag)", 0, 50, 50}, {"S(Real)", 2, 40, 40},
    };
    for (const Case& c : cases) {
        Hold e(ParseOn(c.text));
        ASSERT_NE(e.get(), nullptr) << c.text << ": " << error;
        FillBatch(info(), *mesh_, cells_, 2, c.timePoint);
        // The middle index is component 1: a scalar leaf has to fill the further components of the
        // batch, not just component 0.
        EXPECT_EQ(e->NodeEvaluate(info())[1][1][0], c.batch) << c.text << " time point " << c.timePoint;
        EXPECT_NEAR(e->QuadEvaluate(0, info())[1][1], c.batch, 1e-12) << c.text;
        EXPECT_NEAR(e->QuadDerivative(0, info())[2][0][1], c.batch, 1e-12) << c.text;
        EXPECT_EQ(e->Compute(NodeAt(*mesh_, 0, 1)).v[0], c.point) << c.text;
    }
}

TEST_F(SolExprTest, VectorVariablesReadTheirComponentFields) {
    Solution& disp = structure_->Storage(Variable("Disp"));
    SetField(*disp.componentFields[0], *mesh_, [](const Location& p) { return 1.0 + p.x; });
    SetField(*disp.componentFields[1], *mesh_, [](const Location& p) { return 5.0 + p.y; });
    Node& n = NodeAt(*mesh_, 1, 1);

    Hold all(ParseOn("Disp"));
    Hold y(ParseOn("Disp(Y)"));
    FillBatch(info(), *mesh_, cells_, 2);
    // The place of n within the first triangle depends on how the triangle lists its nodes, so it
    // is searched for. Left at -1 it could not index the result, hence the ASSERT.
    int at = -1;
    for (int p = 0; p < 3; ++p)
        if (info().nodes[p].node[0] == &n) at = p;
    ASSERT_GE(at, 0);
    NodeValues& a = all->NodeEvaluate(info());
    EXPECT_EQ(a[at][0][0], 2.0);
    EXPECT_EQ(a[at][1][0], 6.0);
    NodeValues& b = y->NodeEvaluate(info());
    EXPECT_EQ(b[at][0][0], 6.0) << "every component reads y";
    EXPECT_EQ(b[at][1][0], 6.0);

    SelRet v = all->Compute(n);
    EXPECT_EQ(v.kind, 1);
    EXPECT_EQ(v.v[0], 2.0);
    EXPECT_EQ(v.v[1], 6.0);
    EXPECT_EQ(v.v[2], 0.0) << "no z in two dimensions";
    SelRet one = y->Compute(n);
    EXPECT_EQ(one.kind, 0) << "a chosen component is a scalar";
    EXPECT_EQ(one.v[0], 6.0);
    // Both fields are linear, so interpolation inside the triangle gives 1 + 0.5 and 5 + 0.25 up
    // to rounding.
    Location mid(0.5, 0.25, 0.0);
    SelRet inside = all->Compute(mid, *cells_[0]);
    EXPECT_EQ(inside.kind, 1);
    EXPECT_NEAR(inside.v[0], 1.5, 1e-12);
    EXPECT_NEAR(inside.v[1], 5.25, 1e-12);
}

// On an interface batch node positions come in groups of three (the
// interface node, the first material's, the second material's): a leaf
// parsed for one side reads that side's position of each group, and the
// place indicator of a side is 1 at that side's positions only.
TEST_F(SolExprTest, InterfaceLeavesReadTheirSide) {
    Mesh& ifaceMesh = f_->MakeInterface(*iface);  // Oxide_Silicon: Oxide first
    RealData& s = ValueField("S");
    ElementInfo& b = info();
    // FillBatch comes first, and the lines after it reshape the batch by hand into one interface
    // element with six node positions, two groups of three.
    FillBatch(b, *mesh_, cells_, 1);
    b.mesh = &ifaceMesh;
    b.interfaceFlag = 1;
    b.nodesPerElement = 6;
    b.length = 1;
    for (int p = 0; p < 6; ++p) {
        Node& n = NodeAt(*mesh_, 5.0 + p, 0.0);
        // Position p holds 10 + p, so the second group reads 13 at the interface node, 14 on the
        // oxide and 15 on the silicon.
        s[n] = 10.0 + p;
        b.nodes[p].length = 1;
        b.nodes[p].set(0, n);
    }
    struct Case {
        const Region* side;
        double atThree;
    } cases[] = {{silicon, 15}, {oxide, 14}, {nullptr, 13}};
    for (const Case& c : cases) {
        Hold e(ParseOn("S", iface, c.side));
        ASSERT_NE(e.get(), nullptr) << error;
        // The batch is not refilled between cases, so the cache is cleared by hand before each
        // evaluation.
        GlobalExpr.ClearCache();
        EXPECT_EQ(e->NodeEvaluate(b)[3][0][0], c.atThree) << (c.side ? c.side->pdbName() : "interface");
    }

    // The field first is the offset within a group of three where the indicator is 1. Silicon
    // gives 0, 0, 1, 0, 0, 1 over the six positions; nitride, on neither side, is expected at
    // offset 0, the interface node.
    struct PlaceCase {
        const Region* region;
        int first;
    } places[] = {{silicon, 2}, {oxide, 1}, {nitride, 0}};
    for (const PlaceCase& c : places) {
        Hold p(GlobalExpr.PlaceMakeMatch(kModRegion, c.region));
        GlobalExpr.ClearCache();
        NodeValues& v = p->ForceNodeEval(b);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(v[k][0][0], k % 3 == c.first ? 1.0 : 0.0) << c.region->pdbName() << " " << k;
    }
    Hold plain(GlobalExpr.PlaceMakeMatch(kModNone, nullptr));
    ExpectRefused([&] { plain->ForceNodeEval(b); }, "not a region material indicated at interface???");
}

TEST_F(SolExprTest, MissingStorageOrCopiesAreErrors) {
    Hold e(ParseOn("S*2"));
    // The storage stays but lacks the one copy that time point 0 reads, so the message names SBeg
    // and not the storage.
    structure_->Storage(Variable("S")).begField = nullptr;
    FillBatch(info(), *mesh_, cells_, 1, 0);
    ExpectRefused([&] { e->NodeEvaluate(info()); }, "solution S has no SBeg values on this structure");
    // After ClearSolExpr the tree still held by e reports the storage itself as missing, in the
    // batch and at a node alike.
    GlobalExpr.ClearSolExpr();
    FillBatch(info(), *mesh_, cells_, 1);
    ExpectRefused([&] { e->NodeEvaluate(info()); }, "solution S has no storage on this structure");
    ExpectRefused([&] { e->Compute(NodeAt(*mesh_, 0, 0)); }, "solution S has no storage on this structure");
}

TEST_F(DataFieldTest, CoordinatesReadInTheUsersLengthUnit) {
    // The length scale is a global option, so the old value is kept and put back on the last line
    // for the tests that run later.
    double old = simopts.lengthScale;
    simopts.lengthScale = 1e-4;  // micrometres
    Node& n = NodeAt(*mesh_, 2e-4, 3e-4);
    Hold x(ParseOn("x"));
    Hold y(ParseOn("y"));
    EXPECT_NEAR(x->Compute(n).v[0], 2.0, 1e-12);
    EXPECT_NEAR(y->Compute(n).v[0], 3.0, 1e-12);
    Location at(0.5, 0.25, 0.0);
    // Coordinates are divided by the length scale: 0.5 / 1e-4 = 5000, as 2e-4 / 1e-4 = 2 above.
    EXPECT_NEAR(x->Compute(at, *cells_[0]).v[0], 5000.0, 1e-9);
    FillBatch(info(), *mesh_, cells_, 3);
    NodeValues& v = x->NodeEvaluate(info());
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(v[p][c][0], info().nodes[p].node[0]->position().x / 1e-4, 1e-9) << "every component";
    simopts.lengthScale = old;
}

TEST_F(DataFieldTest, ANonFiniteFieldValueIsAGatherProblem) {
    RealData& d = DataField("Doping");
    SetField(d, *mesh_, [](const Location&) { return 1.0; });
    Node& n = NodeAt(*mesh_, 1, 1);
    // One infinite node among ones is enough for the batch forms to refuse, whether the leaf is
    // evaluated alone or inside a product.
    d[n] = std::numeric_limits<double>::infinity();
    Hold e(ParseOn("Doping*2"));
    Hold leaf(ParseOn("Doping"));
    FillBatch(info(), *mesh_, cells_, 1);
    ExpectRefused([&] { e->ForceNodeEval(info()); }, "Gather problem");
    ExpectRefused([&] { leaf->NodeEvaluate(info()); }, "Gather problem");
    ExpectRefused([&] { leaf->QuadEvaluate(0, info()); }, "Gather problem");
    EXPECT_TRUE(std::isinf(e->Compute(n).v[0])) << "the point forms do not test";
}

TEST_F(CktExprTest, CircuitNodesGiveTheirValueInTheCurrentMode) {
    CktNode& out = structure_->AddCircuitNode("out");
    out.SetBase("2.5");
    out.SetReal("0.5");
    out.SetImag("[expr {0.25}]");
    Hold e(ParseOn("out*2"));
    Hold leaf(ParseOn("out"));
    ASSERT_NE(e.get(), nullptr) << error;
    // The real and imaginary parts are added to the base: SetReal gives 2.5 + 0.5 = 3.0 and
    // SetImag 2.5 + 0.25 = 2.75, while SetDC and SetTran read the base alone.
    struct Case {
        void (Expr::*mode)();
        double value;
    } cases[] = {{&Expr::SetDC, 2.5}, {&Expr::SetReal, 3.0}, {&Expr::SetImag, 2.75}, {&Expr::SetTran, 2.5}};
    // The mode is set on the product, so it has to reach the circuit leaf below it. The batch is
    // refilled after each change of mode.
    for (const Case& c : cases) {
        (e.get()->*c.mode)();
        FillBatch(info(), *mesh_, cells_, 1);
        EXPECT_EQ(e->ForceNodeEval(info())[2][0][1], 2.0 * c.value);
    }
    FillBatch(info(), *mesh_, cells_, 1);
    Location at(0.5, 0.25, 0.0);
    ExpectRefused([&] { leaf->QuadEvaluate(0, info()); }, "Quad Evaluate of a circuit term");
    ExpectRefused([&] { leaf->QuadDerivative(0, info()); }, "Deriv Evaluate of a circuit term");
    ExpectRefused([&] { leaf->Compute(NodeAt(*mesh_, 0, 0)); }, "evaluation of a circuit node on a node?");
    ExpectRefused([&] { leaf->Compute(at, *cells_[0]); }, "evaluation of a circuit node in an element?");
    // A circuit node does not depend on S, so the derivative comes out as a constant.
    Hold d(e->Derivative(Variable("S")));
    EXPECT_EQ(d->type(), kConstExpr);
}

// A plain number is read once when set, others through Tcl every time; each
// gives Tcl's own value to the bit.
TEST_F(CktExprTest, PlainNumbersGiveTclsValue) {
    // The flag plain tells whether PlainNumber accepts the text. A refusal need not be an error:
    // 2*0.25 is not plain, yet Tcl gives 0.5 for it.
    struct Case {
        const char* text;
        bool plain;
    } cases[] = {
        {"0", true}, {"0.8", true}, {"-0.05", true}, {"0.15000000000000002", true}, {"1e-3", true},
        {"2.5E+2", true}, {".5", true}, {"5.", true}, {"123456789012345", true}, {"-0.0", false},
        {"-0", false}, {"010", false}, {"0x10", false}, {"+1", false}, {" 1", false}, {"1 ", false},
        {"1234567890123456789", false}, {"1e400", false}, {"1e-400", false}, {"Inf", false}, {"1e", false},
        {"-", false}, {".", false}, {"1.5.2", false}, {"2*0.25", false},
    };
    CktNode& node = structure_->AddCircuitNode("v");
    for (const Case& c : cases) {
        double value = 0.0;
        EXPECT_EQ(PlainNumber(c.text, value), c.plain) << c.text;
        double tcl = 0.0;
        std::string error;
        const bool ok = exprtcl::ExprDouble(interp(), c.text, tcl, error);
        node.SetBase(c.text);
        // What Tcl cannot evaluate, such as 1.5.2, must not count as plain and must make Value
        // throw; there is then no number to compare.
        if (!ok) {
            EXPECT_FALSE(c.plain) << c.text;
            EXPECT_THROW(node.Value(interp(), 0), TervanError) << c.text;
            continue;
        }
        const double got = node.Value(interp(), 0);
        // The bytes are compared because == holds between 0.0 and -0.0, and -0.0 is one of the
        // texts.
        EXPECT_EQ(std::memcmp(&got, &tcl, sizeof got), 0) << c.text << ": " << got << " against " << tcl;
    }
}

TEST_F(CktExprTest, AForgottenNodeIsNeitherSharedNorRead) {
    CktNode& out = structure_->AddCircuitNode("out");
    out.SetBase("2.5");
    Hold first(ParseOn("out*2"));
    Hold again(ParseOn("out*2"));
    ASSERT_NE(first.get(), nullptr) << error;
    EXPECT_EQ(first.get(), again.get()) << "equal texts share one node";
    // Forgetting cuts the trees already parsed off from the node, though first and again keep them
    // alive. The node itself stays in the structure, so the next parse finds it and reads 2.5 * 2
    // = 5.
    GlobalExpr.ForgetCircuitNode(out);
    Hold fresh(ParseOn("out*2"));
    ASSERT_NE(fresh.get(), nullptr) << error;
    EXPECT_NE(fresh.get(), first.get()) << "no later parse shares a forgotten leaf";
    FillBatch(info(), *mesh_, cells_, 1);
    EXPECT_EQ(fresh->ForceNodeEval(info())[2][0][1], 5.0);
    FillBatch(info(), *mesh_, cells_, 1);
    ExpectRefused([&] { first->ForceNodeEval(info()); }, "circuit node out is gone");
}

}  // namespace
