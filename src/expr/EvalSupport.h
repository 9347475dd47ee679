// Small helpers shared by the evaluation code of the node classes (not
// part of the library's interface).
#ifndef TERVAN_EXPR_EVALSUPPORT_H
#define TERVAN_EXPR_EVALSUPPORT_H

#include "expr/Expr.h"
#include "expr/NodeValues.h"
#include "expr/SelRet.h"
#include "expr/Values.h"
#include "shell/Error.h"

namespace evalsupport {

// The result itself when it is a scalar; otherwise the refusal of the
// scalar-only operations.
inline const SelRet& Scalar(const SelRet& r) {
    if (r.kind != 0) throw TervanError("using a scalar return on function that did not compute a scalar");
    return r;
}

// fn(destination vector, source vector) over the used components of one
// batch value.
template <class Fn>
void EachComponent(Values& out, const Values& in, Fn fn) {
    for (int c = 0; c < out.components(); ++c) fn(out[c], in[c]);
}

// The same over every node position of a node array.
template <class Fn>
void EachComponent(NodeValues& out, const NodeValues& in, Fn fn) {
    for (int p = 0; p < out.nodes(); ++p) EachComponent(out[p], in[p], fn);
}

// One hold on a node, given back when the scope ends (also when an
// exception passes).
class Held {
public:
    explicit Held(Expr* e = nullptr) : e_(e) {}
    ~Held() {
        if (e_ != nullptr) e_->Deref();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Expr* get() const { return e_; }
    Expr& operator*() const { return *e_; }
    Expr* operator->() const { return e_; }
    // Gives back the hold kept so far and keeps e's.
    void reset(Expr* e) {
        if (e_ != nullptr) e_->Deref();
        e_ = e;
    }
    // Hands the hold to the caller.
    Expr* release() {
        Expr* e = e_;
        e_ = nullptr;
        return e;
    }

private:
    Expr* e_;
};

// The derivative of e with respect to s, held for the caller; refused for
// a node class that has none.
inline Expr* DerivativeOf(Expr& e, const SolutionID& s) {
    Expr* d = e.Derivative(s);
    if (d == nullptr) throw TervanError("no derivative of " + e.Text());
    return d;
}

}  // namespace evalsupport

#endif
