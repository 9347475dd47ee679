/*
 * Keeps the expression node for a built-in function call: the node holds its argument, files
 * itself in the store by hash, and answers most tree queries by passing them on to the argument.
 * The constructor and SetArg each take a hold and then register or rehash under HashOf; clear
 * gives the holds back. Changing fn_ or arg_ by any other route would leave the node filed under a
 * stale hash.
 */
#include "expr/FuncExpr.h"

#include <ostream>

#include "expr/ExprStore.h"
#include "expr/FnTable.h"
#include "shell/Error.h"

namespace {

const char* TextOf(FnType fn, bool stream) {
    const char* t = stream ? fntable::StreamText(fn) : fntable::InterpText(fn);
    if (t == nullptr) throw TervanError("Material() should never be evaluated");
    return t;
}

}  // namespace

// The modifier is not mixed in, so strain(XX, u) and strain(YY, u) get the same hash and only
// operator== tells them apart.
size_t FuncExpr::HashOf(FnType fn, const Expr& arg) {
    return exprhash::Mix(exprhash::Mix(kFuncExpr, static_cast<size_t>(fn)), arg.Hash());
}

FuncExpr::FuncExpr(FnType fn, Expr& arg, ExprModifier modifier)
    : fn_(fn), arg_(arg.Duplicate()), modifier_(modifier) {
    Over(arg_);
    Register(HashOf(fn, arg));
}

FuncExpr::~FuncExpr() { FuncExpr::clear(); }

void FuncExpr::SetArg(FnType fn, Expr& arg) {
    Expr* old = arg_;
    fn_ = fn;
    // The new hold is taken before the old one is released on the last line, so passing the
    // present argument again cannot free it in between.
    arg_ = arg.Duplicate();
    depth_ = 1;
    Over(arg_);
    GlobalExpr.Rehash(*this, HashOf(fn, arg));
    if (old != nullptr) old->Deref();
}

bool FuncExpr::operator==(const Expr& o) const {
    if (o.type() != kFuncExpr) return false;
    const auto& f = static_cast<const FuncExpr&>(o);
    return f.fn_ == fn_ && f.modifier_ == modifier_ && SameChild(arg_, f.arg_);
}

int FuncExpr::HasFunc(FnType f) const { return fn_ == f || (arg_ != nullptr && arg_->HasFunc(f)); }

int FuncExpr::HasPlace() const { return arg_ != nullptr && arg_->HasPlace(); }

int FuncExpr::isQuadPoint() const {
    // These functions answer 1 whatever their argument is; the others depend on their arguments,
    // and a code outside the table answers 0.
    switch (fn_) {
        case kFnDot:
        case kFnMagGrad:
        case kFnGradX:
        case kFnGradY:
        case kFnGradZ:
        case kFnStrain:
        case kFnVector:
        case kFnDelta:
        case kFnTensor:
        case kFnSTensor:
        case kFnQuad:
            return 1;
        default:
            break;
    }
    if (fn_ < 0 || fn_ >= kFnCount) return 0;
    if (secondArg_ != nullptr && secondArg_->QuadPoint()) return 1;
    return arg_ != nullptr && arg_->QuadPoint();
}

int FuncExpr::NeedDeriv(const SolutionID& s) const {
    if (SkipsDeriv()) return 0;
    return arg_ != nullptr && arg_->NeedDeriv(s);
}

void FuncExpr::SetDC() {
    if (arg_ != nullptr) arg_->SetDC();
    if (secondArg_ != nullptr) secondArg_->SetDC();
}

void FuncExpr::SetTran() {
    if (arg_ != nullptr) arg_->SetTran();
    if (secondArg_ != nullptr) secondArg_->SetTran();
}

void FuncExpr::SetReal() {
    if (arg_ != nullptr) arg_->SetReal();
    if (secondArg_ != nullptr) secondArg_->SetReal();
}

void FuncExpr::SetImag() {
    if (arg_ != nullptr) arg_->SetImag();
    if (secondArg_ != nullptr) secondArg_->SetImag();
}

std::ostream& FuncExpr::write(std::ostream& os) const {
    // The table text must bring the opening bracket, since only the closing one is added here.
    os << TextOf(fn_, true);
    if (arg_ != nullptr) arg_->write(os);
    return os << ")";
}

void FuncExpr::BuildText(std::string& out, int flag) const {
    out += TextOf(fn_, false);
    if (arg_ != nullptr) arg_->AppendText(out, flag);
    out += ")";
}

void FuncExpr::clear() {
    Expr* a = arg_;
    Expr* b = secondArg_;
    // The pointers are nulled before the releases, so a second call, such as the destructor's,
    // releases nothing twice.
    arg_ = nullptr;
    secondArg_ = nullptr;
    if (a != nullptr) a->Deref();
    if (b != nullptr) b->Deref();
}
