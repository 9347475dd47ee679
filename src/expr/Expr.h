// The base of every expression node. Nodes are shared: each lives in one
// slot of the global expression store (ExprStore.h), is made only through
// the store's factories, and is held by reference counts. A holder that got
// a node from a factory, from Duplicate() or by making it owns one hold and
// gives it back with Deref(); the node is deleted when its last hold goes.
//
// The evaluation operations (node, quadrature and pointwise forms) and
// symbolic differentiation are declared here with their base behaviour;
// the node classes fill them in.
#ifndef TERVAN_EXPR_EXPR_H
#define TERVAN_EXPR_EXPR_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "expr/ExprTypes.h"
#include "expr/SelRet.h"

class Element;
class ElementInfo;
class Location;
class Node;
class NodeValues;
class SolutionID;
class TclInterp_cl;
class Values;

// The deepest expression tree the parser builds. Evaluation, derivatives
// and release walk the tree recursively, a few frames per level; this bound
// keeps that far inside the stack (the checkers' builds included).
constexpr int kMaxExprDepth = 1000;

class Expr {
public:
    virtual ~Expr();
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

    // One more hold; returns this node.
    virtual Expr* Duplicate();
    // Drops one hold; the last one removes the node from the store and
    // deletes it, releasing its children in turn.
    void Deref();

    // Structural equality as the store's sharing uses it.
    virtual bool operator==(const Expr& o) const = 0;
    bool operator!=(const Expr& o) const { return !(*this == o); }
    // Ordering by kind, then by a kind-specific key where there is one;
    // nodes without a key of their own are never less than one another.
    virtual bool operator<(const Expr& o) const;

    // Forgets the values cached for the current element batch.
    virtual void ClearCached();

    // Evaluation (the forms and their caches are described in
    // EquationLanguage.md); the base versions refuse.
    //
    // NodalStore: on a batch of nodes, keeps the node's values at those
    // nodes (by data index) for later NodeEvaluate calls of element
    // batches of the same nodal pass; the base stores nothing.
    virtual void NodalStore(ElementInfo& info);
    // The values at every node position of the batch, computed from the
    // children's ForceNodeEval.
    virtual NodeValues& ForceNodeEval(ElementInfo& info);
    // The same, gathered from the stored values where the batch belongs to
    // the nodal pass that stored them, else ForceNodeEval.
    virtual NodeValues& NodeEvaluate(ElementInfo& info);
    virtual Values& QuadEvaluate(int point, ElementInfo& info);
    virtual NodeValues& QuadDerivative(int point, ElementInfo& info);
    virtual SelRet Compute(Node& node);
    virtual SelRet Compute(Location& at, Element& element);
    // Compute as a node calls it for a child: within one evaluation (from
    // the first At to the return of the outermost) a node that several
    // parents share is computed once per node or point, so that a tree of
    // shared subtrees costs its number of distinct nodes.
    SelRet At(Node& node);
    SelRet At(Location& at, Element& element);
    virtual int isDouble() const { return 0; }
    virtual int isVector() const { return 0; }

    // Whether the node depends on the solution variable. A node labelled
    // with a variable that does not take derivatives prints "Skipping
    // Deriv for <name>" and answers 0.
    virtual int NeedDeriv(const SolutionID& s) const;
    // The derivative with respect to s, held for the caller; null where
    // not defined.
    virtual Expr* Derivative(const SolutionID& s);

    virtual int IsLeaf() const { return 0; }
    virtual int IsFn() const { return 0; }
    virtual int IsOp() const { return 0; }
    // 1 for an identically zero node.
    virtual int IsEmpty() const { return 1; }
    virtual int type() const = 0;
    // Whether the tree uses the function code.
    virtual int HasFunc(FnType f) const;
    // Whether the tree holds a place indicator.
    virtual int HasPlace() const { return 0; }
    // Whether the tree can only be evaluated at quadrature points.
    virtual int isQuadPoint() const { return 0; }
    // isQuadPoint as a node asks it of a child: answered once per node (a
    // node's children never change), so that shared subtrees are not
    // walked once per path to them.
    int QuadPoint() const {
        if (quadPoint_ < 0) quadPoint_ = isQuadPoint() ? 1 : 0;
        return quadPoint_;
    }

    // The stream form of the node.
    virtual std::ostream& write(std::ostream& os) const = 0;
    // Appends the interpreter form to the interpreter result. The flag is
    // handed to every child; with a flag other than 0 solution leaves print
    // their graphics names.
    void BuildString(TclInterp_cl& interp, int flag) const;
    // The interpreter form appended to a text: the label of a labelled
    // node, else the node itself.
    void AppendText(std::string& out, int flag) const;
    // The stream form as a text.
    std::string Text() const;

    // Analysis modes of the circuit leaves; passed to every child.
    virtual void SetDC() {}
    virtual void SetTran() {}
    virtual void SetReal() {}
    virtual void SetImag() {}

    // Releases the children and forgets them.
    virtual void clear() {}

    // The variable whose value expression this node is the root of (the
    // label), or for a solution leaf the variable it reads; null if none.
    const SolutionID* solution() const { return solution_; }
    // Labels the node as the value of a variable. Solution leaves keep the
    // variable they read.
    virtual void SetLabel(const SolutionID* s) { solution_ = s; }

    // Quadrature cache check: 1 when the quadrature cache holds point with
    // that length and component count; otherwise prepares it for the
    // caller to fill (and mark with QuadDone) and answers 0.
    int QuadsCached(int point, int length, int components);

    // Levels of the tree from this node down (1 for a leaf).
    int depth() const { return depth_; }

    int refCount() const { return refCount_; }
    int storeIndex() const { return storeIndex_; }
    int flags() const { return flags_; }
    int cachedPoint() const { return cachedPoint_; }
    Values* quadCache() const { return quadCache_; }
    // Hash consistent with operator==: equal nodes hash alike.
    size_t Hash() const { return hash_; }
    // Whether a factory may hand this node out again for an equal request.
    virtual bool Findable() const { return true; }

protected:
    Expr() = default;
    // The interpreter form of the node itself.
    virtual void BuildText(std::string& out, int flag) const = 0;
    // Whether a label replaces the node's own text in the interpreter form.
    virtual bool PrintsLabel() const { return true; }
    // The label rule of NeedDeriv: 1 when the node is labelled with a
    // variable that does not take derivatives (after printing the notice).
    int SkipsDeriv() const;
    // Registers the node in the store; every constructor calls it last.
    void Register(size_t hash);

    // Cache rules of the array forms. NodeCached: the node cache is valid
    // and holds this batch's counts. PrepareNodeCache makes or
    // re-dimensions it for the caller to fill. DerivsCached answers 1 when
    // the derivative cache holds point q with this batch's counts,
    // otherwise prepares it like QuadsCached. A cache becomes valid only
    // when its form completes (NodeDone, QuadDone, DerivDone), so that a
    // form that failed half-way computes again when asked again.
    bool NodeCached(const ElementInfo& info) const;
    NodeValues& PrepareNodeCache(const ElementInfo& info);
    int DerivsCached(int q, const ElementInfo& info);
    NodeValues& NodeDone();
    Values& QuadDone();
    NodeValues& DerivDone();
    // The shared nodal pre-computation of the interior nodes.
    void StoreNodeValues(ElementInfo& info);
    // Whether NodeEvaluate may gather from the stored values for the batch.
    bool CanGather(const ElementInfo& info) const;
    // Fills the node cache from the stored values.
    NodeValues& Gather(ElementInfo& info);

    // Counts the child's levels in the node's depth; every node that holds
    // children calls it for each.
    void Over(const Expr* child) {
        if (child != nullptr && child->depth_ + 1 > depth_) depth_ = child->depth_ + 1;
    }

    const SolutionID* solution_ = nullptr;
    int depth_ = 1;
    int cachedPoint_ = -1;
    int cachedComponents_ = 0;
    // Evaluation caches, owned; null until first used, deleted with the
    // node.
    NodeValues* nodeCache_ = nullptr;
    Values* quadCache_ = nullptr;
    NodeValues* derivCache_ = nullptr;
    // Bit 0 nodal values stored; 2 node cache, 3 quadrature cache, 4
    // derivative cache valid; 5 nodal store ran in this batch.
    uint8_t flags_ = 0;

    // The values kept by NodalStore: per component, one value per data
    // index; made on the first store. `pass` is the nodal pass they belong
    // to; NodeEvaluate gathers them only for batches of that pass.
    struct NodalValues {
        std::vector<double> v[3];
        int pass = 0;
        int components = 0;
    };
    std::unique_ptr<NodalValues> nodalValues_;

private:
    friend class ExprTypeStore;
    friend class ExprStore;
    // The value of the last At: the evaluation it belongs to, where (a
    // node, or an element and a point), and the value. Made on first use.
    struct AtMemo {
        uint64_t evaluation = 0;
        const void* place = nullptr;
        double x = 0.0, y = 0.0, z = 0.0;
        bool point = false;
        SelRet value;
    };
    std::unique_ptr<AtMemo> atMemo_;
    mutable int8_t quadPoint_ = -1;
    int refCount_ = 0;
    int storeIndex_ = -1;
    size_t hash_ = 0;
};

// Statistics of the nodal pre-computation: user CPU seconds spent in the
// solver's nodal passes (timed once per pass: the clock is a system call,
// too dear per expression and batch), and the number of times a store
// vector had to grow.
extern double timForcedNode;
extern long NodeVectorAlloc;
// The user CPU time of the calling thread, in seconds.
double ThreadUserSeconds();

// Writes the node's stream form.
std::ostream& operator<<(std::ostream& os, const Expr& e);
// Writes the node and a newline to standard output.
void Print(const Expr* e);

// Equality of two children, either of which may be absent.
bool SameChild(const Expr* a, const Expr* b);
// The stream form of a child, between "(" and ")" unless it is a leaf.
void WriteWrapped(std::ostream& os, const Expr& e);
// The interpreter form of a child, wrapped like WriteWrapped.
void AppendWrapped(std::string& out, const Expr& e, int flag);

namespace exprhash {
inline size_t Mix(size_t a, size_t b) {
    uint64_t x = static_cast<uint64_t>(a) ^ (static_cast<uint64_t>(b) + 0x9e3779b97f4a7c15ULL +
                                             (static_cast<uint64_t>(a) << 6) +
                                             (static_cast<uint64_t>(a) >> 2));
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    return static_cast<size_t>(x);
}
size_t OfDouble(double v);
size_t OfPointer(const void* p);
}  // namespace exprhash

#endif
