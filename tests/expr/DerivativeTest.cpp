// Symbolic derivatives against central differences, the forms they are
// built in, and the functions that have none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EvalFixture.h"
#include "expr/ConstExpr.h"
#include "expr/FuncExpr.h"
#include "expr/IFTExpr.h"
#include "expr/ListExpr.h"
#include "expr/Tensor.h"
#include "shell/Error.h"

namespace {

using namespace evaltest;

// Differentiates parsed expressions symbolically and checks the result by number, by tree shape or
// by the error thrown. ParseOn turns text into a tree, Derivative builds a second tree from it,
// and both are evaluated with Compute at node_, whose S and T fields ValueAt writes just before.
// SetUp prepares the two-dimensional mesh and node_ before each test. Numerical tests go through
// ExpectMatchesDifferences, and most refusals through ExpectNoDerivative. The tests in between
// compare node types, operand counts and pointers, so they depend on how derivative trees are
// folded and shared.
class Derivative : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        // Build creates mesh_ and structure_, which Triangles, NodeAt and DataField dereference,
        // so it has to come first.
        Build(2);
        Triangles();
        node_ = &NodeAt(*mesh_, 1, 0);
        DataField("Doping")[*node_] = 2.5;
    }

    // The value of the text at the node with S and T set.
    double ValueAt(Expr& e, double s, double t) {
        // Both fields are written on each call, so a step made by an earlier call does not carry
        // over into the next evaluation.
        ValueField("S")[*node_] = s;
        ValueField("T")[*node_] = t;
        return e.Compute(*node_).v[0];
    }

    // d/dv of the text at (s, t), symbolic and by central differences with
    // h = 1e-6 |v| (1e-6 at 0), agreeing to `tolerance` relative.
    void ExpectMatchesDifferences(const std::string& text, const char* variable, double s, double t,
                                  double tolerance = 1e-6) {
        // The original tree stays held while its derivative is built and evaluated, because a
        // derivative may reuse nodes of the tree it came from.
        Hold e(ParseOn(text));
        ASSERT_NE(e.get(), nullptr) << text << ": " << error;
        Hold d(e->Derivative(Variable(variable)));
        ASSERT_NE(d.get(), nullptr) << text;
        bool onS = std::string(variable) == "S";
        double v = onS ? s : t;
        // For S = 0.7 the step is 7e-7 and the quotient spans 1.4e-6. A purely relative step would
        // be zero at v = 0 and divide by zero below.
        double h = v != 0.0 ? 1e-6 * std::fabs(v) : 1e-6;
        double up = onS ? ValueAt(*e, s + h, t) : ValueAt(*e, s, t + h);
        double down = onS ? ValueAt(*e, s - h, t) : ValueAt(*e, s, t - h);
        double differences = (up - down) / (2.0 * h);
        double symbolic = ValueAt(*d, s, t);
        // The added 1e-9 keeps the bound above zero when the difference quotient itself is 0, as
        // for S^2 at S = 0.
        EXPECT_NEAR(symbolic, differences, tolerance * std::fabs(differences) + 1e-9)
            << "d/d" << variable << " " << text << " at S=" << s << " T=" << t << " built as " << d->Text();
    }

    // The refusal of differentiating the text with respect to S.
    void ExpectNoDerivative(const std::string& text, const std::string& message) {
        // Parsing stays outside the try block, so an error thrown while parsing cannot pass for a
        // refusal to differentiate.
        Hold e(ParseOn(text));
        ASSERT_NE(e.get(), nullptr) << text << ": " << error;
        try {
            Hold d(e->Derivative(Variable("S")));
            ADD_FAILURE() << text << " differentiated to " << d->Text();
        } catch (const TervanError& err) {
            // Only the leading part is compared, so a caller may stop before the printed
            // arguments, as with "delta( ". A message shorter than expected fails the comparison,
            // since substr then returns all of it.
            EXPECT_EQ(std::string(err.what()).substr(0, message.size()), message) << text;
        }
    }

    Node* node_ = nullptr;
};

// Each row has to be defined and smooth around (0.7, 1.3) and (0.35, 0.8), because a kink or
// branch switch within the step would spoil the quotient. S stays below T at both points, which
// keeps abs(S - T) and S - T away from zero and S/T inside the range of acos.
const char* const kTable[] = {
    "S*T",
    "S/T",
    "T/S",
    "S/(S + T)",
    "(S*T)/(S - T)",
    "S^3",
    "S^T",
    "T^S",
    "S^S",
    "exp(S*T)",
    "log(S + T)",
    "sqrt(S*T)",
    "log10(S*T)",
    "erf(S*T)",
    "erfc(S - T)",
    "sin(S)*cos(T)",
    "tan(S*T)",
    "asin(S/2)",
    "acos(S/T)",
    "atan(S*T)",
    "abs(S - T)",
    "S*exp(-S/T)/(1 + S^2)",
    "Doping*S^2 + Time*T",
    "(S > T) ? S^2 : T*S",
    "(S < 0.5) ? exp(S) : ((T > 1) ? S*T^2 : log(S))",
    "(T >= 1) ? ((S != 0) ? sqrt(S) : 0) : S",
};

TEST_F(Derivative, AgreesWithCentralDifferencesInBothVariables) {
    for (const char* text : kTable) {
        ExpectMatchesDifferences(text, "S", 0.7, 1.3);
        ExpectMatchesDifferences(text, "T", 0.7, 1.3);
        // The second point changes branches: S < 0.5 now selects exp(S) where 0.7 selected S*T^2,
        // and T >= 1 now fails, selecting S instead of sqrt(S).
        ExpectMatchesDifferences(text, "S", 0.35, 0.8);
        ExpectMatchesDifferences(text, "T", 0.35, 0.8);
    }
}

// d/ds f12(s) is fn12(s) s'; f12 and fn12 are separate fits of the two
// Fermi-Dirac integrals, whose slopes agree to 1e-4.
TEST_F(Derivative, FermiDiracIntegralDifferentiatesToItsCompanion) {
    for (double s : {-2.0, -0.5, 0.3, 1.5}) ExpectMatchesDifferences("f12(S*T)", "S", s, 1.1, 1e-4);
}

// A power with an exponent that does not depend on the variable is
// differentiated as v u^(v-1) u', finite where u vanishes.
TEST_F(Derivative, PowersOfAVanishingBaseStayFinite) {
    // With T = 2, S^T gives 2 * 0^1 = 0. The general form with log(S) would multiply 0 by minus
    // infinity and give NaN, which fails the equality below.
    for (const char* text : {"S^2", "S^3", "Doping*S^2", "S^T"}) {
        Hold e(ParseOn(text));
        Hold d(e->Derivative(Variable("S")));
        double v = ValueAt(*d, 0.0, 2.0);
        EXPECT_EQ(v, 0.0) << text << " built as " << d->Text();
    }
    ExpectMatchesDifferences("S^2", "S", 0.0, 1.0);
}

TEST_F(Derivative, IsBuiltFromTheDifferentiatedTreesOwnNodes) {
    Hold twice(ParseOn("2*S"));
    Hold d(twice->Derivative(Variable("S")));
    ASSERT_EQ(d->type(), kPrdExpr) << d->Text();
    const ExprList& factors = static_cast<ListExpr&>(*d).list();
    ASSERT_EQ(factors.count(), 2);
    // The factors are counted by type, so the test does not depend on their order in the product.
    int places = 0, twos = 0;
    for (int i = 0; i < 2; ++i) {
        places += factors.node(i)->type() == kPlaceExpr;
        twos += factors.node(i)->type() == kConstExpr && static_cast<ConstExpr*>(factors.node(i))->value() == 2.0;
    }
    EXPECT_EQ(places, 1);
    EXPECT_EQ(twos, 1);

    Hold e(ParseOn("exp(S)"));
    Hold de(e->Derivative(Variable("S")));
    ASSERT_EQ(de->type(), kPrdExpr);
    const ExprList& ef = static_cast<ListExpr&>(*de).list();
    bool reused = false;
    // Pointers are compared, not values: an equal copy of exp(S) would not count as reuse.
    for (int i = 0; i < ef.count(); ++i) reused = reused || ef.node(i) == e.get();
    EXPECT_TRUE(reused) << "exp(S) is a factor of its own derivative";

    Hold c(ParseOn("(T > 1) ? S*S : T"));
    Hold dc(c->Derivative(Variable("S")));
    ASSERT_EQ(dc->type(), kIFTExpr);
    EXPECT_EQ(static_cast<IFTExpr&>(*dc).condition(), static_cast<IFTExpr&>(*c).condition());

    Hold again(e->Derivative(Variable("S")));
    EXPECT_EQ(again.get(), de.get()) << "the store shares equal derivatives";
}

TEST_F(Derivative, ConstantTermDerivativesFoldIntoOne) {
    // The derivative of S alone is this shared place node. The sum adds only a zero from sign(S),
    // so it must collapse to the very same node.
    Hold place(GlobalExpr.PlaceMakeMatch(kModNone, nullptr));
    Hold a(ParseOn("S + sign(S)"));
    Hold da(a->Derivative(Variable("S")));
    EXPECT_EQ(da.get(), place.get()) << da->Text();
    Hold b(ParseOn("sign(S) - sign(S*T)"));
    Hold db(b->Derivative(Variable("S")));
    ASSERT_EQ(db->type(), kConstExpr);
    EXPECT_EQ(static_cast<ConstExpr&>(*db).value(), 0.0);
    Hold c(ParseOn("Doping + T"));
    Hold dc(c->Derivative(Variable("S")));
    ASSERT_EQ(dc->type(), kConstExpr) << "no term depends on S";
    EXPECT_EQ(static_cast<ConstExpr&>(*dc).value(), 0.0);
}

TEST_F(Derivative, ListsKeepEveryElementDerivative) {
    Hold e(ParseOn("fsc(S, fsc(S, T))"));
    Hold arg(static_cast<FuncExpr&>(*e).arg()->Duplicate());
    Hold d(arg->Derivative(Variable("S")));
    ASSERT_EQ(d->type(), kComExpr);
    // A count of two shows that neither entry's derivative was dropped or merged, as terms of a
    // sum may be.
    EXPECT_EQ(static_cast<ListExpr&>(*d).list().count(), 2) << d->Text();

    // A tensor differentiates into a new, unmarked tensor of the same
    // dimension and symmetry over the derivatives of its entries.
    Hold t(ParseOn("stensor(S, S*T, T)"));
    auto& tensor = static_cast<Tensor&>(*t);
    // The mark is set before differentiating, so the 0 expected from the result shows that it is
    // not carried over.
    tensor.SetSpatial(1);
    Hold dt(t->Derivative(Variable("S")));
    ASSERT_EQ(dt->type(), kTensor);
    auto& dtensor = static_cast<Tensor&>(*dt);
    EXPECT_EQ(dtensor.dim(), tensor.dim());
    EXPECT_EQ(dtensor.symmetric(), 1);
    EXPECT_EQ(dtensor.spatial(), 0);
    // All three entries remain, even though the derivative of the last one, T, with respect to S
    // is zero.
    EXPECT_EQ(static_cast<ListExpr&>(*dtensor.args()).list().count(), 3);
}

TEST_F(Derivative, FunctionsWithoutADerivativeAreRefusedByName) {
    Hold sign(ParseOn("sign(S*T)"));
    Hold ds(sign->Derivative(Variable("S")));
    ASSERT_EQ(ds->type(), kConstExpr) << "sign is 0 almost everywhere";
    EXPECT_EQ(static_cast<ConstExpr&>(*ds).value(), 0.0);

    ExpectNoDerivative("f32(S)", "Can't derivative of Fermi Function twice: f32( S)");
    // The refusal must come out through the enclosing product, although its other factor T does
    // not depend on S.
    ExpectNoDerivative("T*fn12(S)", "Can't derivative of Fermi Function twice: fn12( S)");
    ExpectNoDerivative("1 + randn(S)", "No RANDN Derivative: randn(S)");
    ExpectNoDerivative("delta(S, 0, 0)", "Delta does not have a derivative: delta( ");
    ExpectNoDerivative("d1fsc(S, T)", "Can't derivative of fsc function twice: d1fsc( ");
    ExpectNoDerivative("grad(S)", "can't take an analytic derivative of the discrete functions");
    ExpectNoDerivative("ddt(S)*T", "can't take an analytic derivative of the discrete functions");
    ExpectNoDerivative("vector(XX, S)", "Vector not yet implemented");
    // Written out because ExpectNoDerivative differentiates by S. N does not occur in the
    // operands, so the refusal does not depend on what they contain.
    Hold dot(ParseOn("dot(S, T)"));
    try {
        Hold d(dot->Derivative(Variable("N")));
        ADD_FAILURE() << "differentiated";
    } catch (const TervanError& err) {
        EXPECT_STREQ(err.what(), "shouldn't be taking a derivative of a dot");
    }
}

}  // namespace
