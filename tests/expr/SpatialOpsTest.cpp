// The spatial operators: exact gradients of linear fields, MagGrad by
// dimension, Quad, the single element marked by delta, the per-node forms
// as Jacobians (against differences of the quadrature forms), and the
// malformed calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EvalFixture.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "shell/Error.h"

namespace {

using namespace evaltest;

// Fixture for the operator tests. The helpers rest on an order the tests also follow: Build the
// mesh, take its cells, set the nodal fields, parse, then FillBatch before a batch evaluation.
class SpatialOps : public EvalFixture {
protected:
    // The batch value at point q of entry i, on a freshly filled batch.
    double QuadValue(Expr& e, const std::vector<Element*>& cells, int q, int i) {
        // The batch is filled on each call because ExpectJacobianMatchesDifferences changes the
        // stored S between calls, and the value has to come from the field as it stands now.
        FillBatch(info(), *mesh_, cells, 1);
        return e.QuadEvaluate(q, info())[0][i];
    }

    // A call that returns normally reaches ADD_FAILURE, which records the failure without
    // throwing. The whole message must match, and an exception of another type passes through and
    // fails the test.
    void ExpectRefused(const std::function<void()>& f, const char* message) {
        try {
            f();
            ADD_FAILURE() << "not refused: " << message;
        } catch (const TervanError& err) {
            EXPECT_STREQ(err.what(), message);
        }
    }

    // A function of code fn over a list of n copies of S.
    Expr* OverList(FnType fn, int n) {
        // Building the list through GlobalExpr rather than from text lets a test choose an
        // argument count the operator does not take, such as dot of three or delta of two.
        Hold s(ParseOn("S"));
        ExprList args(n);
        args.SetUnordered(false);
        for (int k = 0; k < n; ++k) args.append(0, *s);
        Hold list(GlobalExpr.ComMakeMatch(args));
        return GlobalExpr.FuncMakeMatch(fn, *list, kModNone);
    }

    // The per-node form of d/dS of the text, at every quadrature point,
    // entry and node position, against central differences of the
    // quadrature form in the value of S at that node.
    void ExpectJacobianMatchesDifferences(const std::string& text, const std::vector<Element*>& cells) {
        Hold e(ParseOn(text));
        ASSERT_NE(e.get(), nullptr) << text << ": " << error;
        Hold d(e->Derivative(Variable("S")));
        RealData& s = ValueField("S");
        // This first fill is needed for the loop bounds below, which are read from the batch.
        FillBatch(info(), *mesh_, cells, 1);
        for (int q = 0; q < info().quadPoints; ++q)
            for (int i = 0; i < info().length; ++i)
                for (int p = 0; p < info().nodesPerElement; ++p) {
                    // The last QuadValue of the previous round filled the batch with S at v - h.
                    // Without a new fill the derivative would be taken at that shifted state and
                    // not at v.
                    FillBatch(info(), *mesh_, cells, 1);
                    // Indexed by node position, component and entry. The number is copied out
                    // before the batch is filled again for the differences.
                    double jacobian = d->QuadDerivative(q, info())[p][0][i];
                    Node& n = *info().nodes[p].node[i];
                    double v = s[n];
                    // The step is relative to the value, so S must not be 0 at a node: h would be
                    // 0 and the quotient 0/0. At v = 0.5 the step is 5e-7 and the quotient divides
                    // by 1e-6.
                    double h = 1e-6 * std::fabs(v);
                    s[n] = v + h;
                    double up = QuadValue(*e, cells, q, i);
                    s[n] = v - h;
                    double down = QuadValue(*e, cells, q, i);
                    // The saved value is put back, not recomputed as (v - h) + h, so no rounding
                    // error builds up over the loops.
                    s[n] = v;
                    double differences = (up - down) / (2.0 * h);
                    // The relative part scales with the derivative and the absolute part covers
                    // derivatives of 0. A derivative of 2 is allowed an error of 2e-6 + 1e-8.
                    EXPECT_NEAR(jacobian, differences, 1e-6 * std::fabs(differences) + 1e-8)
                        << text << " q " << q << " entry " << i << " node " << p << " built as " << d->Text();
                }
    }
};

TEST_F(SpatialOps, GradientsOfALinearFieldAreExactOnTrianglesAndTetrahedra) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    // The gradient of a linear field is the same everywhere, 3 along x and -4 along y, so checking
    // quadrature point 0 is enough.
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 2.0 + 3.0 * p.x - 4.0 * p.y; });
    Hold gx(ParseOn("GradX(S)"));
    Hold gy(ParseOn("GradY(S)"));
    FillBatch(info(), *mesh_, tris, 1);
    for (int i = 0; i < info().length; ++i) {
        EXPECT_NEAR(gx->QuadEvaluate(0, info())[0][i], 3.0, 1e-12);
        EXPECT_NEAR(gy->QuadEvaluate(0, info())[0][i], -4.0, 1e-12);
    }
    // Compute is the point form: it takes a location and an element instead of the batch, and must
    // give the same slope.
    Location at(0.7, 0.2, 0.0);
    EXPECT_NEAR(gy->Compute(at, *tris[0]).v[0], -4.0, 1e-12);

    // The second half starts again in three dimensions, so cells, field values and expressions are
    // all taken anew and nothing from the 2D half is used.
    Build(3);
    std::vector<Element*> tets = Tetrahedra();
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 2.0 + 3.0 * p.x - 4.0 * p.y + 5.0 * p.z; });
    Hold gz(ParseOn("GradZ(S)"));
    Hold gx3(ParseOn("GradX(S)"));
    FillBatch(info(), *mesh_, tets, 1);
    for (int i = 0; i < info().length; ++i) {
        EXPECT_NEAR(gx3->QuadEvaluate(0, info())[0][i], 3.0, 1e-12);
        EXPECT_NEAR(gz->QuadEvaluate(0, info())[0][i], 5.0, 1e-12);
    }
}

TEST_F(SpatialOps, MagGradOfSlopeTwoIsTwoInEveryDimension) {
    for (int dim = 1; dim <= 3; ++dim) {
        Build(dim);
        std::vector<Element*> cells = dim == 1 ? Edges(3) : dim == 2 ? Triangles() : Tetrahedra();
        // S rises along x only, so the magnitude is sqrt(2 * 2) = 2 whether one, two or three
        // components are summed.
        SetField(ValueField("S"), *mesh_, [](const Location& p) { return 2.0 * p.x + 1.0; });
        Hold m(ParseOn("MagGrad(S)"));
        FillBatch(info(), *mesh_, cells, 1);
        for (int i = 0; i < info().length; ++i)
            EXPECT_NEAR(m->QuadEvaluate(0, info())[0][i], 2.0, 1e-12) << "dimension " << dim;
        // Taking the location from the batch gives a point that belongs to cells[0] in each of the
        // three dimensions.
        Location at = QuadPointOf(info(), 0, 0);
        EXPECT_NEAR(m->Compute(at, *cells[0]).v[0], 2.0, 1e-12) << "dimension " << dim;
    }
    // In two dimensions the z part of the shape gradients is never added.
    Build(2);
    std::vector<Element*> tris = Triangles();
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 2.0 * p.x; });
    Hold m(ParseOn("MagGrad(S)"));
    FillBatch(info(), *mesh_, tris, 1);
    // Overwritten after the fill and before the evaluation, for entry 0 alone, which is why only
    // entry 0 is checked. If z were summed, 7 times the sum of the nodal S values would enter
    // under the root.
    for (int j = 0; j < 3; ++j) info().derivs[j][0].z = 7.0;
    EXPECT_NEAR(m->QuadEvaluate(0, info())[0][0], 2.0, 1e-12);
}

TEST_F(SpatialOps, QuadOfAConstantIsThatConstantAtEveryPoint) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    std::vector<Element*> quad = Quadrilateral();
    SetField(ValueField("S"), *mesh_, [](const Location&) { return 3.5; });
    Hold e(ParseOn("Quad(S)"));
    // With 2 as the last argument the quadrilateral gets four quadrature points, which the
    // assertion confirms before the loop relies on it.
    FillBatch(info(), *mesh_, quad, 2);
    ASSERT_EQ(info().quadPoints, 4);
    for (int q = 0; q < 4; ++q) {
        Values& v = e->QuadEvaluate(q, info());
        EXPECT_NEAR(v[0][0], 3.5, 1e-12);
        EXPECT_NEAR(v[1][0], 3.5, 1e-12);
    }
    // The point form sums over the element's quadrature points.
    Location at(1.5, 0.5, 0.0);
    // The sum carries no weights: four points of 3.5 give 14 on the quadrilateral, while the
    // triangle counts one point and gives 3.5.
    EXPECT_NEAR(e->Compute(at, *quad[0]).v[0], 4 * 3.5, 1e-12);
    EXPECT_NEAR(e->Compute(at, *tris[0]).v[0], 3.5, 1e-12);
}

// The point given to delta marks the one element the oct tree finds there,
// also on an edge two elements share.
TEST_F(SpatialOps, DeltaMarksExactlyTheElementAtThePoint) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    // S is 1 everywhere, so 2000*S in the third case is 2000 and shows that a coordinate may be an
    // expression of a field.
    SetField(ValueField("S"), *mesh_, [](const Location&) { return 1.0; });
    struct Case {
        const char* text;  // the point in micrometres (the cells span 1 cm)
        int marked;        // elements marked
    } cases[] = {
        {"delta(5000, 5000, 0)", 1},  // the middle of the shared diagonal
        {"delta(7000, 2000, 0)", 1},
        {"delta(2000*S, 7000, 0)", 1},
        {"delta(30000, 5000, 0)", 0},
    };
    // The last case lies at 30000 micrometres, which is 3 cm and outside the cells, so no element
    // may be marked.
    for (const Case& c : cases) {
        Hold e(ParseOn(c.text));
        ASSERT_NE(e.get(), nullptr) << c.text << ": " << error;
        FillBatch(info(), *mesh_, tris, 1);
        Values& v = e->QuadEvaluate(0, info());
        int marked = 0;
        for (int i = 0; i < info().length; ++i) {
            // The comparison counts as 1 only when the value is exactly 1.0.
            marked += v[0][i] == 1.0;
            Location at = QuadPointOf(info(), 0, i);
            // Entry i of the batch is tris[i], so the point form on that element must give the
            // same 0 or 1. Exact equality is right here, as no rounding is involved.
            EXPECT_EQ(e->Compute(at, *tris[static_cast<size_t>(i)]).v[0], v[0][i]) << c.text << " entry " << i;
        }
        EXPECT_EQ(marked, c.marked) << c.text;
    }
}

TEST_F(SpatialOps, PerNodeFormsAreTheJacobianOfTheQuadratureForms) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    std::vector<Element*> quad = Quadrilateral();
    // The curved fields make the gradients differ from point to point. S must stay away from 0 at
    // the nodes because the difference step is scaled by it.
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 0.5 + p.x * p.x + 0.7 * p.y + 0.2 * p.x * p.y; });
    SetField(ValueField("T"), *mesh_, [](const Location& p) { return 1.0 + 0.3 * p.x - p.y * p.y; });
    // The texts put S inside the gradient, beside it, in both arguments of dot and under a further
    // function, so the product and chain rules are exercised together with the shape gradients.
    for (const char* text : {"GradX(S)*T", "S*GradY(S)", "dot(S, T)", "dot(T, S*S)", "MagGrad(S)", "Quad(S*S)*T",
                             "GradX(S*S) + GradY(T*S)", "exp(GradX(S))"}) {
        // Triangles and quadrilaterals run the same texts with three and four nodes per element.
        ExpectJacobianMatchesDifferences(text, tris);
        ExpectJacobianMatchesDifferences(text, quad);
    }
}

// Where the gradient vanishes the MagGrad derivative is 0, not a division
// by zero.
TEST_F(SpatialOps, MagGradDerivativeIsFiniteWhereTheGradientVanishes) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    // A constant field has gradient 0, where the plain formula for the derivative of a magnitude
    // would be 0/0.
    SetField(ValueField("S"), *mesh_, [](const Location&) { return 4.0; });
    Hold e(ParseOn("MagGrad(S)"));
    Hold d(e->Derivative(Variable("S")));
    FillBatch(info(), *mesh_, tris, 1);
    NodeValues& j = d->QuadDerivative(0, info());
    // The exact comparison also rejects a NaN, since NaN is unequal to everything.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(j[p][0][0], 0.0);
}

TEST_F(SpatialOps, MalformedCallsAreRefused) {
    Build(2);
    std::vector<Element*> tris = Triangles();
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return p.x; });
    Location at(0.6, 0.3, 0.0);
    Hold dot3(OverList(kFnDot, 3));
    Hold delta2(OverList(kFnDelta, 2));
    FillBatch(info(), *mesh_, tris, 1);
    // The wrong count must be refused by the batch form, the per-node form and the point form
    // alike; the last has a message of its own.
    ExpectRefused([&] { dot3->QuadEvaluate(0, info()); }, "DiscExpr::DotEval only supports two args!");
    ExpectRefused([&] { dot3->QuadDerivative(0, info()); }, "DiscExpr::DotEval only supports two args!");
    ExpectRefused([&] { dot3->Compute(at, *tris[0]); }, "DotCompute only supports two args!");
    ExpectRefused([&] { delta2->QuadEvaluate(0, info()); }, "DiscExpr::DeltaCompute only supports 3 args!");
    ExpectRefused([&] { delta2->Compute(at, *tris[0]); }, "DiscExpr::DeltaCompute only supports 3 args!");

    // The argument count is right here, so what is refused is the per-node form of delta itself.
    Hold delta(ParseOn("delta(S, 0, 0)"));
    ExpectRefused([&] { delta->QuadDerivative(0, info()); }, "Do not call delta function of the solution variable!");
    // The place expression is set directly inside MagGrad and dot to reach their checks on
    // argument form.
    Hold place(GlobalExpr.PlaceMakeMatch(kModNone, nullptr));
    Hold magPlace(GlobalExpr.FuncMakeMatch(kFnMagGrad, *place, kModNone));
    ExpectRefused([&] { magPlace->QuadDerivative(0, info()); },
                  "How did we end up with a derivative inside MagGrad???");
    Hold s(ParseOn("S"));
    // The comma pair has two arguments and so passes the count check, leaving the form of the
    // arguments to be refused. The temporary Hold lives until the end of the full expression,
    // after FuncMakeMatch has returned.
    Hold dotPlace(GlobalExpr.FuncMakeMatch(kFnDot, *Hold(GlobalExpr.BinaryCom(*place, *s)), kModNone));
    ExpectRefused([&] { dotPlace->QuadDerivative(0, info()); }, "NodeValues::DotEval illegally formed arguments");
    Hold g(ParseOn("GradX(S)"));
    // A gradient needs an element, so evaluation at nodes is refused both for the batch and for a
    // single node.
    ExpectRefused([&] { g->ForceNodeEval(info()); }, "can't force node evaluation of discrete or quad functions");
    ExpectRefused([&] { g->Compute(*info().nodes[0].node[0]); },
                  "can't force node evaluation of discrete or quad functions");
}

}  // namespace
