/*
 * Checks what single nodes and whole trees answer about themselves: zero, functions, places,
 * vectors, derivatives, quadrature caches, time, circuit modes, tensor maps and printed text. Most
 * trees come from Parse and are asked through the root, which passes the question or the setting
 * down to its children. The printing tests instead build some nodes with new, so that the
 * factories do not simplify or sort them. Variables and the simulation time are global, so tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ExprFixture.h"
#include "expr/CktExpr.h"
#include "expr/ConstExpr.h"
#include "expr/DataField.h"
#include "expr/ExprList.h"
#include "expr/IFTExpr.h"
#include "expr/ListExpr.h"
#include "expr/RelExpr.h"
#include "expr/Tensor.h"
#include "expr/Values.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

class ExprTest : public ExprFixture {};

TEST_F(ExprTest, EmptinessMeansIdenticallyZero) {
    Hold zero(GlobalExpr.ConstMakeMatch(0)), one(GlobalExpr.ConstMakeMatch(1));
    Hold place(GlobalExpr.PlaceMakeMatch(kModNone, nullptr));
    Hold time(GlobalExpr.SimMakeMatch(kSimTime));
    EXPECT_TRUE(zero->IsEmpty());
    EXPECT_FALSE(one->IsEmpty());
    EXPECT_FALSE(place->IsEmpty());
    EXPECT_TRUE(place->HasPlace());
    EXPECT_FALSE(time->IsEmpty());  // the time is not identically zero at t = 0
}

TEST_F(ExprTest, StructureQueriesFollowTheirChildren) {
    // A function only in the condition is not seen by HasFunc; a place
    // indicator anywhere is seen by HasPlace.
    Hold e(Parse("exp(x) > 1 ? y : sqrt(z)"));
    ASSERT_NE(e.get(), nullptr) << error;
    EXPECT_FALSE(e->HasFunc(kFnExp));
    EXPECT_TRUE(e->HasFunc(kFnSqrt));
    Hold p(GlobalExpr.PlaceMakeMatch(kModNone, nullptr));
    Hold one(GlobalExpr.ConstMakeMatch(1));
    // A place indicator is no constant, so the factory keeps the conditional and HasPlace has to
    // look into its condition.
    Hold withPlace(GlobalExpr.IFTEMakeMatch(*p, *one, *e));
    EXPECT_TRUE(withPlace->HasPlace());

    struct Case {
        const char* text;
        int quad;
    } cases[] = {
        {"GradX(x)*2", 1}, {"exp(dot(x, y))", 1}, {"exp(x)+y", 0}, {"Quad(x)^2", 1}, {"grad(C)", 0},
    };
    // One such function anywhere is enough: dot inside exp and Quad under a power both make the
    // whole tree answer 1.
    for (const Case& c : cases) {
        Hold q(Parse(c.text));
        ASSERT_NE(q.get(), nullptr) << c.text << error;
        EXPECT_EQ(q->isQuadPoint(), c.quad) << c.text;
    }
}

TEST_F(ExprTest, ScalarAndVectorFollowTheLeaves) {
    Hold s(Parse("C*2+x"));
    // The fixture marks Disp as a vector; one such leaf makes the whole sum a vector, even beside
    // the scalar x.
    Hold v(Parse("Disp+x"));
    EXPECT_TRUE(s->isDouble());
    EXPECT_FALSE(s->isVector());
    EXPECT_FALSE(v->isDouble());
    EXPECT_TRUE(v->isVector());
}

TEST_F(ExprTest, DerivativeNeedFollowsTheVariablesAndTheirLabels) {
    SolutionID& c = Variable("C");
    SolutionID& n = Variable("N");
    Hold e(Parse("exp(C)*x + N^2"));
    EXPECT_TRUE(e->NeedDeriv(c));
    EXPECT_TRUE(e->NeedDeriv(n));
    Hold cond(Parse("C > 0 ? x : y"));
    EXPECT_FALSE(cond->NeedDeriv(c));  // the condition is not differentiated

    // The value tree of a constant variable answers for the variable.
    host.SetConstant("Kd", "exp(C)*2");
    SolutionID& k = Variable("Kd");
    SolutionFacts f;
    f.takederiv = false;
    SetFacts(k, f);
    Hold kd(Parse("Kd"));
    {
        out::Capture cap;
        // The tree contains C, yet the answer is no: the label of Kd overrules what its value tree
        // would say.
        EXPECT_FALSE(kd->NeedDeriv(c));
        EXPECT_EQ(cap.out, "Skipping Deriv for Kd\n");
    }
    // The tree is not parsed again, so the changed answer shows that the label is read at each
    // query.
    f.takederiv = true;
    SetFacts(k, f);
    EXPECT_TRUE(kd->NeedDeriv(c));
    // Facts belong to the globally registered variable and would outlast this test, so the
    // defaults are put back.
    SetFacts(k, SolutionFacts());
}

TEST_F(ExprTest, QuadratureCacheAnswersForOnePointAndComponentCount) {
    // A prepared cache becomes valid only when its form completes (the
    // batch tests follow the whole round), so preparing twice prepares
    // twice.
    Hold e(Parse("x+y"));
    // Zero means that no valid values are there yet; the call also sizes the cache and notes the
    // point for the values to come.
    EXPECT_EQ(e->QuadsCached(1, 10, 1), 0);
    EXPECT_EQ(e->quadCache()->length(), 10);
    EXPECT_EQ(e->cachedPoint(), 1);
    EXPECT_EQ(e->QuadsCached(1, 10, 1), 0);
    EXPECT_EQ(e->QuadsCached(2, 10, 2), 0);
    EXPECT_EQ(e->quadCache()->components(), 2);
    e->ClearCached();
    EXPECT_EQ(e->cachedPoint(), -1);
}

TEST_F(ExprTest, TimeLeavesReloadOnCacheClear) {
    Hold t(GlobalExpr.SimMakeMatch(kSimTime));
    // Made before the time is overwritten, so that it can put the old time back when the test
    // ends.
    SimTimeScope scope;
    SimTimePoint = 12.5;
    // A time leaf holds a value of its own, and clearing its cache makes it read SimTimePoint
    // again.
    t->ClearCached();
    EXPECT_EQ(static_cast<ConstExpr*>(t.get())->value(), 12.5);
}

// A time set for a scope comes back on every exit, an exception that is no
// TervanError included, and the time leaves read it again.
TEST_F(ExprTest, SimTimeScopeRestoresTheTimeOnAnyExit) {
    Hold t(GlobalExpr.SimMakeMatch(kSimTime));
    const double before = SimTimePoint;
    auto value = [&] { return static_cast<ConstExpr*>(t.get())->value(); };
    try {
        SimTimeScope scope;
        // Set changes the global time and also refreshes the leaves, so no ClearCached is needed
        // here.
        scope.Set(before + 7.0);
        EXPECT_EQ(value(), before + 7.0);
        // Unwinding destroys the scope before the handler runs, so the checks after the try block
        // already see the old time.
        throw std::runtime_error("not a TervanError");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(SimTimePoint, before);
    EXPECT_EQ(value(), before);
    {
        SimTimeScope scope;
        scope.Set(before + 3.0);
    }
    EXPECT_EQ(SimTimePoint, before);
    EXPECT_EQ(value(), before);
}

TEST_F(ExprTest, ModeSettersReachEveryCircuitLeaf) {
    // The name must be known before parsing, or it would not become a circuit leaf.
    host.AddCircuitNode("out");
    Hold e(Parse("exp(out)*2 + (out > 1 ? x : y)"));
    ASSERT_NE(e.get(), nullptr) << error;
    // The store shares leaves, so this is the very node inside the larger tree, and modes set
    // through that tree show up here.
    Hold leaf(Parse("out"));
    auto* ckt = static_cast<CktExpr*>(leaf.get());
    e->SetImag();
    EXPECT_EQ(ckt->mode(), 3);
    e->SetReal();
    EXPECT_EQ(ckt->mode(), 2);
    e->SetDC();
    EXPECT_EQ(ckt->mode(), 0);
}

TEST_F(ExprTest, TensorMapsDependOnTheirMark) {
    Hold two(Parse("stensor(x, y, z)"));
    auto* t = static_cast<Tensor*>(two.get());
    // A tensor without a mark has no map from row and column to an argument, so the lookup is
    // refused.
    EXPECT_THROW(t->Index(0, 0), TervanError);
    t->SetSpatial(1);
    // Three arguments fill a symmetric 2 x 2 tensor: x and y on the diagonal, and z, entry 2, off
    // it.
    EXPECT_EQ(t->Index(0, 1), 2);
    EXPECT_EQ(t->Index(1, 1), 1);

    TestHost host3(3);
    interp().ResetResult();
    Hold mech(ParseEqn(interp(), host3, "stensor(x, y, z, 1, 2, 3)", kParseCommand, *silicon));
    auto* m = static_cast<Tensor*>(mech.get());
    m->SetMechanics(1);
    EXPECT_EQ(m->Index(0, 1), 1);
    EXPECT_EQ(m->Index(2, 2), 0);
    EXPECT_EQ(m->Index(4, 4), 2);
    // -1 says that this position has no entry.
    EXPECT_EQ(m->Index(0, 4), -1);

    Hold full(ParseEqn(interp(), host, "tensor(x, y, z, x, y, z, x, y, z)", kParseCommand, *silicon));
    auto* f = static_cast<Tensor*>(full.get());
    f->SetSpatial(1);
    // Counted by rows: 2 * 3 + 1 = 7.
    EXPECT_EQ(f->Index(2, 1), 7);  // nine entries in 2D use the 3 x 3 map

    // A lone argument (one dimension) becomes a list of one.
    TestHost host1(1);
    Hold one(ParseEqn(interp(), host1, "tensor(x)", kParseCommand, *silicon));
    ASSERT_NE(one.get(), nullptr) << interp().Result();
    EXPECT_EQ(one->Text(), "[ (coord_x) ]");
}

// The printing table: trees made directly, in the entry order given.
TEST_F(ExprTest, PrintsInStreamAndInterpreterForms) {
    for (const char* n : {"a", "b", "c", "d"}) host.AddField(n);
    Hold a(Parse("a")), b(Parse("b")), c(Parse("c")), d(Parse("d")), x(Parse("x")), y(Parse("y"));
    // Simplify is not called on these lists, so the entries print in the order given, as in -a+b.
    auto list = [](std::initializer_list<std::pair<char, Expr*>> entries) {
        ExprList l;
        for (const auto& e : entries) l.append(e.first, *e.second);
        return l;
    };
    Hold cd(new PrdExpr(list({{'*', c.get()}, {'*', d.get()}})));
    Hold xy(new SumExpr(list({{'+', x.get()}, {'+', y.get()}})));
    Hold bc(new SumExpr(list({{'+', b.get()}, {'+', c.get()}})));
    Hold abc(new ComExpr(list({{0, a.get()}, {0, b.get()}, {0, c.get()}})));
    // The stream form shortens 1/3 to 0.333333, while the interpreter form needs 16 digits to give
    // the same double back. A null in the last column skips that check.
    struct Case {
        Expr* tree;
        const char* stream;
        const char* interp;
    } cases[] = {
        {GlobalExpr.ConstMakeMatch(0.5), "0.5", "0.500000"},
        // A value "%f" would lose takes the fewest digits that give it back.
        {GlobalExpr.ConstMakeMatch(1e-20), "1e-20", "1e-20"},
        {GlobalExpr.ConstMakeMatch(1e-10), "1e-10", "1e-10"},
        {GlobalExpr.ConstMakeMatch(1.0 / 3.0), "0.333333", "0.3333333333333333"},
        {GlobalExpr.ConstMakeMatch(-1e300), "-1e+300", nullptr},
        {new SumExpr(list({{'+', a.get()}, {'-', b.get()}, {'+', cd.get()}})), "a-b+(c*d)", "a-b+(c*d)"},
        {new SumExpr(ExprList()), "0", "0"},
        {new SumExpr(list({{'-', a.get()}, {'+', b.get()}})), "-a+b", "-a+b"},
        {new PrdExpr(list({{'*', a.get()}, {'*', b.get()}, {'/', c.get()}, {'/', d.get()}})), "a*b/ (c*d)", "a*b/ (c*d)"},
        {new PrdExpr(list({{'*', a.get()}, {'/', xy.get()}})), "a/ ((coord_x+coord_y))", "a/ ((coord_x+coord_y))"},
        {new RelExpr(*a, '<', *bc), "a < (b+c)", "(a < b+c)"},
        {new IFTExpr(*c, *a, *b), "c?a:b", "c?a:b"},
        {new Tensor(*abc, 2, 0), "[ (a , b , c) ]", "[ (a , b , c) ]"},
        {GlobalExpr.PlaceMakeMatch(kModRegion, silicon), "p(Silicon)", "p"},
        {GlobalExpr.FuncMakeMatch(kFnElastic, *a, kModNone), "Elastic( a)", "elastic( a)"},
        {GlobalExpr.FuncMakeMatch(kFnSTensor, *abc, kModNone), "tensor symmetric( (a , b , c))",
         "tensor symmetric( (a , b , c))"},
    };
    for (const Case& k : cases) {
        // Each tree in the table comes with one reference, taken over here and given back at the
        // end of the pass.
        Hold tree(k.tree);
        EXPECT_EQ(tree->Text(), k.stream);
        if (k.interp != nullptr) {
            EXPECT_EQ(Interp(*tree), k.interp);
        }
    }
    Hold huge(GlobalExpr.ConstMakeMatch(-1e300));
    // A sign, 301 digits before the point, the point and six decimals make 309.
    EXPECT_EQ(Interp(*huge).size(), 309u);  // "%f" of any size, no fixed buffer
}

TEST_F(ExprTest, SolutionLeavesPrintTheirGraphicsNameWhenAsked) {
    SolutionID& n = Variable("N");
    SolutionFacts f;
    f.plotName = "Electrons";
    SetFacts(n, f);
    Hold e(Parse("N*2"));
    // Simplifying moves the constant to the front, so N*2 prints as 2*N.
    EXPECT_EQ(e->Text(), "2*N");
    EXPECT_EQ(Interp(*e, 0), "2.000000*N");
    EXPECT_EQ(Interp(*e, 1), "2.000000*Electrons");
    SetFacts(n, SolutionFacts());
}

}  // namespace
