// Function nodes: published values through every form, the functions of
// several arguments, and the refusals of each form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EvalFixture.h"
#include "expr/FuncExpr.h"
#include "shell/Error.h"

namespace {

using namespace evaltest;

// Each test starts from the mesh made by Build(2), with its triangles in cells_. FillBatch loads
// them into the batch behind info(), so it runs before a batch form is called; the point forms
// take a node or an element directly.
class FuncExprTest : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        Build(2);
        cells_ = Triangles();
    }

    // The text with S = s everywhere, in the node form, the quadrature form
    // and at a node; all three must agree, and the node value is returned.
    double Everywhere(const std::string& text, double s) {
        // A field equal to s at every node leaves interpolation nothing to change, so the value at
        // a quadrature point can be held against the value at a node.
        SetField(ValueField("S"), *mesh_, [s](const Location&) { return s; });
        Hold e(ParseOn(text));
        EXPECT_NE(e.get(), nullptr) << text << ": " << error;
        // EXPECT_NE does not stop the function. The NaN makes the caller's EXPECT_NEAR fail as
        // well, since a difference with NaN is within no tolerance.
        if (e.get() == nullptr) return NAN;
        FillBatch(info(), *mesh_, cells_, 1);
        double atNode = e->Compute(NodeAt(*mesh_, 1, 0)).v[0];
        // The indices are node position 2, component 0, element 1, so the batch must hold at least
        // two triangles. No tolerance is allowed between the batch and point forms here.
        EXPECT_EQ(e->ForceNodeEval(info())[2][0][1], atNode) << text;
        EXPECT_EQ(e->QuadEvaluate(0, info())[0][0], atNode) << text;
        return atNode;
    }

    std::vector<Element*> cells_;
};

TEST_F(FuncExprTest, PublishedValuesOfTheSpecialFunctions) {
    EXPECT_NEAR(Everywhere("erf(S)", 1.0), 0.8427007929497149, 1e-15);
    EXPECT_NEAR(Everywhere("erfc(S)", 1.0), 0.15729920705028513, 1e-15);
    // Fermi-Dirac integrals normalised by 1/Gamma(j+1); the library's fits
    // hold them to 1e-4.
    EXPECT_NEAR(Everywhere("f12(S)", 0.0), 0.765147, 1e-6);
    // This bound is relative, 1e-4 of the expected value or about 6e-5, while f12 above is held to
    // an absolute 1e-6.
    EXPECT_NEAR(Everywhere("fn12(S)", 0.0), 0.604899, 1e-4 * 0.604899);
    EXPECT_NEAR(Everywhere("log10(S) + exp(S) - sqrt(S)", 4.0), std::log10(4.0) + std::exp(4.0) - 2.0, 1e-12);
    EXPECT_NEAR(Everywhere("asin(S) + acos(S) + atan(S) + tan(S)", 0.25),
                std::asin(0.25) + std::acos(0.25) + std::atan(0.25) + std::tan(0.25), 1e-15);
}

// The superconducting functions read their list entries in each form as
// the one-argument functions read their argument.
TEST_F(FuncExprTest, FunctionsOfSeveralArgumentsAgreeInEveryForm) {
    // S and T change from node to node and differ from each other, so a swapped argument or a
    // wrong node position shows in the result: at (1, 1) S is 3 and T is 23.
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 1.5 + p.x + 0.5 * p.y; });
    SetField(ValueField("T"), *mesh_, [](const Location& p) { return 20.0 + 3.0 * p.y; });
    for (const char* text : {"fsc(S, T)", "d1fsc(S, T)", "d2fsc(S, T)", "tsc(S, 1, 1.2, 0.1, 0.12)",
                             "dtsc(S, 1, 1.2, 0.1, 0.12)"}) {
        Hold e(ParseOn(text));
        ASSERT_NE(e.get(), nullptr) << text << ": " << error;
        FillBatch(info(), *mesh_, cells_, 1);
        // Both references are read in the loop below, so the quadrature values must survive the
        // nodal evaluation that follows.
        Values& v = e->QuadEvaluate(0, info());
        NodeValues& nv = e->ForceNodeEval(info());
        for (int i = 0; i < info().length; ++i) {
            // The location of quadrature point 0 in element i lets the point form be asked for the
            // same place. Interpolation may round differently there, hence 1e-9, while nodes are
            // compared exactly.
            Location at = QuadPointOf(info(), 0, i);
            EXPECT_NEAR(v[0][i], e->Compute(at, *cells_[static_cast<size_t>(i)]).v[0], 1e-9) << text;
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(nv[p][0][i], e->Compute(*info().nodes[p].node[i]).v[0]) << text;
        }
    }
}

// Each row must parse, so that the refusal comes from the evaluation and not from the parser; the
// message is compared in full.
TEST_F(FuncExprTest, EachFormRefusesWhatItCannotEvaluate) {
    SetField(ValueField("S"), *mesh_, [](const Location& p) { return 1.0 + p.x; });
    const char* a = "can't force node evaluation of discrete or quad functions";
    const char* b = "can't force node evaluation of discrete functions";
    const char* c = "Can't Quad Evaluate Discretization Functions";
    const char* d = "can't nodal evaluate a quadpoint function";
    const char* e = "FuncExpr::Discrete functions unavailable on nodes";
    // kPerNode stands for QuadDerivative, kAtNode and kAtPoint for the two overloads of Compute. A
    // failure prints the form as its number, 0 to 4 in this order.
    enum Form { kNodes, kQuad, kPerNode, kAtNode, kAtPoint };
    struct Case {
        const char* text;
        Form form;
        const char* message;
    } cases[] = {
        {"grad(S)", kNodes, a},
        {"grad(S)", kQuad, c},
        {"grad(S)", kAtNode, a},
        {"grad(S)", kAtPoint, b},
        {"ddt(S)", kPerNode, c},
        {"Velocity(S, S, S)", kNodes, a},
        {"Velocity(S, S, S)", kAtPoint, b},
        {"elastic(S)", kNodes, b},
        {"elastic(S)", kQuad, c},
        {"elastic(S)", kAtPoint, "Elastic is not implemented"},
        {"delta(S, 0, 0)", kNodes, b},
        {"delta(S, 0, 0)", kAtNode, e},
        {"vector(XX, S)", kNodes, d},
        {"vector(XX, S)", kAtNode, d},
        {"vector(XX, S)", kQuad, "Not Implemented Yet"},
        {"strain(S)", kNodes, b},
        {"strain(S)", kAtNode, b},
        {"strain(S)", kQuad, "strain needs the elasticity terms of the solver"},
        {"Quad(S)", kAtNode, a},
        {"tensor(S, S, S, S)", kAtPoint, "Tensor::Compute not implemented"},
        {"tensor(S, S, S, S)", kQuad, "called for ListExpr base class"},
    };
    Location at(0.6, 0.3, 0.0);
    for (const Case& k : cases) {
        Hold x(ParseOn(k.text));
        ASSERT_NE(x.get(), nullptr) << k.text << ": " << error;
        FillBatch(info(), *mesh_, cells_, 1);
        try {
            switch (k.form) {
                case kNodes: x->NodeEvaluate(info()); break;
                case kQuad: x->QuadEvaluate(0, info()); break;
                case kPerNode: x->QuadDerivative(0, info()); break;
                case kAtNode: x->Compute(NodeAt(*mesh_, 0, 0)); break;
                case kAtPoint: x->Compute(at, *cells_[0]); break;
            }
            // Reached only if the call returned, since a refusal jumps to the handler.
            ADD_FAILURE() << k.text << " form " << k.form << " evaluated";
        } catch (const TervanError& err) {
            EXPECT_STREQ(err.what(), k.message) << k.text << " form " << k.form;
        }
    }
}

}  // namespace
