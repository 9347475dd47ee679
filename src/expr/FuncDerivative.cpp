// Symbolic differentiation of function nodes: the chain rule by function
// code, built through the store's normalising factories.
#include <string>

#include "expr/ConstExpr.h"
#include "expr/EvalSupport.h"
#include "expr/ExprList.h"
#include "expr/ExprStore.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"

namespace {

using evalsupport::Held;

// 2 / sqrt(pi) and ln 10.
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kLn10 = 2.302585092994046;
// The MagGrad derivative divides by sqrt(|grad u|^2 + eps^2): finite where
// the gradient vanishes (the derivative's numerator vanishes there too),
// and far below any gradient a simulation meets.
constexpr double kMagGradEps = 1e-30;

// The nodes a product or sum list is built from, each with its tag; the
// list holds them, the caller's holds stay with the caller.
struct Entry {
    char tag;
    Expr* node;
};

Expr* Product(std::initializer_list<Entry> entries) {
    ExprList list(static_cast<int>(entries.size()));
    for (const Entry& e : entries) list.append(e.tag, *e.node);
    return GlobalExpr.PrdMakeMatch(list);
}

Expr* Func(FnType fn, Expr& arg, ExprModifier modifier = kModNone) {
    return GlobalExpr.FuncMakeMatch(fn, arg, modifier);
}

Expr* Const(double v) { return GlobalExpr.ConstMakeMatch(v); }

// The comma list (p, q).
Expr* Pair(Expr& p, Expr& q) {
    ExprList list(2);
    list.SetUnordered(false);
    list.append(0, p);
    list.append(0, q);
    return GlobalExpr.ComMakeMatch(list);
}

// u^2.
Expr* Square(Expr& u) {
    Held two(Const(2.0));
    return GlobalExpr.PowMakeMatch(u, *two);
}

const ExprList& ListOf(const Expr& e) { return static_cast<const ListExpr&>(e).list(); }

// d/ds of a two-argument function (a, b) as the sum of the parts that
// carry the derivative: f1(a, b') where b' holds a place indicator and
// f2(b, a') where a' does.
Expr* TwoArgument(const Expr& arg, const Expr& du, FnType f1, FnType f2, const char* badArgs) {
    if (arg.type() != kComExpr || du.type() != kComExpr || ListOf(arg).empty() || ListOf(du).empty())
        throw TervanError(badArgs);
    const ExprList& args = ListOf(arg);
    const ExprList& ders = ListOf(du);
    Expr& a = *args.node(0);
    Expr& b = *args.node(args.count() - 1);
    Expr& da = *ders.node(0);
    Expr& db = *ders.node(ders.count() - 1);
    Held first, second;
    if (db.HasPlace()) {
        Held pair(Pair(a, db));
        first.reset(Func(f1, *pair));
    }
    if (da.HasPlace()) {
        Held pair(Pair(b, da));
        second.reset(Func(f2, *pair));
    }
    if (first.get() != nullptr && second.get() != nullptr) return GlobalExpr.BinarySum(*first, '+', *second);
    if (first.get() != nullptr) return first.release();
    if (second.get() != nullptr) return second.release();
    throw TervanError("shouldn't be taking a derivative of a dot");
}

}  // namespace

Expr* FuncExpr::Derivative(const SolutionID& s) {
    Expr& u = *arg_;
    Held du(evalsupport::DerivativeOf(u, s));
    switch (fn_) {
        case kFnLog: return Product({{'*', du.get()}, {'/', &u}});
        case kFnExp: return Product({{'*', du.get()}, {'*', this}});
        case kFnSqrt: {
            Held half(Const(0.5));
            return Product({{'*', half.get()}, {'*', du.get()}, {'/', this}});
        }
        case kFnLog10: {
            Held ln10(Const(kLn10));
            return Product({{'*', du.get()}, {'/', &u}, {'/', ln10.get()}});
        }
        case kFnErf:
        case kFnErfc: {
            Held u2(Square(u));
            Held e(Func(kFnExp, *u2));
            Held k(Const(fn_ == kFnErf ? kTwoOverSqrtPi : -kTwoOverSqrtPi));
            return Product({{'/', e.get()}, {'*', du.get()}, {'*', k.get()}});
        }
        case kFnAbs: {
            Held sg(Func(kFnSign, u));
            return Product({{'*', du.get()}, {'*', sg.get()}});
        }
        case kFnSign:
            // 0 almost everywhere.
            return Const(0.0);
        case kFnMagGrad: {
            // grad u . grad u' / sqrt(|grad u|^2 + eps^2)
            const FnType axes[3] = {kFnGradX, kFnGradY, kFnGradZ};
            Held gu[3], gd[3];
            for (int a = 0; a < 3; ++a) {
                gu[a].reset(Func(axes[a], u));
                gd[a].reset(Func(axes[a], *du));
            }
            Held t0(GlobalExpr.BinaryPrd(*gu[0], '*', *gd[0]));
            Held t1(GlobalExpr.BinaryPrd(*gu[1], '*', *gd[1]));
            Held t2(GlobalExpr.BinaryPrd(*gu[2], '*', *gd[2]));
            Held numerator(GlobalExpr.TriSum(*t0, *t1, *t2));
            Held s0(GlobalExpr.BinaryPrd(*gu[0], '*', *gu[0]));
            Held s1(GlobalExpr.BinaryPrd(*gu[1], '*', *gu[1]));
            Held s2(GlobalExpr.BinaryPrd(*gu[2], '*', *gu[2]));
            Held squares(GlobalExpr.TriSum(*s0, *s1, *s2));
            Held eps2(Const(kMagGradEps * kMagGradEps));
            Held padded(GlobalExpr.BinarySum(*squares, '+', *eps2));
            Held length(Func(kFnSqrt, *padded));
            return Product({{'*', numerator.get()}, {'/', length.get()}});
        }
        case kFnGradX:
        case kFnGradY:
        case kFnGradZ:
        case kFnQuad: return Func(fn_, *du);
        case kFnStrain: return Func(kFnStrain, *du, modifier_);
        case kFnF12: {
            Held f(Func(kFnFn12, u));
            return Product({{'*', du.get()}, {'*', f.get()}});
        }
        case kFnTsc: {
            if (u.type() != kComExpr || du->type() != kComExpr || ListOf(*du).empty())
                throw TervanError("tsc requires four arguments");
            // The derivative with respect to the first argument (the bias)
            // times the bias's derivative; a product with the whole
            // argument list could not be evaluated.
            Held d(Func(kFnDtsc, u));
            return GlobalExpr.BinaryPrd(*d, '*', *ListOf(*du).node(0));
        }
        case kFnSin: {
            Held c(Func(kFnCos, u));
            return Product({{'*', c.get()}, {'*', du.get()}});
        }
        case kFnCos: {
            Held m(Const(-1.0));
            Held sn(Func(kFnSin, u));
            return Product({{'*', du.get()}, {'*', m.get()}, {'*', sn.get()}});
        }
        case kFnTan: {
            Held c(Func(kFnCos, u));
            return Product({{'*', du.get()}, {'/', c.get()}, {'/', c.get()}});
        }
        case kFnAsin:
        case kFnAcos: {
            Held one(Const(1.0));
            Held u2(Square(u));
            Held diff(GlobalExpr.BinarySum(*one, '-', *u2));
            Held root(Func(kFnSqrt, *diff));
            if (fn_ == kFnAsin) return Product({{'*', du.get()}, {'/', root.get()}});
            Held m(Const(-1.0));
            return Product({{'*', du.get()}, {'/', root.get()}, {'*', m.get()}});
        }
        case kFnAtan: {
            Held one(Const(1.0));
            Held u2(Square(u));
            Held sum(GlobalExpr.BinarySum(*one, '+', *u2));
            return Product({{'*', du.get()}, {'/', sum.get()}});
        }
        case kFnDot: return TwoArgument(u, *du, kFnDot, kFnDot, "dot requires two arguments");
        case kFnFsc: return TwoArgument(u, *du, kFnD1fsc, kFnD2fsc, "fsc requires two arguments");
        case kFnMaterial: throw TervanError("Material() should never be evaluated");
        case kFnVector: throw TervanError("Vector not yet implemented");
        case kFnF32:
        case kFnFn12: throw TervanError("Can't derivative of Fermi Function twice: " + Text());
        case kFnD1fsc:
        case kFnD2fsc:
        case kFnDtsc: throw TervanError("Can't derivative of fsc function twice: " + Text());
        case kFnRandn: throw TervanError("No RANDN Derivative: " + Text());
        case kFnDelta:
            if (u.type() != kComExpr || du->type() != kComExpr) throw TervanError("Delta requires two arguments");
            throw TervanError("Delta does not have a derivative: " + Text());
        default: throw TervanError("can't take an analytic derivative of the discrete functions");
    }
}
