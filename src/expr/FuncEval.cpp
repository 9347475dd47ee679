// Evaluation of function nodes in every form.
#include <cmath>

#include "batch/ElementInfo.h"
#include "expr/EvalSupport.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "math/SpecialFunctions.h"
#include "mesh/Element.h"

// The elasticity hooks shared by all strain evaluations. The object is created on the first call
// and nothing here deletes it, so the solver side can fill it in at any time; strain is refused
// with kNoStrain while the hook for the requested form is unset.
StrainHooks& Strain() {
    static StrainHooks* hooks = new StrainHooks();
    return *hooks;
}

namespace {

using evalsupport::Scalar;

// Refusal texts shared by the evaluation methods. The text depends on the form asked for as well
// as on the function: delta gives kRefuseB from ForceNodeEval but kRefuseE from the nodal Compute.
const char* const kRefuseA = "can't force node evaluation of discrete or quad functions";
const char* const kRefuseB = "can't force node evaluation of discrete functions";
const char* const kRefuseC = "Can't Quad Evaluate Discretization Functions";
const char* const kRefuseD = "can't nodal evaluate a quadpoint function";
const char* const kRefuseE = "FuncExpr::Discrete functions unavailable on nodes";
const char* const kRefuseM = "Material() should never be evaluated";
const char* const kNoStrain = "strain needs the elasticity terms of the solver";

// The functions applied entry by entry to one argument.
bool ElementWise(FnType fn) {
    // The range tests lean on the order of FnType: codes 0 to 7 run from log to sign, and 29 to 34
    // from sin to atan. A code inserted inside either range would count as element-wise without
    // further notice.
    return (fn >= kFnLog && fn <= kFnSign) || fn == kFnF12 || fn == kFnF32 || fn == kFnFn12 ||
           fn == kFnRandn || (fn >= kFnSin && fn <= kFnAtan);
}

// Callers test ElementWise first, so the default is reached for kFnAtan alone. A new element-wise
// code without a case of its own would silently be computed as atan, here and in ApplyVector.
double ApplyScalar(FnType fn, double x) {
    switch (fn) {
        case kFnLog: return std::log(x);
        case kFnExp: return std::exp(x);
        case kFnSqrt: return std::sqrt(x);
        case kFnLog10: return std::log10(x);
        case kFnErf: return std::erf(x);
        case kFnErfc: return std::erfc(x);
        case kFnAbs: return std::fabs(x);
        case kFnSign: return x > 0.0 ? 1.0 : x == 0.0 ? 0.0 : -1.0;
        case kFnF12: return f12(x);
        case kFnF32: return f32(x);
        case kFnFn12: return fn12(x);
        case kFnRandn: return randn(x);
        case kFnSin: return std::sin(x);
        case kFnCos: return std::cos(x);
        case kFnTan: return std::tan(x);
        case kFnAsin: return std::asin(x);
        case kFnAcos: return std::acos(x);
        default: return std::atan(x);
    }
}

// Array counterpart of ApplyScalar, writing the function of s into d. Both switches must cover the
// same codes, or point values and quadrature values of one expression would differ.
void ApplyVector(FnType fn, VectorStatic& d, const VectorStatic& s) {
    switch (fn) {
        case kFnLog: d.log(s); break;
        case kFnExp: d.exp(s); break;
        case kFnSqrt: d.sqrt(s); break;
        case kFnLog10: d.log10(s); break;
        case kFnErf: d.erf(s); break;
        case kFnErfc: d.erfc(s); break;
        case kFnAbs: d.abs(s); break;
        case kFnSign: d.sign(s); break;
        case kFnF12: d.f12(s); break;
        case kFnF32: d.f32(s); break;
        case kFnFn12: d.fn12(s); break;
        case kFnRandn: d.randn(s); break;
        case kFnSin: d.sin(s); break;
        case kFnCos: d.cos(s); break;
        case kFnTan: d.tan(s); break;
        case kFnAsin: d.asin(s); break;
        case kFnAcos: d.acos(s); break;
        default: d.atan(s); break;
    }
}

// Codes 23 to 27: fsc, d1fsc, d2fsc, tsc and dtsc. This too depends on the enum order.
bool Superconducting(FnType fn) { return fn >= kFnFsc && fn <= kFnDtsc; }

// The argument list of a function of several arguments, with at least
// `need` entries (the parser makes them so; anything else is refused).
const ExprList& ArgList(const Expr* arg, int need, const char* message) {
    // The order of the tests matters: null is ruled out before the type is read, and the type
    // before the cast to ListExpr. Only a minimum is enforced, so a longer list is accepted.
    if (arg == nullptr || arg->type() != kComExpr || static_cast<const ListExpr*>(arg)->list().count() < need)
        throw TervanError(message);
    // The reference points into the argument node, so it is good only as long as that node lives.
    return static_cast<const ListExpr*>(arg)->list();
}

// The superconducting functions over already evaluated list entries: a[0]
// and a[last] for fsc, d1fsc, d2fsc, the first five for tsc and dtsc.
template <class Array>
void ApplySuperconducting(FnType fn, Array& out, Array* const* a) {
    // The slots are those packed by SuperconductingArgs, so a[1] is already the last list entry
    // for the fsc family, however long the list was.
    switch (fn) {
        case kFnFsc: out.fsc(*a[0], *a[1]); break;
        case kFnD1fsc: out.d1fsc(*a[0], *a[1]); break;
        case kFnD2fsc: out.d2fsc(*a[0], *a[1]); break;
        case kFnTsc: out.tsc(*a[0], *a[1], *a[2], *a[3], *a[4]); break;
        default: out.dtsc(*a[0], *a[1], *a[2], *a[3], *a[4], 1); break;
    }
}

// The list entries a superconducting function reads: first and last, or
// the first five.
int SuperconductingArgs(FnType fn, const ExprList& list, Expr** entries) {
    // The caller provides room for five pointers and must have checked the list with ArgList
    // first, since nothing here tests the count. For an fsc list of three entries (p, q, r), p and
    // r are returned and q is ignored.
    if (fn == kFnTsc || fn == kFnDtsc) {
        for (int k = 0; k < 5; ++k) entries[k] = list.node(k);
        return 5;
    }
    entries[0] = list.node(0);
    entries[1] = list.node(list.count() - 1);
    return 2;
}

const char* SuperconductingMessage(FnType fn) {
    return fn == kFnTsc || fn == kFnDtsc ? "tsc requires five arguments" : "fsc requires two arguments";
}

// Must match what SuperconductingArgs reads. With a smaller number for tsc, a list of four entries
// would pass ArgList and node(4) would be read past its end.
int SuperconductingNeed(FnType fn) { return fn == kFnTsc || fn == kFnDtsc ? 5 : 2; }

// Takes x in the order of SuperconductingArgs. For the fsc family only x[0] and x[1] are filled by
// the callers, so the other slots must not be read there.
double ScalarSuperconducting(FnType fn, const double* x) {
    switch (fn) {
        case kFnFsc: return fsc(x[0], x[1]);
        case kFnD1fsc: return d1fsc(x[0], x[1]);
        case kFnD2fsc: return d2fsc(x[0], x[1]);
        case kFnTsc: return tsc(x[0], x[1], x[2], x[3], x[4]);
        default: return 0.0;  // dtsc is 0 in every entry
    }
}

// Values have no superconducting operations of their own: apply the vector
// ones per used component.
struct ValuesSuperconducting {
    // Refers to the caller's result and owns nothing. The loops run over its component count, so
    // the inputs must have at least as many components.
    Values& out;
    void fsc(const Values& x, const Values& t) {
        for (int c = 0; c < out.components(); ++c) out[c].fsc(x[c], t[c]);
    }
    void d1fsc(const Values& x, const Values& t) {
        for (int c = 0; c < out.components(); ++c) out[c].d1fsc(x[c], t[c]);
    }
    void d2fsc(const Values& x, const Values& t) {
        for (int c = 0; c < out.components(); ++c) out[c].d2fsc(x[c], t[c]);
    }
    void tsc(const Values& v, const Values& a, const Values& b, const Values& c1, const Values& c2) {
        for (int c = 0; c < out.components(); ++c) out[c].tsc(v[c], a[c], b[c], c1[c], c2[c]);
    }
    void dtsc(const Values& v, const Values& a, const Values& b, const Values& c1, const Values& c2, int w) {
        for (int c = 0; c < out.components(); ++c) out[c].dtsc(v[c], a[c], b[c], c1[c], c2[c], w);
    }
};

// The selection of `vector` from a kind-2 argument by element dimension
// and modifier.
SelRet SelectComponent(const SelRet& a, int dim, ExprModifier mod) {
    // Stays -1 when the modifier names no component for this dimension. In one dimension the
    // modifier is not looked at and entry 0 is taken.
    int index = -1;
    if (dim <= 1) {
        index = 0;
    } else if (dim == 2) {
        if (mod == kModXX) index = 0;
        if (mod == kModYY) index = 1;
        if (mod == kModXY) index = 2;
    } else {
        // The off-diagonal terms follow the diagonal as YZ, XZ, XY, so XY is entry 5 here but
        // entry 2 in two dimensions.
        switch (mod) {
            case kModXX: index = 0; break;
            case kModYY: index = 1; break;
            case kModZZ: index = 2; break;
            case kModYZ: index = 3; break;
            case kModXZ: index = 4; break;
            case kModXY: index = 5; break;
            default: break;
        }
    }
    // An unmatched modifier, such as ZZ in two dimensions, hands the argument back whole, whatever
    // its kind; the kind matters only once a component is to be picked.
    if (index < 0) return a;
    if (a.kind != 2) throw TervanError("using a scalar return on function that did not compute a scalar");
    return SelRet::Scalar(a.v[index]);
}

// The spatial operators at a quadrature point, for values (Values) and for
// their derivatives (NodeValues) alike; `strain` is the elasticity hook of
// the matching form.
template <class Out, class StrainHook>
void SpatialAtQuad(int fn, Out& out, int point, ElementInfo& info, Expr& arg, const StrainHook& strain,
                   ExprModifier modifier) {
    // The argument is passed on as an expression, not as values, because the operators work on it
    // over the element themselves. That is why the callers do not evaluate it before coming here.
    switch (fn) {
        case kFnDot: out.DotEval(point, info, arg); break;
        case kFnMagGrad: out.MGEval(point, info, arg); break;
        case kFnGradX: out.GEval(point, info, arg, 0); break;
        case kFnGradY: out.GEval(point, info, arg, 1); break;
        case kFnGradZ: out.GEval(point, info, arg, 2); break;
        case kFnDelta: out.DeltaEval(point, info, arg); break;
        case kFnQuad: out.QuadEval(point, info, arg); break;
        case kFnStrain:
            if (!strain) throw TervanError(kNoStrain);
            strain(out, point, info, modifier, arg);
            break;
        case kFnMaterial: throw TervanError(kRefuseM);
        case kFnVector:
        case kFnTensor:
        case kFnSTensor: throw TervanError("Not Implemented Yet");
        // Elastic, grad, ddt, sgrad and velocity end up here, as they have no quadrature form in
        // this switch.
        default: throw TervanError(kRefuseC);
    }
}

}  // namespace

void FuncExpr::NodalStore(ElementInfo& info) { StoreNodeValues(info); }

// Computes node values from the argument's node values, which works only where an entry of the
// result depends on the same entry of the arguments. Element-wise and superconducting functions
// qualify; each other code ends in a throw.
NodeValues& FuncExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    if (ElementWise(fn_)) {
        NodeValues& a = arg_->ForceNodeEval(info);
        a.TestProb();
        // Prepared only after the argument has been evaluated, so an exception from the argument
        // leaves this node's cache untouched. The superconducting branch keeps the same order.
        NodeValues& out = PrepareNodeCache(info);
        evalsupport::EachComponent(out, a, [this](VectorStatic& d, const VectorStatic& s) { ApplyVector(fn_, d, s); });
        out.TestProb();
        return NodeDone();
    }
    if (Superconducting(fn_)) {
        // Five is the largest count SuperconductingArgs returns; n says how many slots are filled.
        Expr* entries[5];
        int n = SuperconductingArgs(fn_, ArgList(arg_, SuperconductingNeed(fn_), SuperconductingMessage(fn_)), entries);
        NodeValues* a[5];
        for (int k = 0; k < n; ++k) {
            a[k] = &entries[k]->ForceNodeEval(info);
            a[k]->TestProb();
        }
        NodeValues& out = PrepareNodeCache(info);
        ApplySuperconducting(fn_, out, a);
        out.TestProb();
        return NodeDone();
    }
    switch (fn_) {
        case kFnMaterial: throw TervanError(kRefuseM);
        case kFnElastic:
        case kFnStrain:
        case kFnDelta:
        case kFnTensor:
        case kFnSTensor: throw TervanError(kRefuseB);
        case kFnVector: throw TervanError(kRefuseD);
        default: throw TervanError(kRefuseA);
    }
}

Values& FuncExpr::QuadEvaluate(int point, ElementInfo& info) {
    // QuadsCached must leave quadCache_ pointing at storage even when it returns false, because
    // the next line dereferences it. A hit needs the same point as well as the same length and
    // component count.
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& out = *quadCache_;
    if (ElementWise(fn_)) {
        Values& a = arg_->QuadEvaluate(point, info);
        evalsupport::EachComponent(out, a, [this](VectorStatic& d, const VectorStatic& s) { ApplyVector(fn_, d, s); });
    } else if (Superconducting(fn_)) {
        Expr* entries[5];
        int n = SuperconductingArgs(fn_, ArgList(arg_, SuperconductingNeed(fn_), SuperconductingMessage(fn_)), entries);
        Values* a[5];
        for (int k = 0; k < n; ++k) a[k] = &entries[k]->QuadEvaluate(point, info);
        // The wrapper supplies the operations that Values lacks, and its switch mirrors
        // ApplySuperconducting; a change to one belongs in the other.
        ValuesSuperconducting v{out};
        switch (fn_) {
            case kFnFsc: v.fsc(*a[0], *a[1]); break;
            case kFnD1fsc: v.d1fsc(*a[0], *a[1]); break;
            case kFnD2fsc: v.d2fsc(*a[0], *a[1]); break;
            case kFnTsc: v.tsc(*a[0], *a[1], *a[2], *a[3], *a[4]); break;
            default: v.dtsc(*a[0], *a[1], *a[2], *a[3], *a[4], 1); break;
        }
    } else {
        SpatialAtQuad(fn_, out, point, info, *arg_, Strain().quad, modifier_);
    }
    out.TestProb();
    // Reached only when nothing above threw, so a refused function does not get as far as
    // QuadDone.
    return QuadDone();
}

// Applies the function itself to the argument's per-node entries; no chain rule happens here. That
// rule is built symbolically by FuncExpr::Derivative, which turns sin(u) into cos(u) times the
// derivative of u.
NodeValues& FuncExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& out = *derivCache_;
    if (ElementWise(fn_)) {
        NodeValues& a = arg_->QuadDerivative(point, info);
        evalsupport::EachComponent(out, a, [this](VectorStatic& d, const VectorStatic& s) { ApplyVector(fn_, d, s); });
    } else if (Superconducting(fn_)) {
        Expr* entries[5];
        int n = SuperconductingArgs(fn_, ArgList(arg_, SuperconductingNeed(fn_), SuperconductingMessage(fn_)), entries);
        NodeValues* a[5];
        for (int k = 0; k < n; ++k) a[k] = &entries[k]->QuadDerivative(point, info);
        ApplySuperconducting(fn_, out, a);
    } else {
        // Uses the perNode hook, while QuadEvaluate uses quad; setting one does not enable strain
        // in the other form.
        SpatialAtQuad(fn_, out, point, info, *arg_, Strain().perNode, modifier_);
    }
    out.TestProb();
    return DerivDone();
}

SelRet FuncExpr::Compute(Node& node) {
    SelRet a = arg_->At(node);
    // Tested before the function code is looked at, so a non-scalar argument gives this message
    // even for functions that would be refused below anyway.
    if (a.kind != 0) throw TervanError("taking simple functions at a node for vector argument");
    if (ElementWise(fn_)) return SelRet::Scalar(ApplyScalar(fn_, a.v[0]));
    if (Superconducting(fn_)) {
        Expr* entries[5];
        int n = SuperconductingArgs(fn_, ArgList(arg_, SuperconductingNeed(fn_), SuperconductingMessage(fn_)), entries);
        double x[5];
        for (int k = 0; k < n; ++k) x[k] = Scalar(entries[k]->At(node)).v[0];
        return SelRet::Scalar(ScalarSuperconducting(fn_, x));
    }
    switch (fn_) {
        case kFnMaterial: throw TervanError(kRefuseM);
        case kFnElastic:
        case kFnStrain: throw TervanError(kRefuseB);
        case kFnVector: throw TervanError(kRefuseD);
        case kFnDelta:
        case kFnTensor:
        case kFnSTensor: throw TervanError(kRefuseE);
        // Gradients, dot and quad land here: a bare node gives no element to work over. The
        // overload taking a location and an element handles them.
        default: throw TervanError(kRefuseA);
    }
}

SelRet FuncExpr::Compute(Location& at, Element& element) {
    // Evaluated for each function, although only the element-wise ones and vector use the result;
    // an argument that throws therefore stops dot or a gradient too. Unlike the nodal overload,
    // the kind is not checked at once, because vector needs a kind 2 value whole.
    SelRet a = arg_->At(at, element);
    if (ElementWise(fn_)) return SelRet::Scalar(ApplyScalar(fn_, Scalar(a).v[0]));
    if (Superconducting(fn_)) {
        Expr* entries[5];
        int n = SuperconductingArgs(fn_, ArgList(arg_, SuperconductingNeed(fn_), SuperconductingMessage(fn_)), entries);
        double x[5];
        for (int k = 0; k < n; ++k) x[k] = Scalar(entries[k]->At(at, element)).v[0];
        return SelRet::Scalar(ScalarSuperconducting(fn_, x));
    }
    switch (fn_) {
        case kFnDot: return DotCompute(at, element);
        case kFnMagGrad: return MGCompute(at, element);
        case kFnGradX: return GCompute(at, element, 0);
        case kFnGradY: return GCompute(at, element, 1);
        case kFnGradZ: return GCompute(at, element, 2);
        case kFnDelta: return DeltaCompute(at, element);
        case kFnQuad: return QuadCompute(at, element);
        // For a three-dimensional element and modifier YZ this returns a.v[3] as a scalar.
        case kFnVector: return SelectComponent(a, element.dimension(), modifier_);
        case kFnStrain:
            if (!Strain().point) throw TervanError(kNoStrain);
            return Strain().point(at, element, *arg_, modifier_);
        case kFnElastic: throw TervanError("Elastic is not implemented");
        case kFnTensor:
        case kFnSTensor: throw TervanError("Tensors are not implemented");
        case kFnMaterial: throw TervanError(kRefuseM);
        // Grad, ddt, sgrad and velocity are left for this refusal.
        default: throw TervanError(kRefuseB);
    }
}
