/*
 * Implements the life cycle, caches and default behaviour shared by the expression nodes. Batch
 * evaluation first checks a cache by its valid bit and dimensions, then prepares it, fills it and
 * marks it valid. A nodal pass can also scatter results by data index through StoreNodeValues,
 * from where NodeEvaluate gathers them for element batches of that pass. Pointwise evaluation goes
 * through At, which keeps one result per node and relies on a file-wide depth and evaluation
 * number. Text output and store registration complete the base.
 */
#include "expr/Expr.h"

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>

#include "batch/ElementInfo.h"
#include "batch/SolutionID.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "mesh/Location.h"
#include "expr/NodeValues.h"
#include "expr/SolutionFacts.h"
#include "expr/Values.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace exprhash {

size_t OfDouble(double v) {
    if (v == 0.0) v = 0.0;  // -0 equals 0, so it must hash alike
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return Mix(0x51ed2701u, static_cast<size_t>(bits));
}

size_t OfPointer(const void* p) { return Mix(0x2545f491u, reinterpret_cast<uintptr_t>(p)); }

}  // namespace exprhash

double timForcedNode = 0.0;
long NodeVectorAlloc = 0;

double ThreadUserSeconds() {
    struct rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

Expr::~Expr() {
    delete nodeCache_;
    delete quadCache_;
    delete derivCache_;
}

Expr* Expr::Duplicate() {
    ++refCount_;
    return this;
}

// The count holds the holds beyond the first. A new node has 0; Duplicate makes it 1, one Deref
// brings it back to 0, and the next removes the node.
void Expr::Deref() {
    if (refCount_ > 0) {
        --refCount_;
        return;
    }
    // Removal from the store must come first, while the node is still whole.
    GlobalExpr.subtract(*this);
    delete this;
}

bool Expr::operator<(const Expr& o) const { return type() < o.type(); }

void Expr::ClearCached() {
    // The mask 0x3e clears bits 1 to 5 and keeps bit 0, so the values of a nodal pass outlive the
    // batch. Clearing bit 5 lets StoreNodeValues run again for the next batch. The buffers stay
    // allocated for reuse.
    flags_ &= static_cast<uint8_t>(~0x3e);
    cachedPoint_ = -1;
}

void Expr::NodalStore(ElementInfo&) {}

NodeValues& Expr::ForceNodeEval(ElementInfo&) {
    throw TervanError("Expr::NodeEvaluate - Called for base class");
}

// Falls back to full evaluation when nothing was stored or the stored pass, components or size do
// not suit the batch.
NodeValues& Expr::NodeEvaluate(ElementInfo& info) {
    if (!(flags_ & 0x01) || !CanGather(info)) return ForceNodeEval(info);
    if (NodeCached(info)) return *nodeCache_;
    return Gather(info);
}

// The valid bit alone is not enough: the counts must match too, since the cache may have been
// filled for a batch of another shape.
bool Expr::NodeCached(const ElementInfo& info) const {
    return (flags_ & 0x04) && nodeCache_ != nullptr && nodeCache_->components() == info.components &&
           nodeCache_->nodes() == info.nodesPerElement && nodeCache_->length() == info.length;
}

NodeValues& Expr::PrepareNodeCache(const ElementInfo& info) {
    if (nodeCache_ == nullptr)
        nodeCache_ = new NodeValues(info.nodesPerElement, info.components, info.length);
    else
        nodeCache_->Dimension(info.nodesPerElement, info.components, info.length);
    // Stays cleared until NodeDone, so an exception during filling cannot leave a half-written
    // cache marked valid.
    flags_ &= static_cast<uint8_t>(~0x04);
    cachedComponents_ = info.components;
    return *nodeCache_;
}

NodeValues& Expr::NodeDone() {
    flags_ |= 0x04;
    return *nodeCache_;
}

int Expr::DerivsCached(int q, const ElementInfo& info) {
    if ((flags_ & 0x10) && cachedPoint_ == q && derivCache_ != nullptr &&
        derivCache_->components() == info.components && derivCache_->nodes() == info.nodesPerElement &&
        derivCache_->length() == info.length)
        return 1;
    if (derivCache_ == nullptr)
        derivCache_ = new NodeValues(info.nodesPerElement, info.components, info.length);
    else
        derivCache_->Dimension(info.nodesPerElement, info.components, info.length);
    flags_ &= static_cast<uint8_t>(~0x10);
    // Both quadrature caches share cachedPoint_. Moving from point 2 to 3 must therefore
    // invalidate the value cache as well, or its values for point 2 would be taken for point 3. At
    // an unchanged point it stays valid.
    if (q != cachedPoint_) {
        flags_ &= static_cast<uint8_t>(~0x08);
        cachedPoint_ = q;
    }
    cachedComponents_ = info.components;
    return 0;
}

NodeValues& Expr::DerivDone() {
    flags_ |= 0x10;
    return *derivCache_;
}

Values& Expr::QuadDone() {
    flags_ |= 0x08;
    return *quadCache_;
}

// The values stored by one pass stay valid only for the batches of that
// pass: any other batch (another structure, another mesh, after a remesh
// or a solution update) computes them afresh.
bool Expr::CanGather(const ElementInfo& info) const {
    // Pass 0 marks stored values that belong to no pass, so it never matches, not even a batch
    // whose own pass is 0.
    if (nodalValues_ == nullptr || nodalValues_->pass == 0 || nodalValues_->pass != info.nodalPass) return false;
    if (nodalValues_->components < info.components) return false;
    // Strictly less, matching the n + 1 entries that StoreNodeValues makes: a data size of 100
    // needs at least 101 entries.
    return static_cast<size_t>(info.DataSize()) < nodalValues_->v[0].size();
}

// The reverse of the scatter in StoreNodeValues: each batch entry looks up its value by data
// index. Call it only after CanGather has agreed, since the indices are not checked here.
NodeValues& Expr::Gather(ElementInfo& info) {
    NodeValues& out = PrepareNodeCache(info);
    int index[ElementInfo::kEntries];
    for (int p = 0; p < info.nodesPerElement; ++p) {
        info.GlobalIndices(p, index);
        for (int c = 0; c < info.components; ++c) {
            const std::vector<double>& stored = nodalValues_->v[c];
            double* d = out[p][c].data();
            for (int e = 0; e < info.length; ++e) d[e] = stored[static_cast<size_t>(index[e])];
        }
    }
    return NodeDone();
}

void Expr::StoreNodeValues(ElementInfo& info) {
    // A node shared by several parents may be asked more than once per batch; only the first
    // request does the work.
    if (flags_ & 0x20) return;
    flags_ |= 0x20;
    if (isQuadPoint()) throw TervanError("NodalStore called on quad point expression");
    flags_ |= 0x01;
    if (nodalValues_ == nullptr) nodalValues_.reset(new NodalValues());
    NodalValues& store = *nodalValues_;
    // A new pass takes over the store. Within a pass the component count can only fall: batches
    // with 3 and then 1 components leave 1, so CanGather refuses a later request for 3, which not
    // every batch has filled.
    if (store.pass != info.nodalPass) {
        store.pass = info.nodalPass;
        store.components = info.components;
    } else if (info.components < store.components) {
        store.components = info.components;
    }
    size_t n = static_cast<size_t>(info.DataSize());
    for (int c = 0; c < info.components; ++c) {
        // True exactly when the next line grows the vector. Growing keeps the entries that earlier
        // batches of the pass wrote.
        if (n >= store.v[c].size()) ++NodeVectorAlloc;
        if (store.v[c].size() < n + 1) store.v[c].resize(n + 1, 0.0);
    }
    NodeValues* computed;
    try {
        computed = &ForceNodeEval(info);
    } catch (...) {
        store.pass = 0;  // a pass that failed half-way serves no batch
        throw;
    }
    const NodeValues& values = *computed;
    int index[ElementInfo::kEntries];
    for (int p = 0; p < info.nodesPerElement; ++p) {
        info.GlobalIndices(p, index);
        for (int c = 0; c < info.components; ++c) {
            const double* d = values[p][c].data();
            for (int e = 0; e < info.length; ++e) store.v[c][static_cast<size_t>(index[e])] = d[e];
        }
    }
}

Values& Expr::QuadEvaluate(int, ElementInfo&) {
    throw TervanError("Expr::QuadEvaluate called for base class");
}

NodeValues& Expr::QuadDerivative(int, ElementInfo&) {
    throw TervanError("Expr::QuadDerivative called for base class");
}

SelRet Expr::Compute(Node&) { throw TervanError("Expr::Compute - called for base class"); }

namespace {

// At calls in progress, and the number of the evaluation they belong to: a
// new one starts with each outermost At.
int atDepth = 0;
uint64_t atEvaluation = 0;

// Runs a computation of At counted as in progress.
template <class Compute>
SelRet Counted(const Compute& compute) {
    // The destructor lowers the depth even when the computation throws. Otherwise the depth would
    // never return to 0, no new evaluation would begin, and At would go on serving old results.
    struct Leave {
        ~Leave() { --atDepth; }
    } leave;
    ++atDepth;
    return compute();
}

}  // namespace

SelRet Expr::At(Node& node) {
    // Only an outermost call starts a new evaluation, which makes all earlier memos stale at once
    // without visiting the nodes.
    if (atDepth == 0) ++atEvaluation;
    AtMemo* m = atMemo_.get();
    // The point flag keeps a result for an element point from being taken for one at a node. Only
    // the latest place is remembered.
    if (m != nullptr && m->evaluation == atEvaluation && !m->point && m->place == &node) return m->value;
    SelRet r = Counted([&] { return Compute(node); });
    if (m == nullptr) m = (atMemo_ = std::make_unique<AtMemo>()).get();
    *m = AtMemo{atEvaluation, &node, 0.0, 0.0, 0.0, false, r};
    return r;
}

SelRet Expr::At(Location& at, Element& element) {
    if (atDepth == 0) ++atEvaluation;
    // Copied before Compute, which receives the location by non-const reference, so the memo is
    // keyed by the point as it was asked for.
    const double x = at.x, y = at.y, z = at.z;
    AtMemo* m = atMemo_.get();
    if (m != nullptr && m->evaluation == atEvaluation && m->point && m->place == &element && m->x == x &&
        m->y == y && m->z == z)
        return m->value;
    SelRet r = Counted([&] { return Compute(at, element); });
    if (m == nullptr) m = (atMemo_ = std::make_unique<AtMemo>()).get();
    *m = AtMemo{atEvaluation, &element, x, y, z, true, r};
    return r;
}

SelRet Expr::Compute(Location&, Element&) {
    throw TervanError("Expr::Compute - called for base class");
}

int Expr::NeedDeriv(const SolutionID&) const { return 0; }

// Null means that no derivative is defined; evalsupport::DerivativeOf turns it into an error.
Expr* Expr::Derivative(const SolutionID&) { return nullptr; }

int Expr::HasFunc(FnType) const { return 0; }

int Expr::SkipsDeriv() const {
    if (solution_ == nullptr || FactsOf(*solution_).takederiv) return 0;
    out::Write("Skipping Deriv for " + solution_->name() + "\n");
    return 1;
}

void Expr::BuildString(TclInterp_cl& interp, int flag) const {
    std::string text;
    AppendText(text, flag);
    exprtcl::Append(interp, text);
}

// A label replaces the whole subtree by the variable's name, unless the class declines through
// PrintsLabel.
void Expr::AppendText(std::string& out, int flag) const {
    if (solution_ != nullptr && PrintsLabel()) {
        out += GraphicsName(*solution_);
        return;
    }
    BuildText(out, flag);
}

std::string Expr::Text() const {
    std::ostringstream os;
    write(os);
    return os.str();
}

void Expr::Register(size_t hash) {
    // Set before append, so the node enters the store with its final hash.
    hash_ = hash;
    GlobalExpr.append(*this);
}

int Expr::QuadsCached(int point, int length, int components) {
    if ((flags_ & 0x08) && cachedPoint_ == point && quadCache_ != nullptr &&
        quadCache_->components() == components && quadCache_->length() == length)
        return 1;
    flags_ &= static_cast<uint8_t>(~0x08);
    // Mirrors DerivsCached: a change of point also drops the derivative cache, which was computed
    // for the old one.
    if (point != cachedPoint_) {
        flags_ &= static_cast<uint8_t>(~0x10);
        cachedPoint_ = point;
    }
    if (quadCache_ == nullptr) quadCache_ = new Values();
    quadCache_->Dimension(components, length);
    cachedComponents_ = components;
    return 0;
}

std::ostream& operator<<(std::ostream& os, const Expr& e) { return e.write(os); }

// The pointer must not be null; it is dereferenced without a check.
void Print(const Expr* e) { out::Write(e->Text() + "\n"); }

bool SameChild(const Expr* a, const Expr* b) {
    // Children are shared store nodes: the same node is equal without a
    // walk through it.
    if (a == b) return true;
    // The pointers differ here, so one null means that exactly one child is absent.
    if (a == nullptr || b == nullptr) return false;
    return *a == *b;
}

void WriteWrapped(std::ostream& os, const Expr& e) {
    if (e.IsLeaf()) {
        e.write(os);
        return;
    }
    os << "(";
    e.write(os);
    os << ")";
}

void AppendWrapped(std::string& out, const Expr& e, int flag) {
    if (e.IsLeaf()) {
        e.AppendText(out, flag);
        return;
    }
    out += "(";
    e.AppendText(out, flag);
    out += ")";
}
