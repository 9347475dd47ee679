/*
 * Checks GlobalExpr, the store that hands out expression nodes through its factories. A factory
 * looks for an equal node first and adds a reference to it, folds constant operands where it can,
 * and otherwise puts a new node in the table of its kind. Each result carries a reference that the
 * test gives back through Hold or Deref, and the last one empties the slot. ExpectConsistent walks
 * the tables to compare slots, indices and counts, and the random test calls it between makes and
 * releases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ExprFixture.h"
#include "expr/ConstExpr.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "expr/SolExpr.h"
#include "expr/Tensor.h"
#include "shell/Output.h"

namespace {

// NaN is unequal to itself, so a search by value cannot find an earlier NaN constant.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ExprStoreTest : public ExprFixture {
protected:
    // For results expected to have folded: the cast relies on a constant node, so another kind is
    // reported as a failure.
    double Value(const Expr* e) {
        EXPECT_EQ(e->type(), kConstExpr);
        return static_cast<const ConstExpr*>(e)->value();
    }
    Expr* X() { return GlobalExpr.DataMakeMatch(1, nullptr); }
};

// Every live node sits in the slot its index names, of the store of its
// kind; the live counts add up; no two findable nodes are equal.
void ExpectConsistent() {
    long live = 0;
    for (int k = 0; k < kExprTypeCount; ++k) {
        ExprTypeStore& s = GlobalExpr.store(k);
        int n = 0;
        for (int i = 0; i < s.count(); ++i) {
            Expr* e = s.at(i);
            // A null below count() is the hole of a released node; it stays until the table is
            // compacted.
            if (e == nullptr) continue;
            ++n;
            EXPECT_EQ(e->storeIndex(), i);
            EXPECT_EQ(e->type(), k);
        }
        for (int i = s.count(); i < s.capacity(); ++i) EXPECT_EQ(s.at(i), nullptr);
        EXPECT_EQ(n, s.live());
        // Tensors are left out because they can be made directly with new, past the search for an
        // equal node, so two equal ones may be live.
        if (k != kTensor) {
            EXPECT_EQ(s.CountDuplicates(), 0) << "kind " << k;
        }
        live += n;
    }
    EXPECT_EQ(live, GlobalExpr.LiveCount());
}

TEST_F(ExprStoreTest, ConstantsAreSharedAndReleasedByTheirLastHolder) {
    Expr* a = GlobalExpr.ConstMakeMatch(2.5);
    Expr* b = GlobalExpr.ConstMakeMatch(2.5);
    EXPECT_EQ(a, b);
    // The count is of holders beyond the first: two makes give 1, and a node with a single holder
    // has 0, as for the NaN below.
    EXPECT_EQ(a->refCount(), 1);
    ExprTypeStore& s = GlobalExpr.store(kConstExpr);
    // Compacting may move nodes, so it comes before the slot and the number of holes are noted.
    s.Compact();
    int slot = a->storeIndex();
    int holes = s.holes();
    // The first release only lowers the count; the second is the last one and empties the slot
    // without closing the gap.
    b->Deref();
    a->Deref();
    EXPECT_EQ(s.at(slot), nullptr);
    EXPECT_EQ(s.holes(), holes + 1);
    EXPECT_FALSE(s.compacted());

    // 0.0 and -0.0 compare equal, so whichever comes second gets the node of the first.
    Expr* zero = GlobalExpr.ConstMakeMatch(0.0);
    Expr* negZero = GlobalExpr.ConstMakeMatch(-0.0);
    EXPECT_EQ(zero, negZero);
    Expr* n1 = GlobalExpr.ConstMakeMatch(kNaN);
    Expr* n2 = GlobalExpr.ConstMakeMatch(kNaN);
    EXPECT_NE(n1, n2);
    EXPECT_EQ(n1->refCount(), 0);
    // The shared zero is in this list twice, once for each make.
    for (Expr* e : {zero, negZero, n1, n2}) e->Deref();
}

TEST_F(ExprStoreTest, FactoriesFoldConstantOperands) {
    Hold two(GlobalExpr.ConstMakeMatch(2)), three(GlobalExpr.ConstMakeMatch(3));
    Hold one(GlobalExpr.ConstMakeMatch(1)), zero(GlobalExpr.ConstMakeMatch(0));
    // The node called four is -4, the negative argument for log and sqrt further down.
    Hold four(GlobalExpr.ConstMakeMatch(-4)), nan(GlobalExpr.ConstMakeMatch(kNaN));
    Hold x(X());

    Hold p(GlobalExpr.PowMakeMatch(*two, *three));
    EXPECT_EQ(Value(p.get()), 8.0);
    // x^1 makes no node: it returns x itself with one more reference, which the Hold must give
    // back like any other.
    int held = x->refCount();
    Hold same(GlobalExpr.PowMakeMatch(*x, *one));
    EXPECT_EQ(same.get(), x.get());
    EXPECT_EQ(x->refCount(), held + 1);
    Hold unit(GlobalExpr.PowMakeMatch(*x, *zero));
    EXPECT_EQ(Value(unit.get()), 1.0);

    struct Rel {
        Expr* l;
        int op;
        Expr* r;
        double value;
    } rels[] = {
        {one.get(), 'l', two.get(), 1}, {one.get(), 'g', two.get(), 0}, {one.get(), '!', nan.get(), 1},
        {nan.get(), '=', nan.get(), 0}, {nan.get(), '&', one.get(), 1}, {zero.get(), '|', zero.get(), 0},
    };
    // Relations on NaN follow the language: it equals nothing, itself included, and as a logical
    // operand it is nonzero and so true. Hence '=' gives 0, while '!' and '&' give 1.
    for (const Rel& r : rels) {
        Hold f(GlobalExpr.RelMakeMatch(*r.l, r.op, *r.r));
        EXPECT_EQ(Value(f.get()), r.value) << static_cast<char>(r.op);
    }

    // log, log10 and sqrt of 0 or negatives fold to the library's value,
    // which evaluation then reports; they never become 0.
    Hold logNeg(GlobalExpr.FuncMakeMatch(kFnLog, *four, kModNone));
    EXPECT_TRUE(std::isnan(Value(logNeg.get())));
    Hold sqrtNeg(GlobalExpr.FuncMakeMatch(kFnSqrt, *four, kModNone));
    EXPECT_TRUE(std::isnan(Value(sqrtNeg.get())));
    Hold log0(GlobalExpr.FuncMakeMatch(kFnLog10, *zero, kModNone));
    EXPECT_EQ(Value(log0.get()), -HUGE_VAL);
    Hold negZero(GlobalExpr.ConstMakeMatch(-0.0));
    Hold sign(GlobalExpr.FuncMakeMatch(kFnSign, *negZero, kModNone));
    EXPECT_EQ(Value(sign.get()), 0.0);
    Hold quad(GlobalExpr.FuncMakeMatch(kFnQuad, *three, kModNone));
    EXPECT_EQ(Value(quad.get()), 3.0);
    Hold fermi(GlobalExpr.FuncMakeMatch(kFnF12, *zero, kModNone));
    EXPECT_NEAR(Value(fermi.get()), 0.765147, 1e-6);
    Hold dot(GlobalExpr.FuncMakeMatch(kFnDot, *three, kModNone));  // not folded
    EXPECT_EQ(dot->type(), kFuncExpr);

    // A constant condition picks its branch at once. NaN is not zero, so it picks x, and the
    // result is the branch node itself rather than a copy.
    Hold thenX(GlobalExpr.IFTEMakeMatch(*nan, *x, *two));
    EXPECT_EQ(thenX.get(), x.get());
    Hold elseTwo(GlobalExpr.IFTEMakeMatch(*zero, *x, *two));
    EXPECT_EQ(elseTwo.get(), two.get());
}

TEST_F(ExprStoreTest, SumsAndProductsCollapseAfterSimplifying) {
    Hold x(X());
    ExprList empty;
    Hold zero(GlobalExpr.SumMakeMatch(empty));
    EXPECT_EQ(Value(zero.get()), 0.0);
    ExprList plus;
    plus.append('+', *x);
    Hold itself(GlobalExpr.SumMakeMatch(plus));
    EXPECT_EQ(itself.get(), x.get());
    // A lone '+' entry can stand for the sum, but a lone '-' entry cannot, since its sign lives in
    // the list. The sum node therefore stays.
    ExprList minus;
    minus.append('-', *x);
    Hold negated(GlobalExpr.SumMakeMatch(minus));
    EXPECT_EQ(negated->type(), kSumExpr);
    EXPECT_EQ(negated->Text(), "-coord_x");
    // x/x cancels to a list with no entries. Unlike the empty sum, which becomes the constant 0,
    // it stays a product node.
    ExprList ratio;
    ratio.append('*', *x);
    ratio.append('/', *x);
    Hold one(GlobalExpr.PrdMakeMatch(ratio));
    EXPECT_EQ(one->type(), kPrdExpr);
    EXPECT_TRUE(one->IsEmpty());
    ExprList div;
    div.append('/', *x);
    Hold inverse(GlobalExpr.PrdMakeMatch(div));
    EXPECT_EQ(inverse->Text(), "/ (coord_x)");
}

TEST_F(ExprStoreTest, FunctionsWithOtherModifiersAreDifferentValues) {
    Hold x(X());
    Hold a(GlobalExpr.FuncMakeMatch(kFnStrain, *x, kModXX));
    Hold b(GlobalExpr.FuncMakeMatch(kFnStrain, *x, kModYY));
    Hold c(GlobalExpr.FuncMakeMatch(kFnStrain, *x, kModXX));
    EXPECT_NE(a.get(), b.get());
    // Equality itself has to look at the modifier; the store relies on it to decide what may be
    // shared.
    EXPECT_FALSE(*a == *b);
    EXPECT_EQ(a.get(), c.get());
    // So a difference of two components neither cancels nor shares.
    Hold d(GlobalExpr.BinarySum(*a, '-', *b));
    EXPECT_EQ(d->type(), kSumExpr);
    Hold one(GlobalExpr.ConstMakeMatch(1.0));
    Hold pa(GlobalExpr.BinarySum(*a, '+', *one));
    Hold pb(GlobalExpr.BinarySum(*b, '+', *one));
    EXPECT_NE(pa.get(), pb.get());
}

TEST_F(ExprStoreTest, SortCompactsAndKeepsIndicesTrue) {
    std::vector<Expr*> made;
    // The odd fraction makes it unlikely that such a constant is already in the store, where a
    // release would only lower a count instead of leaving a hole.
    for (double v : {5.0, -1.0, 3.0, 100.0, 0.25, 7.0})
        made.push_back(GlobalExpr.ConstMakeMatch(v + 0.123));
    made[1]->Deref();
    made[4]->Deref();
    ExprTypeStore& s = GlobalExpr.store(kConstExpr);
    // Sorting also closes the holes left by the two releases, so count() comes down to live() and
    // each moved node must learn its new index.
    s.Sort();
    EXPECT_TRUE(s.compacted());
    EXPECT_EQ(s.count(), s.live());
    double last = -HUGE_VAL;
    for (int i = 0; i < s.count(); ++i) {
        EXPECT_EQ(s.at(i)->storeIndex(), i);
        double v = Value(s.at(i));
        // NaN has no place in the order. Letting it into `last` would make every later comparison
        // fail.
        if (!std::isnan(v)) {
            EXPECT_LE(last, v);
            last = v;
        }
    }
    for (int i : {0, 2, 3, 5}) made[static_cast<size_t>(i)]->Deref();
}

// Random sequences of makes and releases leave the store consistent and
// give every node back.
TEST_F(ExprStoreTest, InvariantsHoldUnderRandomMakesAndReleases) {
    std::mt19937 rng(12345);
    std::vector<Expr*> held;
    // Needs a non-empty vector, as the remainder by zero is undefined; the first branch of the
    // loop makes a constant whenever nothing is held.
    auto pick = [&]() -> Expr& { return *held[rng() % held.size()]; };
    for (int step = 0; step < 3000; ++step) {
        // 0 and 1 make a constant, 2 to 7 one other kind each, 8 and 9 release. Makes outnumber
        // releases four to one, so the pool keeps growing.
        int what = static_cast<int>(rng() % 10);
        if (held.empty() || what < 2) {
            // Only the values 0 to 4 occur besides NaN, so constants are often shared, while each
            // NaN takes a node of its own.
            double v = (rng() % 7 == 0) ? kNaN : static_cast<double>(rng() % 5);
            held.push_back(GlobalExpr.ConstMakeMatch(v));
        } else if (what == 2) {
            held.push_back(GlobalExpr.DataMakeMatch(1 + static_cast<int>(rng() % 3), nullptr));
        } else if (what == 3) {
            held.push_back(GlobalExpr.BinarySum(pick(), rng() % 2 ? '+' : '-', pick()));
        } else if (what == 4) {
            held.push_back(GlobalExpr.BinaryPrd(pick(), rng() % 2 ? '*' : '/', pick()));
        } else if (what == 5) {
            held.push_back(GlobalExpr.PowMakeMatch(pick(), pick()));
        } else if (what == 6) {
            held.push_back(GlobalExpr.FuncMakeMatch(static_cast<FnType>(rng() % 8), pick(), kModNone));
        } else if (what == 7) {
            held.push_back(GlobalExpr.Unary('-', pick()));
        } else {
            size_t i = rng() % held.size();
            // This gives back one reference only. The node lives on if it is in the vector again
            // or is an operand of another held node.
            held[i]->Deref();
            held.erase(held.begin() + static_cast<long>(i));
        }
        // The walk covers every table, so it is made once in 500 steps, the first step included.
        if (step % 500 == 0) ExpectConsistent();
    }
    ExpectConsistent();
    for (Expr* e : held) e->Deref();
    ExpectConsistent();
}

TEST_F(ExprStoreTest, ClearedSolutionLeavesAreRetiredNotFreed) {
    Hold old(Parse("C*x+1"));
    ASSERT_NE(old.get(), nullptr);
    long live = GlobalExpr.LiveCount();
    GlobalExpr.ClearSolExpr();
    EXPECT_EQ(GlobalExpr.LiveCount(), live);  // still held, still counted
    EXPECT_EQ(old->Text(), "1+(coord_x*C)");  // and still readable

    // The same text must not find the retired leaf, so a new leaf and a new tree are built beside
    // the old ones.
    Hold fresh(Parse("C*x+1"));
    EXPECT_NE(fresh.get(), old.get());
    Hold leaf(Parse("C"));
    auto* l = static_cast<SolExpr*>(leaf.get());
    EXPECT_FALSE(l->retired());
    EXPECT_NE(l->storage(), nullptr);
    ExpectConsistent();
}

TEST_F(ExprStoreTest, TheSameVariableOnAnotherStructureIsAnotherLeaf) {
    // Its identity is the address of its own member, so the two hosts count as different
    // structures though the variable is the same.
    TestHost other;
    Hold here(Parse("C+x"));
    interp().ResetResult();
    Hold there(ParseEqn(interp(), other, "C+x", kParseCommand, *silicon));
    ASSERT_NE(there.get(), nullptr);
    EXPECT_NE(here.get(), there.get());
    EXPECT_FALSE(*here == *there);
    // Sums compare without regard to order, so the turned text finds the existing node.
    Hold again(ParseEqn(interp(), other, "x+C", kParseCommand, *silicon));
    EXPECT_EQ(again.get(), there.get());
}

TEST_F(ExprStoreTest, DebugCountsAndNamesDuplicates) {
    Hold x(X()), y(GlobalExpr.DataMakeMatch(2, nullptr));
    Hold args(GlobalExpr.BinaryCom(*x, *y));
    // Made with new to get two equal tensors side by side. Duplicate adds a reference to each,
    // which the Deref calls at the end give back apart from the Holds.
    Hold t1(new Tensor(*args, 2, 0));
    Hold t2(new Tensor(*args, 2, 0));
    t2->Duplicate();
    t1->Duplicate();
    ExprTypeStore& s = GlobalExpr.store(kTensor);
    s.Sort();
    out::Capture cap;
    EXPECT_EQ(s.Debug("After set-up", kTensor), 2);
    EXPECT_EQ(cap.out,
              "Found 1 multiple referenced expressions of 12  in After set-up\n"
              "Found 1 duplicate expressions of 12  in After set-up\n");
    t1->Deref();
    t2->Deref();
}

TEST_F(ExprStoreTest, DumpListsEveryKindAndCheckConstantFindsNeighbours) {
    Hold c(GlobalExpr.ConstMakeMatch(41.9996));
    out::Capture cap;
    GlobalExpr.Dump(-1);
    int headers = 0;
    // The newline in the pattern keeps "Type 1" from matching inside "Type 10".
    for (int k = 0; k < kExprTypeCount; ++k)
        if (cap.out.find("Type " + std::to_string(k) + "\n") != std::string::npos) ++headers;
    EXPECT_EQ(headers, kExprTypeCount);
    EXPECT_NE(cap.out.find("\t41.9996\n"), std::string::npos);
    // Without this the comparison below would also see the dump.
    cap.out.clear();
    GlobalExpr.store(kConstExpr).CheckConstant(42.0);
    EXPECT_EQ(cap.out, "Found 42\n");
}

}  // namespace
