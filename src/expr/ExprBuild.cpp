// The normalising builders of operator applications: they flatten sums,
// products and argument lists and fold constants before the factories
// share the result.
#include <cmath>

#include "expr/ConstExpr.h"
#include "expr/ExprList.h"
#include "expr/ExprStore.h"
#include "expr/ListExpr.h"

namespace {

bool IsConst(const Expr& e) { return e.type() == kConstExpr; }
double ValueOf(const Expr& e) { return static_cast<const ConstExpr&>(e).value(); }
const ExprList& ListOf(const Expr& e) { return static_cast<const ListExpr&>(e).list(); }

// The constant entry closing a sum: its sign and magnitude. A NaN is kept
// (as "+"), so that it is reported instead of vanishing.
void AppendSumConstant(ExprList& list, double acc) {
    if (acc < 0.0)
        list.Adopt('-', GlobalExpr.ConstMakeMatch(-acc));
    else
        list.Adopt('+', GlobalExpr.ConstMakeMatch(acc));
}

}  // namespace

Expr* ExprStore::Unary(char sign, Expr& e) {
    if (sign == '+') return e.Duplicate();
    if (IsConst(e)) return ConstMakeMatch(-ValueOf(e));
    if (e.type() == kSumExpr) {
        const ExprList& terms = ListOf(e);
        ExprList list(terms.count());
        for (int i = 0; i < terms.count(); ++i) list.append(SumOpp(terms.tag(i)), *terms.node(i));
        return SumMakeMatch(list);
    }
    if (e.type() == kPrdExpr) {
        const ExprList& factors = ListOf(e);
        ExprList list(factors.count() + 1);
        bool negated = false;
        for (int i = 0; i < factors.count(); ++i) {
            Expr* f = factors.node(i);
            if (!negated && IsConst(*f)) {
                list.Adopt(factors.tag(i), ConstMakeMatch(-ValueOf(*f)));
                negated = true;
            } else {
                list.append(factors.tag(i), *f);
            }
        }
        if (!negated) list.Adopt('*', ConstMakeMatch(-1.0));
        return PrdMakeMatch(list);
    }
    ExprList list(1);
    list.append('-', e);
    return SumMakeMatch(list);
}

namespace {

// Adds one operand of a sum to the list with the sign op: a sum gives its
// terms (signs flipped under "-"), a constant goes to the accumulator.
void SumOperand(ExprList& list, double& acc, bool& metConst, Expr& e, char op) {
    if (e.type() == kSumExpr) {
        const ExprList& terms = ListOf(e);
        for (int i = 0; i < terms.count(); ++i)
            list.append(op == '+' ? terms.tag(i) : SumOpp(terms.tag(i)), *terms.node(i));
    } else if (IsConst(e)) {
        acc = op == '+' ? acc + ValueOf(e) : acc - ValueOf(e);
        metConst = true;
    } else {
        list.append(op, e);
    }
}

// Adds one operand of a product with the operator op: a product gives its
// non-constant factors (operators flipped under "/") and folds its
// constants into the accumulator; a constant is folded.
void PrdOperand(ExprList& list, double& acc, bool& metConst, Expr& e, char op) {
    if (e.type() == kPrdExpr) {
        const ExprList& factors = ListOf(e);
        for (int i = 0; i < factors.count(); ++i) {
            char t = op == '*' ? factors.tag(i) : PrdOpp(factors.tag(i));
            Expr* f = factors.node(i);
            if (IsConst(*f)) {
                acc = t == '*' ? acc * ValueOf(*f) : acc / ValueOf(*f);
                metConst = true;
            } else {
                list.append(t, *f);
            }
        }
    } else if (IsConst(e)) {
        acc = op == '*' ? acc * ValueOf(e) : acc / ValueOf(e);
        metConst = true;
    } else {
        list.append(op, e);
    }
}

}  // namespace

Expr* ExprStore::BinarySum(Expr& left, char op, Expr& right) {
    if (IsConst(left) && IsConst(right))
        return ConstMakeMatch(op == '+' ? ValueOf(left) + ValueOf(right) : ValueOf(left) - ValueOf(right));
    ExprList list(2);
    double acc = 0.0;
    bool met = false;
    if (IsConst(left)) {
        acc = ValueOf(left);
        met = true;
    } else {
        SumOperand(list, acc, met, left, '+');
    }
    SumOperand(list, acc, met, right, op);
    if (met && acc != 0.0) AppendSumConstant(list, acc);
    return SumMakeMatch(list);
}

Expr* ExprStore::TriSum(Expr& a, Expr& b, Expr& c) {
    if (IsConst(a) && IsConst(b) && IsConst(c)) return ConstMakeMatch(ValueOf(a) + ValueOf(b) + ValueOf(c));
    ExprList list(3);
    double acc = 0.0;
    bool met = false;
    SumOperand(list, acc, met, a, '+');
    SumOperand(list, acc, met, b, '+');
    SumOperand(list, acc, met, c, '+');
    if (met && acc != 0.0) AppendSumConstant(list, acc);
    return SumMakeMatch(list);
}

Expr* ExprStore::BinaryPrd(Expr& left, char op, Expr& right) {
    if (IsConst(left) && IsConst(right))
        return ConstMakeMatch(op == '*' ? ValueOf(left) * ValueOf(right) : ValueOf(left) / ValueOf(right));
    ExprList list(2);
    double acc = 1.0;
    bool met = false;
    if (IsConst(left)) {
        acc = ValueOf(left);
        met = true;
    } else {
        PrdOperand(list, acc, met, left, '*');
    }
    PrdOperand(list, acc, met, right, op);
    if (met && acc == 0.0) return ConstMakeMatch(0.0);
    if (met && acc != 1.0) list.Adopt('*', ConstMakeMatch(acc));
    return PrdMakeMatch(list);
}

Expr* ExprStore::BinaryCom(Expr& left, Expr& right) {
    ExprList list(2);
    list.SetUnordered(false);
    for (Expr* e : {&left, &right}) {
        if (e->type() == kComExpr) {
            const ExprList& args = ListOf(*e);
            for (int i = 0; i < args.count(); ++i) list.append(0, *args.node(i));
        } else {
            list.append(0, *e);
        }
    }
    return ComMakeMatch(list);
}
