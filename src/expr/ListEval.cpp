// Evaluation and differentiation of sums, products and argument lists.
#include <cmath>

#include "batch/ElementInfo.h"
#include "batch/SolutionID.h"
#include "expr/ConstExpr.h"
#include "expr/EvalSupport.h"
#include "expr/ExprStore.h"
#include "expr/ListExpr.h"

namespace {

// Minus zero also counts as zero; NaN does not.
bool IsZeroConst(const Expr& e) {
    return e.type() == kConstExpr && static_cast<const ConstExpr&>(e).value() == 0.0;
}

using evalsupport::DerivativeOf;

template <class At>
SelRet SumAt(const ExprList& list, At at) {
    // The kind of r never changes from its default, so each term must have that kind or the sum is
    // refused. All six slots are combined, whether or not the kind uses them.
    SelRet r;
    for (int i = 0; i < list.count(); ++i) {
        SelRet t = at(*list.node(i));
        bool plus = list.tag(i) == '+';
        if (t.kind != r.kind)
            throw TervanError(plus ? "adding mismatched types in SelRet +=" : "adding mismatched types in SelRet -=");
        for (int k = 0; k < 6; ++k) r.v[k] = plus ? r.v[k] + t.v[k] : r.v[k] - t.v[k];
    }
    return r;
}

// Divides the values a result of that kind uses.
void DivideUsed(SelRet& r, double d) {
    // Kind 0 uses one value, kind 1 three and other kinds six. The remaining slots are left alone,
    // since dividing an unused 0 by 0 would put a NaN there.
    int n = r.kind == 0 ? 1 : r.kind == 1 ? 3 : 6;
    for (int k = 0; k < n; ++k) r.v[k] /= d;
}

template <class At>
SelRet ProductAt(const ExprList& list, At at) {
    // The running product starts as the scalar 1 and takes on the kind of the first non-scalar
    // factor. For 2 * (1, 2, 3) / 4 it is 2, then (2, 4, 6), then (0.5, 1, 1.5).
    SelRet r = SelRet::Scalar(1.0);
    for (int i = 0; i < list.count(); ++i) {
        SelRet f = at(*list.node(i));
        if (list.tag(i) == '*') {
            if (r.kind == 0) {
                double a = r.v[0];
                // The factor replaces r so that its kind comes along, which is why the old scalar
                // has to be saved in a first.
                r = f;
                if (f.kind == 0)
                    r.v[0] = a * f.v[0];
                else
                    for (double& v : r.v) v *= a;
            } else {
                // At most one multiplied factor may be non-scalar; a second one has no defined
                // product here and is refused.
                if (f.kind != 0) throw TervanError("adding mismatched types in SelRet *=");
                for (double& v : r.v) v *= f.v[0];
            }
        } else {
            // A divisor must be a scalar, whatever the kind of the result so far.
            if (f.kind != 0) throw TervanError("adding mismatched types in SelRet /=");
            DivideUsed(r, f.v[0]);
        }
    }
    return r;
}

}  // namespace

// ---- list base ------------------------------------------------------------

NodeValues& ListExpr::ForceNodeEval(ElementInfo&) { throw TervanError("called for ListExpr base class"); }

// The base class only refuses: a list has no value until a subclass says how its entries combine,
// so a subclass that does not override one of these evaluators throws when it is called.
Values& ListExpr::QuadEvaluate(int, ElementInfo&) { throw TervanError("called for ListExpr base class"); }

NodeValues& ListExpr::QuadDerivative(int, ElementInfo&) {
    throw TervanError("called for ListExpr base class");
}

SelRet ListExpr::Compute(Node&) { throw TervanError("called for ListExpr base class"); }

SelRet ListExpr::Compute(Location&, Element&) { throw TervanError("called for ListExpr base class"); }

Expr* ListExpr::Derivative(const SolutionID&) { throw TervanError("called for ListExpr base class"); }

// ---- sum ------------------------------------------------------------------

void SumExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

NodeValues& SumExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    // The cache may hold old values and the loop accumulates into it, so it has to start from 0.
    out.Set(0.0);
    for (int i = 0; i < list_.count(); ++i) {
        NodeValues& t = list_.node(i)->ForceNodeEval(info);
        if (list_.tag(i) == '+')
            out += t;
        else
            out -= t;
        // The check runs after every term, so it sees the partial sums and not just the total. The
        // one after the loop is the only check for an empty list.
        out.TestProb();
    }
    out.TestProb();
    return NodeDone();
}

Values& SumExpr::QuadEvaluate(int point, ElementInfo& info) {
    // A hit skips the walk over the children; on a miss the sum is accumulated directly in
    // quadCache_, with no separate prepare call.
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& out = *quadCache_;
    out.Set(0.0);
    for (int i = 0; i < list_.count(); ++i) {
        Values& t = list_.node(i)->QuadEvaluate(point, info);
        if (list_.tag(i) == '+')
            out += t;
        else
            out -= t;
    }
    return QuadDone();
}

NodeValues& SumExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& out = *derivCache_;
    out.Set(0.0);
    for (int i = 0; i < list_.count(); ++i) {
        NodeValues& t = list_.node(i)->QuadDerivative(point, info);
        if (list_.tag(i) == '+')
            out += t;
        else
            out -= t;
    }
    return DerivDone();
}

SelRet SumExpr::Compute(Node& node) {
    return SumAt(list_, [&node](Expr& e) { return e.At(node); });
}

SelRet SumExpr::Compute(Location& at, Element& element) {
    return SumAt(list_, [&](Expr& e) { return e.At(at, element); });
}

Expr* SumExpr::Derivative(const SolutionID& s) {
    // Constant derivatives are folded into acc instead of becoming terms. For 3*u - u + u*u by u,
    // the first two give acc = 3 - 1 = 2 and only the derivative of u*u enters the list, followed
    // by +2.
    ExprList terms(list_.count());
    double acc = 0.0;
    bool metConst = false;
    for (int i = 0; i < list_.count(); ++i) {
        Expr& t = *list_.node(i);
        if (!t.NeedDeriv(s)) continue;
        Expr* d = DerivativeOf(t, s);
        if (d->type() == kConstExpr) {
            double v = static_cast<ConstExpr*>(d)->value();
            acc = list_.tag(i) == '+' ? acc + v : acc - v;
            metConst = true;
        } else {
            // The list takes its own hold with append, so the one from DerivativeOf is released
            // below in both branches.
            terms.append(list_.tag(i), *d);
        }
        d->Deref();
    }
    // With nothing but constants the result is a plain constant node, even when they cancel to 0.
    if (metConst && terms.empty()) return GlobalExpr.ConstMakeMatch(acc);
    // Constants that cancel to 0 are dropped next to other terms, while a NaN is kept so that it
    // is not lost from the result.
    if (metConst && (acc != 0.0 || std::isnan(acc))) terms.Adopt('+', GlobalExpr.ConstMakeMatch(acc));
    return GlobalExpr.SumMakeMatch(terms);
}

// ---- product --------------------------------------------------------------

void PrdExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

NodeValues& PrdExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    // The neutral start value is 1, so a list of divisors alone gives the reciprocal of their
    // product.
    out.Set(1.0);
    for (int i = 0; i < list_.count(); ++i) {
        NodeValues& f = list_.node(i)->ForceNodeEval(info);
        if (list_.tag(i) == '*')
            out *= f;
        else
            out /= f;
        out.TestProb();
    }
    return NodeDone();
}

Values& PrdExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& out = *quadCache_;
    out.Set(1.0);
    for (int i = 0; i < list_.count(); ++i) {
        Values& f = list_.node(i)->QuadEvaluate(point, info);
        if (list_.tag(i) == '*')
            out *= f;
        else
            out /= f;
    }
    return QuadDone();
}

NodeValues& PrdExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& out = *derivCache_;
    out.Set(1.0);
    for (int i = 0; i < list_.count(); ++i) {
        // The factors' results are multiplied and divided entry by entry as they come; the product
        // and quotient rules are applied only in Derivative.
        NodeValues& f = list_.node(i)->QuadDerivative(point, info);
        if (list_.tag(i) == '*')
            out *= f;
        else
            out /= f;
    }
    return DerivDone();
}

SelRet PrdExpr::Compute(Node& node) {
    return ProductAt(list_, [&node](Expr& e) { return e.At(node); });
}

SelRet PrdExpr::Compute(Location& at, Element& element) {
    return ProductAt(list_, [&](Expr& e) { return e.At(at, element); });
}

// Applies the product rule to the factors with one sign: N' for '*', and for '/' the derivative D'
// of the product of the divisors. For a*b/c, '*' gives a'*b + a*b' and '/' gives c'. The caller
// owns a hold on the result.
Expr* PrdExpr::MulDer(char sign, const SolutionID& s) {
    ExprList sum(2);
    for (int i = 0; i < list_.count(); ++i) {
        // Factors that do not depend on s would add only zero terms and are skipped; if none
        // depends on it, an empty sum goes to SumMakeMatch.
        if (list_.tag(i) != sign || !list_.node(i)->NeedDeriv(s)) continue;
        ExprList factors(list_.count());
        factors.Adopt('*', DerivativeOf(*list_.node(i), s));
        // The other factors of the same sign are multiplied in, with '*' even when they are
        // divisors, because D itself is a plain product.
        for (int k = 0; k < list_.count(); ++k)
            if (k != i && list_.tag(k) == sign) factors.append('*', *list_.node(k));
        sum.Adopt('+', GlobalExpr.PrdMakeMatch(factors));
    }
    return GlobalExpr.SumMakeMatch(sum);
}

// Writes the product as N / D, with the '*' entries in N and the '/' entries in D, and picks the
// shortest form of the quotient rule that the zero tests on N' and D' allow.
Expr* PrdExpr::Derivative(const SolutionID& s) {
    Expr* np = MulDer('*', s);
    bool divisors = false;
    for (int i = 0; i < list_.count(); ++i) divisors = divisors || list_.tag(i) == '/';
    // N' goes to the caller together with its hold, so this return must come before hold adopts
    // np.
    if (!divisors) return np;
    ExprList hold(2);  // releases N' and D' on every way out
    hold.Adopt('+', np);
    Expr* dp = MulDer('/', s);
    hold.Adopt('+', dp);

    if (IsZeroConst(*np)) {
        // -(N D' / D^2)
        ExprList f(2 * list_.count() + 1);
        for (int i = 0; i < list_.count(); ++i)
            if (list_.tag(i) == '*') f.append('*', *list_.node(i));
        for (int i = 0; i < list_.count(); ++i)
            if (list_.tag(i) == '/') {
                // Each divisor is entered twice to divide by D squared. For 3/u this builds
                // 3/u/u*1, and the negation below gives -3/(u*u).
                f.append('/', *list_.node(i));
                f.append('/', *list_.node(i));
            }
        f.append('*', *dp);
        Expr* p = GlobalExpr.PrdMakeMatch(f);
        Expr* r = GlobalExpr.Unary('-', *p);
        p->Deref();
        return r;
    }
    if (IsZeroConst(*dp)) {
        // N' / D
        ExprList f(list_.count() + 1);
        for (int i = 0; i < list_.count(); ++i)
            if (list_.tag(i) == '/') f.append('/', *list_.node(i));
        // With a constant denominator, u/3 becomes 1/3 and D is not squared.
        f.append('*', *np);
        return GlobalExpr.PrdMakeMatch(f);
    }
    // (N' D - D' N) / D^2
    ExprList a(list_.count() + 1), b(list_.count() + 1);
    for (int i = 0; i < list_.count(); ++i)
        if (list_.tag(i) == '/') a.append('*', *list_.node(i));
    a.append('*', *np);
    for (int i = 0; i < list_.count(); ++i)
        if (list_.tag(i) == '*') b.append('*', *list_.node(i));
    b.append('*', *dp);
    Expr* pa = GlobalExpr.PrdMakeMatch(a);
    Expr* pb = GlobalExpr.PrdMakeMatch(b);
    Expr* c = GlobalExpr.BinarySum(*pa, '-', *pb);
    // The difference has its own holds on both products, so the two made here can go.
    pa->Deref();
    pb->Deref();
    ExprList f(2 * list_.count() + 1);
    f.Adopt('*', c);
    for (int i = 0; i < list_.count(); ++i)
        if (list_.tag(i) == '/') {
            f.append('/', *list_.node(i));
            f.append('/', *list_.node(i));
        }
    return GlobalExpr.PrdMakeMatch(f);
}

// ---- argument list --------------------------------------------------------

void ComExpr::NodalStore(ElementInfo& info) {
    // The list stores nothing for itself; each argument prepares its own nodal values.
    for (int i = 0; i < list_.count(); ++i) list_.node(i)->NodalStore(info);
}

// An argument list has no single value, so a default result is returned and the arguments are not
// evaluated.
SelRet ComExpr::Compute(Node&) { return SelRet(); }

SelRet ComExpr::Compute(Location&, Element&) { return SelRet(); }

Expr* ComExpr::Derivative(const SolutionID& s) {
    ExprList args(list_.count());
    // Arguments are told apart by position, so the list must be marked as ordered before it is
    // filled. NeedDeriv is not consulted either: skipping an argument would shift the ones after
    // it.
    args.SetUnordered(false);
    for (int i = 0; i < list_.count(); ++i) args.Adopt(0, DerivativeOf(*list_.node(i), s));
    args.Simplify();
    return GlobalExpr.ComMakeMatch(args);
}
