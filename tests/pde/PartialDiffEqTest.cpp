/*
 * Checks how an equation's text is split into time, spatial and area terms, and what value the
 * split equation gives at a node or inside a triangle. Most tests go through Make, which parses
 * the text, builds the equation on the fixture's mesh and splits it, leaving the outcome in the
 * fixture for the test to read before the next Make replaces it. Describe turns a term list into a
 * short string so that whole splits compare at once. The last test takes the plot variable route
 * instead, where the interpreter's result carries the reasons for a refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

#include "../expr/EvalFixture.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "pde/SpatialTerm.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Options.h"

namespace {

using evaltest::EvalFixture;

// A two-dimensional structure of two triangles on the unit square (in
// centimetres), with the node fields S = 3x + 5y, T = x and Doping = 2.
class PartialDiffEqTest : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        // The mesh has to exist before the triangles are collected and the fields are filled,
        // since both read it.
        Build(2);
        cells = Triangles();
        evaltest::SetField(ValueField("S"), *mesh_, [](const Location& p) { return 3 * p.x + 5 * p.y; });
        evaltest::SetField(ValueField("T"), *mesh_, [](const Location& p) { return p.x; });
        evaltest::SetField(DataField("Doping"), *mesh_, [](const Location&) { return 2.0; });
    }

    // The equation of the text on the mesh, split; the split's answer in
    // `failed` and its messages in `error`.
    std::unique_ptr<PartialDiffEq> Make(const std::string& text) {
        Hold e(ParseOn(text));
        EXPECT_NE(e.get(), nullptr) << text << ": " << error;
        if (e.get() == nullptr) return nullptr;
        auto eq = std::make_unique<PartialDiffEq>(*e, Variable("C"), *mesh_, interp());
        // Clearing the result here means that error afterwards holds the messages of the split
        // alone, not those left by parsing or construction.
        interp().ResetResult();
        failed = eq->SplitTerms();
        error = interp().Result();
        return eq;
    }

    // The equation's value at the centroid of the first triangle.
    SelRet AtCentroid(PartialDiffEq& eq) {
        Location c = cells[0]->position();
        return eq.Compute(c, *cells[0]);
    }

    // In an expression, x reads as the position divided by the length scale, while the fields set
    // up here take the position in centimetres. Expected values therefore need this conversion for
    // x but not for S or T.
    static double Microns(double cm) { return cm / simopts.lengthScale; }

    std::vector<Element*> cells;
    // Zero when every term split, 1 when one did not. A text that does not parse leaves the value
    // of the Make before.
    int failed = 0;
};

// A compact description of one list: the sign and class of each term.
template <class List>
std::string Describe(const List& terms) {
    std::string s;
    for (const PartialDiffEq::SignedTerm& t : terms) {
        s += t.sign == PartialDiffEq::kMinus ? "-" : "+";
        const PartialTerm& term = *t.term;
        // Comparing typeid on the reference asks for the exact dynamic class, so a term of any
        // class not listed shows as "?" and matches no expected string.
        if (typeid(term) == typeid(TimeTerm)) s += "Time";
        else if (typeid(term) == typeid(AreaTerm)) s += "Area";
        else if (typeid(term) == typeid(GradTerm)) s += "Grad";
        else if (typeid(term) == typeid(VelTerm)) s += "Vel";
        else if (typeid(term) == typeid(SG_Term)) s += "SG";
        else if (typeid(term) == typeid(ElasticTerm)) s += "Elastic";
        else if (typeid(term) == typeid(StrainTerm)) s += "Strain";
        else s += "?";
        // The letters tell which parts the term carries, in the fixed order n, q, t, a: node
        // factor, quadrature factor, tensor factor, argument. A subtracted flux with a node factor
        // and an argument reads "-Gradna ", and an empty list gives an empty string.
        s += term.HasNode() ? "n" : "";
        s += term.HasQuad() ? "q" : "";
        s += term.tenFactor() != nullptr ? "t" : "";
        s += term.arg() != nullptr ? "a" : "";
        s += " ";
    }
    return s;
}

TEST_F(PartialDiffEqTest, SplitSortsTermsByOperator) {
    struct Case {
        const char* text;
        const char* time;
        const char* spatial;
        const char* area;
    };
    // In "ddt(C) - Doping*grad(C) + 2*N" the operator picks the list: ddt goes to time, grad to
    // spatial with Doping kept as its node factor, and 2*N, having no operator, to area. The minus
    // stays with the flux as its sign.
    const Case cases[] = {
        {"ddt(C)", "+Timea ", "", ""},
        {"C - N", "", "", "+Arean -Arean "},
        {"ddt(C) - Doping*grad(C) + 2*N", "+Timea ", "-Gradna ", "+Arean "},
        {"sgrad(C, N)", "", "+SGa ", ""},
        {"velocity(C, N, x)", "", "+Vela ", ""},
        {"elastic(Disp)", "", "+Elastica ", ""},
        {"strain(Disp)", "", "+Straina ", ""},
        // A strain component is a value at quadrature points, not an operator.
        {"strain(XX, Disp)", "", "", "+Areaq "},
        {"GradX(C)*Doping", "", "", "+Areanq "},
        {"Doping*stensor(C, N, C)*grad(C)", "", "+Gradnta ", ""},
        {"3", "", "", "+Arean "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto eq = Make(c.text);
        ASSERT_NE(eq, nullptr);
        EXPECT_EQ(failed, 0) << error;
        EXPECT_EQ(Describe(eq->timeTerms()), c.time);
        EXPECT_EQ(Describe(eq->spatialTerms()), c.spatial);
        EXPECT_EQ(Describe(eq->areaTerms()), c.area);
    }

    auto eq = Make("ddt(C) - Doping*grad(C) + 2*N");
    const PartialTerm& grad = *eq->spatialTerms()[0].term;
    // Both sides are compared as printed text, so the factor and the argument must be the operand
    // expressions alone, without the sign or the operator.
    EXPECT_EQ(grad.nodFactor()->Text(), Hold(ParseOn("Doping"))->Text());
    EXPECT_EQ(grad.arg()->Text(), Hold(ParseOn("C"))->Text());
    EXPECT_FALSE(eq->HasQuadArea());
    EXPECT_TRUE(eq->HasNodeArea());
    EXPECT_TRUE(Make("GradX(C)*Doping")->HasQuadArea());
    auto flux = Make("grad(C)");
    EXPECT_FALSE(flux->HasQuadArea());
    EXPECT_FALSE(flux->HasNodeArea());
    EXPECT_EQ(eq->components(), 1);
    EXPECT_NE(f_->RealFindMatch("Weight"), nullptr);
}

TEST_F(PartialDiffEqTest, TermsThatDoNotSplit) {
    auto twoOperators = Make("ddt(C)*grad(C)");
    // An operator product is reported through the return value and the interpreter's result. A
    // search with rfind from position 0 that yields 0 means the message starts with that text.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(error.rfind("SplitExpr::SplitExpr multiple discrete pieces in one multiply?: ", 0), 0u) << error;
    EXPECT_NE(error.find("grad"), std::string::npos);

    Make("N*(C, x)");
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(error.rfind("SplitExpr::SplitExpr List of terms in PDE?(", 0), 0u) << error;

    // A failed term leaves the terms found before it.
    auto later = Make("N + ddt(C)*grad(C)");
    EXPECT_EQ(failed, 1);
    // The one term counted is N; the product that failed adds nothing to any list.
    EXPECT_EQ(later->AreaCount() + later->TimeCount() + later->SpatialCount(), 1);

    try {
        // Unlike the failures above, a second tensor throws from within Make, so no equation comes
        // back to look at.
        Make("stensor(C, N, C)*stensor(N, C, N)*grad(C)");
        ADD_FAILURE() << "two tensors were accepted";
    } catch (const TervanError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("only one tensor component allowed! in the term ", 0), 0u) << e.what();
    }
}

TEST_F(PartialDiffEqTest, ValueAtANodeCombinesAreaTermsBySign) {
    auto eq = Make("3*Doping - x + T");
    for (Node* n : mesh_->Nodes()) {
        SelRet v = eq->Compute(*n);
        EXPECT_EQ(v.kind, 0);
        // 3*Doping is 6 at every node. Where the position is 1 cm, x takes away 1 over the length
        // scale and T adds back 1.
        EXPECT_NEAR(v.v[0], 6 - Microns(n->position().x) + n->position().x, 1e-9);
    }
    // Flux terms have no value at a node.
    SelRet none = Make("grad(S)")->Compute(*mesh_->Nodes()[0]);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.v[0], 0.0);
    // A vector and a scalar do not add, whichever sign.
    Node& n = *mesh_->Nodes()[1];
    // The operator in the text decides which message is expected, as a term is added or subtracted
    // according to its sign.
    for (auto [text, message] : {std::pair<const char*, const char*>{"Disp + x", "adding mismatched types in SelRet +="},
                                 {"x - Disp", "adding mismatched types in SelRet -="}}) {
        auto bad = Make(text);
        try {
            bad->Compute(n);
            ADD_FAILURE() << text;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // A vector alone keeps its kind.
    EXPECT_EQ(Make("2*Disp")->Compute(n).kind, 1);
}

// Kind 0 is a scalar held in the first component, kind 1 a vector. With a flux present the area
// terms act as a multiplier rather than an addend: 3 + grad(S) gives 3 * (3, 5) = (9, 15).
TEST_F(PartialDiffEqTest, ValueInsideAnElement) {
    Location c = cells[0]->position();
    double xc = Microns(c.x);
    struct Case {
        const char* text;
        int kind;
        double v[3];
    };
    // grad S = (3, 5) per cm, grad T = (1, 0).
    const Case cases[] = {
        {"Doping*S - 1", 0, {2 * (3 * c.x + 5 * c.y) - 1, 0, 0}},
        {"grad(S)", 1, {3, 5, 0}},
        {"Doping*grad(S)", 1, {6, 10, 0}},
        // The area sum scales the flux.
        {"3 + grad(S)", 1, {9, 15, 0}},
        // Fluxes add by their signs.
        {"grad(S) - grad(T)", 1, {2, 5, 0}},
        {"-grad(T)", 1, {-1, 0, 0}},
        {"velocity(x, 2, 3)", 1, {xc, 2, 3}},
        {"GradX(S)*x", 0, {3 * xc, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        auto eq = Make(k.text);
        ASSERT_EQ(failed, 0) << error;
        SelRet v = AtCentroid(*eq);
        EXPECT_EQ(v.kind, k.kind);
        // The tolerance grows with the expected value but stays at 1e-9 where that is zero, so the
        // empty components are checked too.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.v[i], k.v[i], 1e-9 * (1 + std::fabs(k.v[i])));
    }

    // The elastic term announces itself on the output and yields a scalar zero; the capture lets
    // the test read that line.
    out::Capture cap;
    SelRet elastic = AtCentroid(*Make("elastic(Disp)"));
    EXPECT_EQ(cap.out, "Called ElasticTerm::Compute\n");
    EXPECT_EQ(elastic.kind, 0);
    EXPECT_EQ(elastic.v[0], 0.0);
}

// Each text splits without complaint, and the refusal comes only when a value is asked for. Disp +
// 1 fails here for not being scalar, although a vector area term alone is accepted at a node.
TEST_F(PartialDiffEqTest, ValuesThatCannotBeFormedAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"sgrad(C, N)", "PartialTerm::Compute called for base class"},
        {"strain(Disp)", "PartialTerm::Compute called for base class"},
        {"Disp*grad(S)", "using a scalar return on function that did not compute a scalar"},
        {"grad(Disp)", "using a scalar return on function that did not compute a scalar"},
        {"Disp + 1", "using a scalar return on function that did not compute a scalar"},
        {"grad(S) + elastic(Disp)", "spatial terms should only return vectors or mechanics vectors"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto eq = Make(text);
        ASSERT_EQ(failed, 0) << error;
        out::Capture cap;
        try {
            AtCentroid(*eq);
            ADD_FAILURE() << "no refusal";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// The plot variable compiled on a structure's mesh, as the commands do.
TEST_F(PartialDiffEqTest, BuildPDECompilesOrLeavesItsReasons) {
    // The text put in beforehand shows that the canonical form is appended to the string, not
    // written over it.
    std::string canonical = "given: ";
    auto eq = BuildPDE(interp(), "2*Doping + x", *mesh_, &canonical);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->variable().name(), "PlotVariable");
    // The addresses are compared, so the equation must refer to the very variable found by that
    // name, not to a copy.
    EXPECT_EQ(&eq->variable(), MatchSolutionID("PlotVariable"));
    EXPECT_EQ(canonical, "given: " + Interp(*Hold(ParseOn("2*Doping + x"))));
    Node& n = *mesh_->Nodes()[2];
    EXPECT_NEAR(eq->Compute(n).v[0], 4 + Microns(n.position().x), 1e-9);

    interp().ResetResult();
    interp().AppendResult("kept");
    EXPECT_EQ(BuildPDE(interp(), "nosuchname", *mesh_), nullptr);
    std::string result = interp().Result();
    EXPECT_EQ(result.rfind("kept", 0), 0u);
    EXPECT_NE(result.find("Unable to parse expression nosuchname"), std::string::npos) << result;

    interp().ResetResult();
    EXPECT_EQ(BuildPDE(interp(), "ddt(x)*grad(x)", *mesh_), nullptr);
    result = interp().Result();
    // Only the end of the result is compared, which leaves room for the split's own message ahead
    // of it.
    EXPECT_EQ(result.substr(result.size() - std::string("equation won't split!ddt(x)*grad(x)").size()),
              "equation won't split!ddt(x)*grad(x)")
        << result;

    // The throwing form puts the result back and reports the reasons.
    interp().ResetResult();
    // Here the earlier result must survive unchanged and stay out of the exception's text, whereas
    // BuildPDE adds its reasons behind it.
    interp().AppendResult("kept");
    try {
        CompilePlotVariable(interp(), "nosuchname", *mesh_);
        ADD_FAILURE() << "no refusal";
    } catch (const TervanError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to parse expression nosuchname"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("kept"), std::string::npos);
    }
    EXPECT_EQ(interp().Result(), "kept");
}

}  // namespace
