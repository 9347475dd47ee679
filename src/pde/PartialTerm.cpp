/*
 * Evaluates and assembles the single terms of an equation: a base that holds the factor
 * expressions and their derivatives, time terms that integrate into stores, and area terms that
 * integrate into the residual. The plain term yields the residual; a copy differentiated with
 * respect to one unknown yields the Jacobian block. For time terms the node pass, PreCompute, must
 * come before the residual batches, because it sizes and clears the store those batches add into;
 * the stores are then scattered, compared or carried forward. A missing factor counts as one and a
 * missing derivative as zero. The selret helpers combine point values and refuse kinds that do not
 * fit together.
 */
#include "pde/PartialTerm.h"

#include <cmath>
#include <memory>
#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/Expr.h"
#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"
#include "expr/Tensor.h"
#include "pde/ExprNodes.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

// Whether the batch's terms weight nodally (LumpedElements, or an equation
// that must hold node by node).
bool Lumped(const ElementInfo& info) { return MorOpt[kLumpedElements] != 0 || info.forceLumped != 0; }

}  // namespace


namespace {

// Gives the errors raised through it the same TERVAN EQUATION code, so callers can tell them apart
// by code rather than by text.
TervanError TermError(const std::string& message) { return TervanError(message, {"TERVAN", "EQUATION"}); }

// Keeps an absent slot absent, so constructors can pass their optional parts through without
// testing them. Each pointer obtained here has to be given back through Release.
Expr* Hold(Expr* e) { return e != nullptr ? e->Duplicate() : nullptr; }

// Takes the pointer by reference and nulls it, so a released slot reads as absent and a second
// release does nothing.
void Release(Expr*& e) {
    if (e != nullptr) e->Deref();
    e = nullptr;
}

}  // namespace

namespace selret {

// For a scalar only the first value carries meaning, so the other five keep what a new SelRet
// holds.
SelRet Negate(const SelRet& a) {
    SelRet r;
    r.kind = a.kind;
    if (a.kind == 0) {
        r.v[0] = -a.v[0];
        return r;
    }
    for (int i = 0; i < 6; ++i) r.v[i] = -a.v[i];
    return r;
}

// Both operands must be of one kind; a scalar is not spread over a vector. The flag also picks the
// message, so the error names the operator the caller used.
SelRet Add(const SelRet& a, const SelRet& b, bool subtract) {
    if (a.kind != b.kind)
        throw TermError(subtract ? "adding mismatched types in SelRet -=" : "adding mismatched types in SelRet +=");
    SelRet r = a;
    for (int i = 0; i < 6; ++i) r.v[i] += subtract ? -b.v[i] : b.v[i];
    return r;
}

// At least one operand must be a scalar, and the result takes the kind of the other one: 2 times
// the vector (1, 0, 3) gives the vector (2, 0, 6). With two scalars, a scales b and the result is
// a scalar again.
SelRet Multiply(const SelRet& a, const SelRet& b) {
    if (a.kind != 0 && b.kind != 0) throw TermError("adding mismatched types in SelRet *=");
    const SelRet& scalar = a.kind == 0 ? a : b;
    const SelRet& other = a.kind == 0 ? b : a;
    SelRet r;
    r.kind = other.kind;
    for (int i = 0; i < 6; ++i) r.v[i] = scalar.v[0] * other.v[i];
    return r;
}

// Guards places that need a plain number: a vector result raises an error instead of silently
// losing all but its first value.
double Scalar(const SelRet& a) {
    if (a.kind != 0) throw TermError("using a scalar return on function that did not compute a scalar");
    return a.v[0];
}

}  // namespace selret

// The four expressions share one type, so the compiler will not notice swapped arguments; the
// order is quadrature, nodal, tensor, argument. Any of them may be null. The term takes its own
// holds and releases none of the caller's.
PartialTerm::PartialTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim) : spaceDim_(dim) {
    nodFactor_ = Hold(nodal);
    qpFactor_ = Hold(quad);
    arg_ = Hold(arg);
    tenFactor_ = Hold(tensor);
}

// The derivative slots and the flag go along, so a copy of a derivative term is a derivative term
// too. Every slot gets its own hold, since both destructors will release theirs.
PartialTerm::PartialTerm(const PartialTerm& o) : isDerivative_(o.isDerivative_), spaceDim_(o.spaceDim_) {
    qpFactor_ = Hold(o.qpFactor_);
    nodFactor_ = Hold(o.nodFactor_);
    arg_ = Hold(o.arg_);
    tenFactor_ = Hold(o.tenFactor_);
    qpDeriv_ = Hold(o.qpDeriv_);
    nodDeriv_ = Hold(o.nodDeriv_);
    argDeriv_ = Hold(o.argDeriv_);
    tenDeriv_ = Hold(o.tenDeriv_);
}

PartialTerm::~PartialTerm() {
    Release(arg_);
    Release(argDeriv_);
    Release(qpFactor_);
    Release(qpDeriv_);
    Release(nodFactor_);
    Release(nodDeriv_);
    Release(tenFactor_);
    Release(tenDeriv_);
}

// Works on a copy, so this term still serves the residual. The caller owns the returned term; if a
// factor cannot be differentiated, the half-built copy is deleted before the error travels on.
PartialTerm* PartialTerm::Derivative(const SolutionID& s) const {
    PartialTerm* t = Copy();
    try {
        t->TakeDerivative(s);
    } catch (...) {
        delete t;
        throw;
    }
    return t;
}

// Fills the derivative slots and leaves the original factors in place, because the product rule
// needs both. A second call starts again from the original factors; it does not yield a second
// derivative.
void PartialTerm::TakeDerivative(const SolutionID& s) {
    isDerivative_ = 1;
    Release(argDeriv_);
    Release(qpDeriv_);
    Release(nodDeriv_);
    Release(tenDeriv_);
    auto take = [&](Expr* e, Expr*& slot) {
        // A factor that does not depend on s leaves its slot null, and the assemblies skip that
        // part of the product rule.
        if (e == nullptr || !e->NeedDeriv(s)) return;
        slot = e->Derivative(s);
        // A factor that claims to depend on s but yields no derivative must stop the work; a null
        // slot would be taken for a zero derivative.
        if (slot == nullptr)
            throw TervanError("no derivative of " + e->Text(), {"TERVAN", "EQUATION"});
    };
    take(qpFactor_, qpDeriv_);
    take(nodFactor_, nodDeriv_);
    take(arg_, argDeriv_);
    take(tenFactor_, tenDeriv_);
    // The derivative of a tensor is read like the tensor itself.
    if (tenDeriv_ != nullptr && tenDeriv_->type() == kTensor && tenFactor_->type() == kTensor) {
        auto& from = static_cast<Tensor&>(*tenFactor_);
        auto& to = static_cast<Tensor&>(*tenDeriv_);
        to.SetSpatial(from.spatial());
        to.SetMechanics(from.mechanics());
    }
}

// Looks at the original factors only, so on a derivative term it still answers for the
// undifferentiated expression.
int PartialTerm::NeedDeriv(const SolutionID& s) const {
    for (Expr* e : {qpFactor_, nodFactor_, arg_, tenFactor_})
        if (e != nullptr && e->NeedDeriv(s)) return 1;
    return 0;
}

// A cautious answer from the factors and their derivatives: for the nodal factor 3u it returns 1,
// although the derivative 3 needs no value of u. AreaTerm narrows this.
int PartialTerm::JacobianReads(const SolutionID& s) const {
    for (Expr* e : {qpFactor_, nodFactor_, tenFactor_, qpDeriv_, nodDeriv_, tenDeriv_, argDeriv_})
        if (e != nullptr && e->NeedDeriv(s)) return 1;
    return 0;
}

void PartialTerm::ClearCached() {
    EachSlot([](Expr* e) { e->ClearCached(); });
}

void PartialTerm::CollectNodes(ExprNodeSet& set) const {
    EachSlot([&](Expr* e) { set.Add(e); });
}

// The nodal pass: the node-evaluated slots keep their values at every node
// of the mesh, so that the element batches of the same pass gather them
// instead of evaluating them at each element's nodes again. Slots that must
// be evaluated at quadrature points are left to the element batches.
void PartialTerm::StoreNodal(ElementInfo& nodes, std::initializer_list<Expr*> slots) {
    if (nodes.nodalPass == 0) return;  // no batch could gather them
    for (Expr* e : slots)
        if (e != nullptr && !e->isQuadPoint()) e->NodalStore(nodes);
}

// The two quadrature slots are not offered at all, since their values belong to the points of each
// element batch.
void PartialTerm::PreCompute(ElementInfo& nodes) {
    StoreNodal(nodes, {arg_, argDeriv_, nodFactor_, nodDeriv_, tenFactor_, tenDeriv_});
}

// A term kind that is assembled without its own override stops here, rather than leaving the
// output unset.
void PartialTerm::Assemble(ElementInfo&, NodeValues&) { VESK_panic("PartialTerm::Assemble Base Class Called"); }

void PartialTerm::Assemble(ElementInfo&, StaticMatrix&) { VESK_panic("PartialTerm::Assemble Base Class Called"); }

SelRet PartialTerm::Compute(Node&) { throw TermError("PartialTerm::Compute called for base class"); }

SelRet PartialTerm::Compute(Location&, Element&) { throw TermError("PartialTerm::Compute called for base class"); }

// This switch and the three after it act on the held expressions alone. The term records no mode,
// so the last switch called decides what later evaluations read.
void PartialTerm::SetDC() {
    EachSlot([](Expr* e) { e->SetDC(); });
}
void PartialTerm::SetTran() {
    EachSlot([](Expr* e) { e->SetTran(); });
}
void PartialTerm::SetReal() {
    EachSlot([](Expr* e) { e->SetReal(); });
}
void PartialTerm::SetImag() {
    EachSlot([](Expr* e) { e->SetImag(); });
}

// Derivative slots come first, and the heading before the original factors appears only on a
// derivative term.
void PartialTerm::write(std::ostream& os) const {
    if (isDerivative_) {
        os << "Derivative Values ";
        if (qpDeriv_) os << "QPDeriv " << *qpDeriv_ << " ";
        if (nodDeriv_) os << "NodDeriv " << *nodDeriv_ << " ";
        if (tenDeriv_) os << "TenDeriv " << *tenDeriv_ << " ";
        if (argDeriv_) os << "ArgDeriv " << *argDeriv_ << " ";
        os << "Original Values ";
    }
    if (qpFactor_) os << "QP " << *qpFactor_ << " ";
    if (nodFactor_) os << "Nod " << *nodFactor_ << " ";
    if (tenFactor_) os << "Ten " << *tenFactor_ << " ";
    if (arg_) os << "Arg " << *arg_ << " ";
}

std::ostream& operator<<(std::ostream& os, const PartialTerm& t) {
    t.write(os);
    return os;
}

// Covers the two multiplying factors only; the tensor and the argument are left to the caller.
// With neither factor the result is 1, and a factor that is not a scalar raises an error.
double PartialTerm::FactorsAt(Location& at, Element& element) const {
    double c = 1.0;
    if (qpFactor_ != nullptr) c *= selret::Scalar(qpFactor_->Compute(at, element));
    if (nodFactor_ != nullptr) c *= selret::Scalar(nodFactor_->Compute(at, element));
    return c;
}

// Interpolates the nodal factor to quadrature point q, one value per element of the batch. Node
// values 2 and 4 with shape values 0.25 and 0.75 give 0.5 + 3 = 3.5. Only component 0 is read, so
// the factor is taken as a scalar; without one, each element gets 1.
void PartialTerm::NodalAt(ElementInfo& info, int q, VectorStatic& out) const {
    const int n = info.length;
    out.ReSize(n);
    if (nodFactor_ == nullptr) {
        for (int e = 0; e < n; ++e) out[e] = 1.0;
        return;
    }
    const NodeValues& f = nodFactor_->NodeEvaluate(info);
    for (int e = 0; e < n; ++e) out[e] = 0.0;
    for (int k = 0; k < info.nodesPerElement; ++k) {
        const double s = info.shape[q][k];
        const VectorStatic& fk = f[k][0];
        for (int e = 0; e < n; ++e) out[e] += s * fk[e];
    }
}

// Needs no interpolation, since the factor is evaluated at the point itself. As in NodalAt,
// component 0 is taken and a missing factor gives ones.
void PartialTerm::QuadAt(ElementInfo& info, int q, VectorStatic& out) const {
    const int n = info.length;
    out.ReSize(n);
    if (qpFactor_ == nullptr) {
        for (int e = 0; e < n; ++e) out[e] = 1.0;
        return;
    }
    const Values& g = qpFactor_->QuadEvaluate(q, info);
    for (int e = 0; e < n; ++e) out[e] = g[0][e];
}

// ---- time terms ----

TimeTerm::TimeTerm(const TimeTerm& o)
    : PartialTerm(o), oldWanted_(o.oldWanted_), midWanted_(o.midWanted_), components_(o.components_) {}

// The message comes from the caller. Only the quadrature factor is refused here; PreCompute
// refuses a tensor factor as well.
void TimeTerm::CheckFactors(const char* message) const {
    if (qpFactor_ != nullptr) throw TermError(message);
}

// Readies the stores before any element batch adds to them. Skipping this pass would pile the new
// integral onto the previous one, since the residual assembly only adds.
void TimeTerm::PreCompute(ElementInfo& nodes) {
    if (tenFactor_ != nullptr || qpFactor_ != nullptr)
        throw TermError("TimeTerm::Precompute isn't ready for prefactor portions");
    components_ = nodes.components > 0 ? nodes.components : 1;
    const int n = nodes.DataSize() * components_;
    // Without a mesh, or after a change of size, clearing just this batch's slots could leave
    // other entries undefined, so the whole store is zeroed.
    bool whole = nodes.mesh == nullptr;
    if (currentStore_.size() != n) {
        currentStore_.ReSize(n);
        whole = true;
    }
    // The two past stores are zeroed only when their size changes; otherwise they must survive the
    // pass, because they hold the integrals of earlier time points.
    if (midStore_.size() != n) {
        midStore_.ReSize(n);
        midStore_ = 0.0;
    }
    if (oldStore_.size() != n) {
        oldStore_.ReSize(n);
        oldStore_ = 0.0;
    }
    if (whole) {
        currentStore_ = 0.0;
    } else {
        // A node pass over a mesh hands every node to one batch, and the
        // batches' slots cover the store: each batch clears its own, so a
        // pass clears the store once instead of once per batch.
        int index[ElementInfo::kEntries];
        for (int j = 0; j < nodes.nodesPerElement; ++j) {
            nodes.GlobalIndices(j, index);
            for (int e = 0; e < nodes.length; ++e)
                for (int c = 0; c < components_; ++c) {
                    // Components of one node lie side by side: node 5 with three components owns
                    // slots 15 to 17. The residual assembly uses the same layout.
                    const int slot = index[e] * components_ + c;
                    if (slot < 0 || slot >= n) VESK_panic("TimeTerm store index beyond the node pass");
                    currentStore_[slot] = 0.0;
                }
        }
    }
    StoreNodal(nodes, {arg_, argDeriv_, nodFactor_, nodDeriv_});
}

// The weighted mass of the argument: S_i = sum_q w N_i(q) k_i u_i (lumped)
// or sum_q w N_i(q) N_j(q) k_j u_j, k the nodal factor (1 without one).
void TimeTerm::Assemble(ElementInfo& info, NodeValues&) {
    // The result goes into currentStore_ and not into the NodeValues argument, which this method
    // leaves untouched. The equation reads it later through TimeScatter.
    if (arg_ == nullptr) throw TermError("TimeTerm::Assemble has no argument?");
    CheckFactors("TimeTerm::Assemble isn't ready for prefactor portions");
    const int np = info.nodesPerElement, nc = info.components, n = info.length;
    if (nc != components_) components_ = nc;
    // k u: the argument's own values when there is no nodal factor.
    const NodeValues& u = arg_->NodeEvaluate(info);
    // The argument's values come as a const reference, so the product with the nodal factor is
    // formed in a copy, made only when there is a factor.
    std::unique_ptr<NodeValues> scaled;
    if (nodFactor_ != nullptr) {
        scaled = std::make_unique<NodeValues>(u);
        *scaled *= nodFactor_->NodeEvaluate(info);
    }
    const NodeValues& ku = scaled ? *scaled : u;
    const bool lumped = Lumped(info);
    const int size = currentStore_.size();
    int index[ElementInfo::kEntries];
    for (int i = 0; i < np; ++i) {
        info.GlobalIndices(i, index);
        for (int c = 0; c < nc; ++c) {
            for (int e = 0; e < n; ++e) {
                // Example with one point of weight 2, two nodes with shape values 0.5 and ku of 1
                // and 3: the full form interpolates 2 and gives both nodes 2 x 0.5 x 2 = 2. Lumped
                // with node shares of 0.5, the nodes get 1 and 3. The total is 4 either way, but
                // lumping ties each node to its own value.
                double s = 0.0;
                for (int q = 0; q < info.quadPoints; ++q) {
                    if (lumped) {
                        s += info.weights[q][e] * info.NodeShare(q, i, e) * ku[i][c][e];
                    } else {
                        const double wq = info.weights[q][e] * info.shape[q][i];
                        double sum = 0.0;
                        for (int j = 0; j < np; ++j) sum += info.shape[q][j] * ku[j][c][e];
                        s += wq * sum;
                    }
                }
                const int slot = index[e] * nc + c;
                if (slot < 0 || slot >= size) VESK_panic("TimeTerm store index beyond the node pass");
                // Adds, because neighbouring elements share nodes and each contributes its part,
                // both within a batch and across batches.
                currentStore_[slot] += s;
            }
        }
    }
}

// d(k u)_j = k_j d_j + k'_j u_j.
void TimeTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    // Unlike the residual, this fills the block J directly and touches no store. J is cleared
    // first, so the caller receives this term's part alone.
    CheckFactors("TimeTerm::Assemble isn't ready for prefactor portions");
    if (argDeriv_ == nullptr && nodDeriv_ == nullptr) throw TermError("TimeTerm::Assemble has no argument?");
    const int np = info.nodesPerElement, nc = info.components, n = info.length;
    J = 0.0;
    NodeValues dk(np, nc, n);
    dk = 0.0;
    if (argDeriv_ != nullptr) {
        dk += argDeriv_->NodeEvaluate(info);
        // The scaling must come before the second part is added, or k would multiply that part
        // too. With k = 2, d = 1, k' = 3 and u = 4 the right sum is 2 + 12 = 14; scaling last
        // would give 26.
        if (nodFactor_ != nullptr) dk *= nodFactor_->NodeEvaluate(info);
    }
    if (nodDeriv_ != nullptr) {
        NodeValues ku(nodDeriv_->NodeEvaluate(info));
        ku *= arg_->NodeEvaluate(info);
        dk += ku;
    }
    const bool lumped = Lumped(info);
    for (int q = 0; q < info.quadPoints; ++q) {
        const VectorStatic& w = info.weights[q];
        for (int i = 0; i < np; ++i) {
            const double Ni = info.shape[q][i];
            for (int j = 0; j < np; ++j) {
                // A lumped mass depends on the node's own value only, so blocks off the diagonal
                // stay zero.
                if (lumped && j != i) continue;
                const double x = timeScale_ * Ni * (lumped ? 1.0 : info.shape[q][j]);
                Derivs& b = J.block(i, j);
                for (int c = 0; c < nc; ++c) {
                    // Only the component diagonal is filled: component c of the argument enters
                    // the store of component c and no other.
                    VectorStatic& out = b.at(c, c);
                    const VectorStatic& d = dk[j][c];
                    if (lumped)
                        for (int e = 0; e < n; ++e) out[e] += timeScale_ * info.NodeShare(q, i, e) * w[e] * d[e];
                    else
                        for (int e = 0; e < n; ++e) out[e] += x * w[e] * d[e];
                }
            }
        }
    }
}

// Any time point other than the three named ones reads the middle store, so a wrong number raises
// no error here.
const VectorDynamic& TimeTerm::store(int tp) const {
    switch (tp) {
        case kTimeStart: return oldStore_;
        case kTimeCurrent: return currentStore_;
        case kTimeKept: return keptStore_;
        default: return midStore_;
    }
}

// Despite its name this zeroes nothing: it copies the current store into the old and middle stores
// where a copy was asked for. Each request is used up by the call, so a second call without a new
// request changes nothing.
void TimeTerm::ClearStore() {
    if (oldWanted_) oldStore_ = currentStore_;
    if (midWanted_) midStore_ = currentStore_;
    oldWanted_ = midWanted_ = 0;
}

void TimeTerm::TimeScatter(int tp, Vector& v, double coef) const {
    // All three stores must fit v even though one is read, which catches a term whose node pass
    // has not run or ran for another layout.
    if (currentStore_.size() != v.size() || midStore_.size() != v.size() || oldStore_.size() != v.size())
        VESK_panic("TimeTerm::TimeScatter misfit sizes ");
    // A time point outside 0 to 2 adds nothing, and v keeps what other terms have put there.
    if (tp < 0 || tp > 2) return;
    const VectorDynamic& s = store(tp);
    for (int i = 0; i < v.size(); ++i) v[i] += coef * s[i];
}

// Measures the difference of two stores in units of the allowed error. For B = 1, A = 1.02, rel =
// 0.01 and a negligible bound, an entry gives e = 2, twice the allowance. The report collects the
// sum of squares and the largest magnitude; the caller does any averaging.
UpdateReport TimeTerm::TimeError(int a, int b, double rel, double abs) const {
    UpdateReport r;
    // The floor shrinks with the space dimension. Scaled by abs, it keeps the division defined
    // where B is zero, so abs has to be positive there.
    double bound = spaceDim_ <= 1 ? 1e-5 : spaceDim_ == 3 ? 1e-15 : 1e-10;
    bound *= abs;
    const VectorDynamic& A = store(a);
    const VectorDynamic& B = store(b);
    for (int i = 0; i < A.size() && i < B.size(); ++i) {
        double e = (A[i] - B[i]) / (std::fabs(B[i]) * rel + bound);
        r.updateSquares += e * e;
        if (std::fabs(e) > r.updateMax) r.updateMax = std::fabs(e);
    }
    return r;
}

void TimeTerm::write(std::ostream& os) const {
    if (isDerivative_) {
        os << "Derivative Values ";
        if (qpDeriv_) os << "QPDeriv " << *qpDeriv_ << " ";
        if (nodDeriv_) os << "NodDeriv " << *nodDeriv_ << " ";
        if (tenDeriv_) os << "TenDeriv " << *tenDeriv_ << " ";
        if (argDeriv_) os << "ArgDeriv " << *argDeriv_ << std::endl;
        os << "Original Values ";
    }
    if (qpFactor_) os << "QP " << *qpFactor_ << " * ";
    if (nodFactor_) os << "Nod " << *nodFactor_ << " * ";
    if (tenFactor_) os << "Ten " << *tenFactor_ << " * ";
    if (arg_) os << "ddt(" << *arg_ << ")" << std::endl;
}

// ---- area terms ----

void AreaTerm::CheckNoArgument() const {
    // An area term is a product of its nodal and quadrature factors, so an argument means the term
    // was built as the wrong kind.
    if (arg_ != nullptr || argDeriv_ != nullptr) throw TermError("AreaTerm::Assemble has an argument?");
}

void AreaTerm::Assemble(ElementInfo& info, NodeValues& R) {
    CheckNoArgument();
    // Clearing comes before the early return, so a term with no factors yields zeros and not the
    // previous contents of R.
    R = 0.0;
    if (nodFactor_ == nullptr && qpFactor_ == nullptr) return;
    const int np = info.nodesPerElement, nc = info.components, n = info.length;
    // Lumping needs a purely nodal integrand; a quadrature factor varies from point to point, so
    // its presence forces the full form.
    const bool lumped = Lumped(info) && qpFactor_ == nullptr;
    const bool interface = info.isInterface() != 0;
    const NodeValues* f = nodFactor_ != nullptr ? &nodFactor_->NodeEvaluate(info) : nullptr;
    for (int q = 0; q < info.quadPoints; ++q) {
        const VectorStatic& w = info.weights[q];
        const Values* g = qpFactor_ != nullptr ? &qpFactor_->QuadEvaluate(q, info) : nullptr;
        for (int c = 0; c < nc; ++c) {
            // fq: the nodal factor at the point, as the lumping rule takes it.
            for (int i = 0; i < np; ++i) {
                const double Ni = info.shape[q][i];
                VectorStatic& r = R[i][c];
                for (int e = 0; e < n; ++e) {
                    double v;
                    if (f == nullptr) {
                        double sum = 0.0;
                        for (int j = 0; j < np; ++j) sum += info.shape[q][j];
                        // An interface batch has three slots per corner, so its shape values are
                        // not summed into the constant; it is taken as 1 directly.
                        v = interface ? 1.0 : sum;
                    } else if (lumped || interface) {
                        // Takes the row node's own value. Elsewhere the factor is interpolated
                        // from all nodes: values 1 and 3 with shape values 0.5 give 2 in every
                        // row.
                        v = (*f)[i][c][e];
                    } else {
                        v = 0.0;
                        for (int j = 0; j < np; ++j) v += info.shape[q][j] * (*f)[j][c][e];
                    }
                    if (g != nullptr) v *= (*g)[c][e];
                    r[e] += w[e] * (lumped ? info.NodeShare(q, i, e) : Ni) * v;
                }
            }
        }
    }
}

// Sharper than the base answer, since a factor's value enters the block only next to the other
// factor's derivative. For a lone nodal factor 3u the block holds just 3, so the answer for u is 0
// here where the base gives 1.
int AreaTerm::JacobianReads(const SolutionID& s) const {
    auto reads = [&s](const Expr* e) { return e != nullptr && e->NeedDeriv(s); };
    if (reads(nodDeriv_) || reads(qpDeriv_) || reads(tenFactor_) || reads(tenDeriv_) || reads(argDeriv_)) return 1;
    if (nodDeriv_ != nullptr && reads(qpFactor_)) return 1;
    return qpDeriv_ != nullptr && reads(nodFactor_) ? 1 : 0;
}

// Applies the product rule to nodal factor f and quadrature factor g: f'g goes through the nodal
// derivative, f g' through the quadrature derivative, and both add into the cleared J.
void AreaTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    CheckNoArgument();
    J = 0.0;
    const int np = info.nodesPerElement, nc = info.components, n = info.length;
    const bool lumped = Lumped(info) && qpFactor_ == nullptr;
    const bool interface = info.isInterface() != 0;
    const NodeValues* fd = nodDeriv_ != nullptr ? &nodDeriv_->NodeEvaluate(info) : nullptr;
    const NodeValues* f = nodFactor_ != nullptr ? &nodFactor_->NodeEvaluate(info) : nullptr;
    for (int q = 0; q < info.quadPoints; ++q) {
        if (info.shape[q].size() != np) throw TermError("AreaTerm::Assemble mismatch nodal lengths");
        const VectorStatic& w = info.weights[q];
        const Values* g = qpFactor_ != nullptr ? &qpFactor_->QuadEvaluate(q, info) : nullptr;
        Values gv;
        // The copy fixes the factor's values before QuadDerivative is called, so the loops below
        // do not depend on what that evaluation does to the expression's own storage.
        if (g != nullptr) {
            gv.Dimension(nc, n);
            gv = *g;
            g = &gv;
        }
        // With this option at zero the quadrature derivative is left out of the block, while the
        // residual keeps the factor in full.
        const NodeValues* gd =
            (qpDeriv_ != nullptr && MorOpt[1] != 0) ? &qpDeriv_->QuadDerivative(q, info) : nullptr;
        for (int i = 0; i < np; ++i) {
            const double Ni = info.shape[q][i];
            if (fd != nullptr) {
                if (lumped) {
                    // On an interface the row couples to all three slots of its corner: row 4
                    // gives first = 3 and columns 3, 4 and 5. Elsewhere only the diagonal column
                    // is visited.
                    int first = interface ? 3 * (i / 3) : i, last = interface ? first + 3 : i + 1;
                    for (int j = first; j < last && j < np; ++j) {
                        Derivs& b = J.block(i, j);
                        for (int c = 0; c < nc; ++c) {
                            VectorStatic& out = b.at(c, c);
                            for (int e = 0; e < n; ++e) out[e] += w[e] * info.NodeShare(q, i, e) * (*fd)[j][c][e];
                        }
                    }
                } else {
                    for (int j = 0; j < np; ++j) {
                        const double x = Ni * info.shape[q][j];
                        Derivs& b = J.block(i, j);
                        for (int c = 0; c < nc; ++c) {
                            VectorStatic& out = b.at(c, c);
                            for (int e = 0; e < n; ++e)
                                out[e] += w[e] * x * (*fd)[j][c][e] * (g != nullptr ? (*g)[c][e] : 1.0);
                        }
                    }
                }
            }
            if (gd != nullptr) {
                // Column k collects sum_j N_i N_j h_j g'_k.
                for (int c = 0; c < nc; ++c) {
                    for (int e = 0; e < n; ++e) {
                        double h = 0.0;
                        // The nodal factor at the point does not depend on column k, so it is
                        // summed once. With h = 2, weight 2 and N_i = 0.5, a is 2, and a
                        // derivative of 3 at node k adds 6 to column k.
                        for (int j = 0; j < np; ++j) h += info.shape[q][j] * (f != nullptr ? (*f)[j][c][e] : 1.0);
                        const double a = w[e] * Ni * h;
                        for (int k = 0; k < np; ++k) J.block(i, k).at(c, c)[e] += a * (*gd)[k][c][e];
                    }
                }
            }
        }
    }
}

// A single factor is returned in its own kind, so a vector is possible here; with both factors at
// least one must be a scalar, or Multiply raises an error.
SelRet AreaTerm::Compute(Node& node) {
    CheckNoArgument();
    if (nodFactor_ == nullptr && qpFactor_ == nullptr) return SelRet::Scalar(0.0);
    if (nodFactor_ == nullptr) return qpFactor_->Compute(node);
    if (qpFactor_ == nullptr) return nodFactor_->Compute(node);
    return selret::Multiply(nodFactor_->Compute(node), qpFactor_->Compute(node));
}

// Unlike the nodal form, this goes through FactorsAt, so each factor must be a scalar and so is
// the result.
SelRet AreaTerm::Compute(Location& at, Element& element) {
    CheckNoArgument();
    if (nodFactor_ == nullptr && qpFactor_ == nullptr) return SelRet::Scalar(0.0);
    return SelRet::Scalar(FactorsAt(at, element));
}

// Only the two factors an area term uses are written; tensor and argument slots do not appear,
// even if set.
void AreaTerm::write(std::ostream& os) const {
    if (isDerivative_) {
        os << "Derivative Values ";
        if (qpDeriv_) os << "QPDeriv " << *qpDeriv_ << " ";
        if (nodDeriv_) os << "NodDeriv " << *nodDeriv_ << " " << std::endl;
        os << "Original Values ";
    }
    if (qpFactor_) os << "QP " << *qpFactor_ << " * ";
    if (nodFactor_) os << "Nod " << *nodFactor_ << std::endl;
}
