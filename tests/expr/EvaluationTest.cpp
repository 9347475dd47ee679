// Batch evaluation against the point forms, the cache rules of the array
// forms, the nodal pre-computation and the point forms' kind rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EvalFixture.h"
#include "expr/ConstExpr.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "shell/Error.h"

namespace {

using namespace evaltest;

// Compares the batch forms of an expression with its point form Compute, and checks when cached or
// stored results may be reused. A test builds a mesh, writes node fields, and calls FillBatch,
// which clears the expression caches and loads the element geometry; only then does it ask for
// values. A field or time changed after that shows in batch results only once the batch is filled
// again. Values kept by NodalStore are tied to a pass number that a later batch must carry to use
// them. The last tests install a strain hook to see how tensor results combine.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Evaluation : public EvalFixture {
protected:
    // Smooth, positive-where-needed values for S, T and Doping.
    void SetValues() {
        // The fields keep the table expressions defined on the meshes used: S is at least 0.2, T
        // at least 1, and Doping stays positive, for example 3 - 2 = 1 at node (2, 0). S is
        // exactly 0.2 at the origin, which the breakdown test relies on.
        SetField(ValueField("S"), *mesh_,
                 [](const Location& p) { return 0.2 + 0.5 * p.x + 0.3 * p.y + 0.1 * p.x * p.y + 0.2 * p.z; });
        SetField(ValueField("T"), *mesh_,
                 [](const Location& p) { return 1.0 + p.x * p.x + 0.5 * p.y + 0.3 * p.z * p.x; });
        SetField(DataField("Doping"), *mesh_, [](const Location& p) { return 3.0 - p.x + 2.0 * p.y * p.y; });
    }

    // For every expression: at every quadrature point of every element the
    // batch value equals the value at that point, the per-node form at q
    // repeats it at every node position, and (for expressions that have
    // node values) the node values equal the value at each node.
    void ExpectBatchEqualsPoints(const std::vector<Element*>& cells, const std::vector<std::string>& table) {
        // SetField writes only nodes that already exist, so the cells must have been created
        // before this call.
        SetValues();
        for (const std::string& text : table) {
            Hold e(ParseOn(text));
            ASSERT_NE(e.get(), nullptr) << text << ": " << error;
            // Filling again for each expression clears the caches, so no row can be answered with
            // results computed for an earlier one.
            FillBatch(info(), *mesh_, cells, 1);
            for (int q = 0; q < info().quadPoints; ++q) {
                Values& v = e->QuadEvaluate(q, info());
                NodeValues& d = e->QuadDerivative(q, info());
                for (int i = 0; i < info().length; ++i) {
                    // The physical position is rebuilt from the batch's own shape values and node
                    // positions, so both forms are asked about the same point.
                    Location at = QuadPointOf(info(), q, i);
                    double expect = e->Compute(at, *info().element(i)).v[0];
                    // The bound is relative for large values and absolute near zero: an expected 3
                    // allows 4e-9, an expected 0 allows 1e-9.
                    EXPECT_NEAR(v[0][i], expect, 1e-9 * (1.0 + std::fabs(expect)))
                        << text << " q " << q << " entry " << i;
                    for (int p = 0; p < info().nodesPerElement; ++p)
                        EXPECT_DOUBLE_EQ(d[p][0][i], v[0][i]) << text << " node position " << p;
                }
            }
            // Expressions with gradients, such as GradX(S*T), exist only at quadrature points, so
            // they leave here after the checks above.
            if (e->isQuadPoint()) continue;
            NodeValues& nv = e->NodeEvaluate(info());
            for (int i = 0; i < info().length; ++i)
                for (int p = 0; p < info().nodesPerElement; ++p) {
                    double expect = e->Compute(*info().nodes[p].node[i]).v[0];
                    EXPECT_NEAR(nv[p][0][i], expect, 1e-12 * (1.0 + std::fabs(expect))) << text << " node " << p;
                }
        }
    }
};

// In the conditional row, S is 0.7 at (1, 0) but 1.1 at (1, 1), so the triangle batch has nodes on
// both sides of 0.8 and both branches must be merged entry by entry.
const std::vector<std::string> kTable2D = {
    "S*T + Doping",
    "exp(-S)*T^2 - log(T)/Doping",
    "(S > 0.8) ? sqrt(T) : erf(S)*Doping",
    "sin(x)*cos(y) + atan(S) - abs(S - T)",
    "f12(S) + T^S",
    "GradX(S*T) + GradY(S)",
    "MagGrad(S)*T",
    "dot(S, T*T)",
};

TEST_F(Evaluation, TrianglesAgreeWithThePointForms) {
    Build(2);
    ExpectBatchEqualsPoints(Triangles(), kTable2D);
}

TEST_F(Evaluation, QuadrilateralAgreesWithThePointFormsAtEachGaussPoint) {
    Build(2);
    // The returned triangles are dropped: a batch holds one shape, and the quadrilateral is
    // checked alone beside them.
    Triangles();
    ExpectBatchEqualsPoints(Quadrilateral(), kTable2D);
}

// The tetrahedra use both branches of T < 2, since T is 1 at the origin and 2 at (1, 0, 0). The
// brick has x >= 1 at every corner, so T is at least 2 there and only S is taken.
const std::vector<std::string> kTable3D = {
    "S*T/Doping",
    "exp(S - T)*(z + 1) + y^2",
    "(T < 2) ? log10(T) : S",
    "GradZ(S*T) - GradX(T)",
    "MagGrad(T*S) + dot(T, S)",
};

TEST_F(Evaluation, TetrahedraAndBrickAgreeWithThePointForms) {
    Build(3);
    std::vector<Element*> tets = Tetrahedra();
    std::vector<Element*> brick = Brick();
    // The shapes go in separate calls because FillBatch takes the node count, quadrature points
    // and shape values from the first element for the whole batch.
    ExpectBatchEqualsPoints(tets, kTable3D);
    ExpectBatchEqualsPoints(brick, kTable3D);
}

TEST_F(Evaluation, EmptySumAndProductAreZeroAndOneInEveryForm) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    ExprList none(2);
    Hold sum(new SumExpr(none));
    Hold product(new PrdExpr(none));
    // Two components are requested so that the empty forms must fill component 1 as well as
    // component 0.
    FillBatch(info(), *mesh_, cells, 2);
    Node& n = *info().nodes[0].node[0];
    Location at(0.3, 0.2, 0);
    for (auto c : {std::make_pair(sum.get(), 0.0), std::make_pair(product.get(), 1.0)}) {
        Expr& e = *c.first;
        // Indices run node position, component, entry. With three positions, two components and
        // two triangles, this is the last slot, which a partial fill would miss.
        EXPECT_EQ(e.ForceNodeEval(info())[2][1][1], c.second);
        EXPECT_EQ(e.QuadEvaluate(0, info())[1][1], c.second);
        EXPECT_EQ(e.QuadDerivative(0, info())[1][1][0], c.second);
        EXPECT_EQ(e.Compute(n).v[0], c.second);
        EXPECT_EQ(e.Compute(at, *cells[0]).v[0], c.second);
    }
}

TEST_F(Evaluation, QuadratureCachesAnswerOnlyForThePointTheyHold) {
    Build(2);
    Triangles();
    std::vector<Element*> quad = Quadrilateral();
    SetValues();
    Hold e(ParseOn("S*T + Doping"));
    FillBatch(info(), *mesh_, quad, 1);
    double at2 = e->QuadEvaluate(2, info())[0][0];
    // Filling again clears the caches, so at1 is computed without anything left from point 2.
    FillBatch(info(), *mesh_, quad, 1);
    double at1 = e->QuadEvaluate(1, info())[0][0];
    // If the two points had equal values, a stale answer could not be told from a correct one
    // below.
    ASSERT_NE(at1, at2);
    // The per-node form moves to point 2 while the last plain value asked for was at point 1. Each
    // later request must still match its own point, whichever form was used last.
    e->QuadDerivative(2, info());
    EXPECT_EQ(e->QuadEvaluate(2, info())[0][0], at2);
    EXPECT_EQ(e->QuadEvaluate(1, info())[0][0], at1);
    EXPECT_EQ(e->QuadDerivative(1, info())[2][0][0], at1);
}

TEST_F(Evaluation, CachesFollowTheComponentCountOfTheBatch) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    SetValues();
    Hold e(ParseOn("S*Doping"));
    FillBatch(info(), *mesh_, cells, 1);
    double one = e->NodeEvaluate(info())[1][0][1];
    e->QuadEvaluate(0, info());
    // Only the component count changes and the batch is not refilled, so the one-component caches
    // are still there and must be recognised as unsuitable.
    info().components = 3;
    NodeValues& three = e->NodeEvaluate(info());
    ASSERT_EQ(three.components(), 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(three[1][c][1], one) << "component " << c;
    info().components = 1;
    // Going back down must also be noticed, or the three-component result would be returned.
    EXPECT_EQ(e->NodeEvaluate(info()).components(), 1);
}

TEST_F(Evaluation, ANumericalBreakdownIsAnErrorAndTheNextAskComputesAgain) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    SetValues();
    Hold e(ParseOn("log(S - 0.2)"));  // S is 0.2 at the origin
    FillBatch(info(), *mesh_, cells, 1);
    // The second round must throw again. If the failed attempt had left its cache marked as valid,
    // the second call would return the infinity from log(0) without an error.
    for (int round = 0; round < 2; ++round) {
        try {
            e->ForceNodeEval(info());
            ADD_FAILURE() << "no numerical failure";
        } catch (const NumericalError& err) {
            EXPECT_STREQ(err.what(), "Values - computed a nan or infinite");
        }
    }
    // The point forms do not test: the caller sees the infinity.
    EXPECT_TRUE(std::isinf(e->Compute(NodeAt(*mesh_, 0, 0)).v[0]));
}

// Node values stored by one nodal pass are gathered only by the batches of
// that pass; any other batch computes them afresh, so a stored node never
// hands out values of an earlier state.
TEST_F(Evaluation, StoredNodeValuesServeOnlyTheirOwnPass) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    SetValues();
    Hold e(ParseOn("S*T"));
    FillBatch(info(), *mesh_, cells, 1);
    // Position 1 of entry 0 is the node read by each [1][..][0] below, so all the comparisons
    // concern the same node.
    Node& n = *info().nodes[1].node[0];
    double stored = e->Compute(n).v[0];

    ElementInfo nodes;
    std::vector<Element*> allNodes;
    for (Node* m : mesh_->Nodes()) allNodes.push_back(m);
    FillNodeBatch(nodes, allNodes);
    int pass = GlobalExpr.NewNodalPass();
    // The pass number has to be in the batch before NodalStore runs, since later batches are
    // matched against it.
    nodes.nodalPass = pass;
    e->NodalStore(nodes);

    // Raising S by 1 raises S*T by T, which is at least 1 here, so a stored value and a fresh one
    // cannot be confused.
    ValueField("S")[n] += 1.0;  // the solution moves on after the pass
    FillBatch(info(), *mesh_, cells, 1);
    // FillBatch leaves nodalPass alone, so each batch sets it explicitly. The preceding fill also
    // clears the caches, which would otherwise answer before the store is consulted.
    info().nodalPass = pass;
    EXPECT_EQ(e->NodeEvaluate(info())[1][0][0], stored) << "the batch of the pass gathers";
    FillBatch(info(), *mesh_, cells, 1);
    info().nodalPass = 0;
    EXPECT_EQ(e->NodeEvaluate(info())[1][0][0], e->Compute(n).v[0]) << "another batch computes";
    FillBatch(info(), *mesh_, cells, 1);
    info().nodalPass = GlobalExpr.NewNodalPass();
    EXPECT_EQ(e->NodeEvaluate(info())[1][0][0], e->Compute(n).v[0]) << "a later pass computes";

    // More components than were stored: computed, not read past the store.
    FillBatch(info(), *mesh_, cells, 2);
    info().nodalPass = pass;
    EXPECT_EQ(e->NodeEvaluate(info())[1][1][0], e->Compute(n).v[0]);
}

TEST_F(Evaluation, QuadraturePointExpressionsAreNeverStoredAtNodes) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    SetValues();
    // T alone has node values, but the gradient factor makes the whole product a quadrature-point
    // expression.
    Hold e(ParseOn("GradX(S)*T"));
    ElementInfo nodes;
    std::vector<Element*> allNodes;
    for (Node* m : mesh_->Nodes()) allNodes.push_back(m);
    FillNodeBatch(nodes, allNodes);
    try {
        e->NodalStore(nodes);
        ADD_FAILURE() << "stored";
    } catch (const TervanError& err) {
        EXPECT_STREQ(err.what(), "NodalStore called on quad point expression");
    }
}

TEST_F(Evaluation, TimeLeavesTakeTheNewTimeFromTheNextBatch) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    Hold e(ParseOn("Time*2"));
    SimTimeScope scope;
    SimTimePoint = 1.5;
    FillBatch(info(), *mesh_, cells, 1);
    EXPECT_EQ(e->QuadEvaluate(0, info())[0][0], 3.0);
    // The time changes without a new fill, so the batch keeps 1.5 * 2 = 3 until the next FillBatch
    // clears the cache and gives 4 * 2 = 8.
    SimTimePoint = 4.0;
    EXPECT_EQ(e->QuadEvaluate(0, info())[0][0], 3.0) << "within the batch";
    EXPECT_EQ(e->Compute(NodeAt(*mesh_, 0, 0)).v[0], 8.0) << "a point form reads the time now";
    FillBatch(info(), *mesh_, cells, 1);
    EXPECT_EQ(e->QuadEvaluate(0, info())[0][0], 8.0);
}

TEST_F(Evaluation, RelationsAndConditionalsFollowTheNaNRules) {
    Build(2);
    std::vector<Element*> cells = Triangles();
    RealData& d = DataField("Doping");
    Node& n = NodeAt(*mesh_, 0, 0);
    // NaN fails ordered and equality comparisons, so sign(NaN) comes out as -1 and NaN == NaN as
    // 0. It also differs from zero, so a condition or && treats it as true. At 1.0 both relations
    // in the last row hold and add up to 2.
    struct Case {
        const char* text;
        double doping;
        double expect;
    } cases[] = {
        {"sign(Doping)", 2.0, 1.0},         {"sign(Doping)", 0.0, 0.0},
        {"sign(Doping)", -3.0, -1.0},       {"sign(Doping)", kNaN, -1.0},
        {"Doping == Doping", kNaN, 0.0},    {"Doping != Doping", kNaN, 1.0},
        {"Doping && 1", kNaN, 1.0},         {"Doping ? 5 : 7", kNaN, 5.0},
        {"Doping ? 5 : 7", 0.0, 7.0},       {"(Doping >= 1) + (Doping <= 1)", 1.0, 2.0},
    };
    for (const Case& c : cases) {
        d[n] = c.doping;
        Hold e(ParseOn(c.text));
        ASSERT_NE(e.get(), nullptr) << c.text << ": " << error;
        EXPECT_EQ(e->Compute(n).v[0], c.expect) << c.text << " of " << c.doping;
    }
}

// A kind-2 value (three strain components in two dimensions) from the
// strain hook, to exercise the kind rules of the point forms.
class Kinds : public Evaluation {
protected:
    // The hook ignores its arguments, including the modifier, and returns 1 to 6 in the six slots.
    // Each slot holds a different number, so a result shows which one it came from.
    void SetUp() override {
        Evaluation::SetUp();
        Strain().point = [](Location&, Element&, Expr&, ExprModifier) {
            SelRet r;
            r.kind = 2;
            for (int k = 0; k < 6; ++k) r.v[k] = k + 1.0;
            return r;
        };
    }
    void TearDown() override {
        // The hook is cleared again so that tests running afterwards do not compute strain with
        // these fixed numbers.
        Strain().point = nullptr;
        Evaluation::TearDown();
    }

    // Needs cells_ to be filled and text that parses. The check is an EXPECT because ASSERT macros
    // cannot be used in a function that returns a value.
    SelRet At(const std::string& text) {
        Hold e(ParseOn(text));
        EXPECT_NE(e.get(), nullptr) << text << ": " << error;
        Location at(0.6, 0.2, 0.0);
        return e->Compute(at, *cells_[0]);
    }
    void ExpectRefused(const std::string& text, const char* message) {
        try {
            At(text);
            ADD_FAILURE() << text << " computed";
        } catch (const TervanError& err) {
            // The whole message must match here, so the exact operator named at its end is checked
            // too.
            EXPECT_STREQ(err.what(), message) << text;
        }
    }

    // Separate from the private member of the same name in EvalFixture, which owns its cells.
    // These pointers do not own the elements, and each test fills them after Build.
    std::vector<Element*> cells_;
};

TEST_F(Kinds, ProductsScaleTensorsAndSumsAndQuotientsRefuseThem) {
    Build(2);
    cells_ = Triangles();
    SelRet scaled = At("3*strain(Disp)");
    EXPECT_EQ(scaled.kind, 2);
    // All six slots are scaled, not just the three that count in two dimensions, so v[5] becomes
    // 18.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(scaled.v[k], 3.0 * (k + 1));
    SelRet halved = At("strain(Disp)/2");
    EXPECT_EQ(halved.kind, 2);
    EXPECT_EQ(halved.v[5], 3.0);
    // A scalar and a tensor have different kinds, so a sum refuses them, while the product and
    // quotient above accept a scalar beside a tensor.
    ExpectRefused("strain(Disp) + 1", "adding mismatched types in SelRet +=");
    ExpectRefused("1 - strain(Disp)", "adding mismatched types in SelRet -=");
    ExpectRefused("strain(Disp)/strain(XX, Disp)", "adding mismatched types in SelRet /=");
    ExpectRefused("strain(Disp)*strain(XX, Disp)", "adding mismatched types in SelRet *=");
    ExpectRefused("exp(strain(Disp))", "using a scalar return on function that did not compute a scalar");
    ExpectRefused("strain(Disp)^2", "using a scalar return on function that did not compute a scalar");
}

TEST_F(Kinds, VectorSelectsAComponentByDimensionAndModifier) {
    Build(2);
    cells_ = Triangles();
    SelRet xy = At("vector(XY, strain(Disp))");
    EXPECT_EQ(xy.kind, 0);
    // The value 3 identifies slot 2 as the XY component in two dimensions, and the result becomes
    // a scalar of kind 0.
    EXPECT_EQ(xy.v[0], 3.0);
    SelRet zz = At("vector(ZZ, strain(Disp))");
    EXPECT_EQ(zz.kind, 2) << "no ZZ in two dimensions: the argument itself";
    // Build replaces the structure and mesh, so cells_ must be refilled before the next At, or it
    // would point at elements of the earlier mesh.
    Build(1);
    cells_ = Edges(1);
    EXPECT_EQ(At("vector(YY, strain(Disp))").v[0], 1.0) << "one dimension reads the first";
}

}  // namespace
