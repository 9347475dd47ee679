// The global store of expression nodes, `GlobalExpr`: one typed store per
// node kind. Every node is made through a factory (`...MakeMatch`) that
// first looks for an equal node and hands that one out again, so that
// equal subexpressions are one shared node; the factories also fold
// constants. Lookups go through a hash index per kind; among equal nodes
// the one in the lowest slot is found, as a scan from slot 0 would.
//
// Every factory and builder returns a node held by the caller (one hold to
// give back with Deref); none consumes the caller's holds on its
// arguments.
#ifndef TERVAN_EXPR_EXPRSTORE_H
#define TERVAN_EXPR_EXPRSTORE_H

#include <string>
#include <unordered_map>
#include <vector>

#include "expr/Expr.h"
#include "expr/ExprTypes.h"

class CktNode;
class ExprList;
class FieldServer;
class RealData;
class Region;
class Solution;
class SolutionID;
class TclInterp_cl;

class ExprTypeStore {
public:
    // A store with room for `capacity` nodes; it doubles when full.
    explicit ExprTypeStore(int capacity = 24);
    ExprTypeStore(const ExprTypeStore&) = delete;
    ExprTypeStore& operator=(const ExprTypeStore&) = delete;

    // Puts the node into slot count (setting its store index).
    void append(Expr& e);
    // Empties the node's slot. A node whose slot holds another node
    // changes nothing and prints "Warning expression not found".
    void subtract(Expr& e);

    // Moves the live nodes down over the emptied slots, keeping their
    // order.
    void Compact();
    // Compacts, then orders the nodes by Expr::operator< (nodes without an
    // order of their own keep theirs).
    void Sort();
    void QSort(int first, int last);
    void Swap(int i, int j);

    // Counts pairs of equal nodes and pairs of multiply held equal nodes,
    // printing the totals (and, for functions, each duplicate); returns
    // their sum.
    int Debug(const std::string& label, int kind);
    // Pairs of equal nodes.
    int CountDuplicates() const;
    // Prints "Found <value>" for every constant within 0.001 of value.
    void CheckConstant(double value) const;
    // Sorts, then prints one line per node: refCount, address, text.
    void Dump();
    void ClearCache();

    int capacity() const { return static_cast<int>(nodes_.size()); }
    int count() const { return count_; }
    int holes() const { return holes_; }
    int live() const { return live_; }
    bool sorted() const { return sorted_; }
    bool compacted() const { return compacted_; }
    Expr* at(int slot) const { return nodes_[static_cast<size_t>(slot)]; }

    // The findable node of that hash satisfying pred in the lowest slot,
    // or null.
    template <class Pred>
    Expr* Find(size_t hash, Pred&& pred) const;
    // Takes the node out of the lookup index (it stays in its slot).
    void Unindex(Expr& e);
    // Gives the node a new hash, re-indexing it.
    void Rehash(Expr& e, size_t hash);

private:
    void Index(Expr& e);

    std::vector<Expr*> nodes_;
    int count_ = 0;
    bool sorted_ = false;
    bool compacted_ = false;
    int holes_ = 0;
    int live_ = 0;
    std::unordered_multimap<size_t, Expr*> index_;
};

class ExprStore {
public:
    // Fourteen empty typed stores with room for 24 nodes each.
    ExprStore();
    ExprStore(const ExprStore&) = delete;
    ExprStore& operator=(const ExprStore&) = delete;
    // The nodes themselves are not deleted.
    ~ExprStore();

    ExprTypeStore& store(int kind) { return stores_[kind]; }
    void append(Expr& e);
    void subtract(Expr& e);
    // Gives a node whose content changed a new hash.
    void Rehash(Expr& e, size_t hash);

    // Factories.
    Expr* ConstMakeMatch(double value);
    Expr* SimMakeMatch(SimType which);
    // Kind 0 a stored field (named `name`, not owned), kinds 1-3 the x, y,
    // z coordinate.
    Expr* DataMakeMatch(int dtype, const RealData* data, const std::string& name = "");
    // The leaf of variable s on the structure (storage there, may be null)
    // in the region with the modifier.
    Expr* SolMakeMatch(const SolutionID& s, FieldServer* structure, Solution* storage,
                       const Region& region, ExprModifier modifier);
    Expr* PlaceMakeMatch(ExprModifier modifier, const Region* region);
    Expr* CktMakeMatch(TclInterp_cl& interp, CktNode& node, const std::string& name);
    // Simplify the list (in place) first: an empty sum gives the constant
    // 0, a single "+" term (a single "*" factor) that term itself.
    Expr* SumMakeMatch(ExprList& terms);
    Expr* PrdMakeMatch(ExprList& factors);
    Expr* ComMakeMatch(ExprList& args);
    Expr* FuncMakeMatch(FnType fn, Expr& arg, ExprModifier modifier);
    Expr* PowMakeMatch(Expr& base, Expr& exponent);
    Expr* RelMakeMatch(Expr& left, int op, Expr& right);
    Expr* IFTEMakeMatch(Expr& condition, Expr& thenExpr, Expr& elseExpr);

    // Normalising builders of operator applications. Unary returns a new
    // hold in every case ("+" returns the operand itself with one more
    // hold).
    Expr* Unary(char sign, Expr& e);
    Expr* BinarySum(Expr& left, char op, Expr& right);
    Expr* TriSum(Expr& a, Expr& b, Expr& c);
    Expr* BinaryPrd(Expr& left, char op, Expr& right);
    Expr* BinaryCom(Expr& left, Expr& right);

    void Compact();
    // Kind -1: every typed store, each after a line "Type <kind>".
    void Dump(int kind);
    // Forgets the cached values of every node.
    void ClearCache();
    // A new nodal pre-computation pass: a positive number, never handed out
    // before. The pass stores node values with NodalStore on node batches
    // carrying the number (ElementInfo::nodalPass), and only element
    // batches carrying the same number gather them; every other batch
    // computes node values afresh.
    int NewNodalPass();
    // Sorts every typed store and runs Debug on each; prints "Clean at
    // <label>" when no store had a problem. Returns the sum.
    int Debug(const std::string& label);

    // Retires every solution-variable leaf: each is taken out of the
    // lookups and forgets its storage, so that no later parse shares it and
    // nothing reads through it; the leaves still held are deleted when
    // their last holder lets go.
    void ClearSolExpr();
    // Retires the solution leaves made for that structure (for a structure
    // about to be deleted).
    void ForgetStructure(const FieldServer* structure);
    // Forgets the circuit leaves of the node (about to be deleted): each
    // is taken out of the lookups and refuses to evaluate.
    void ForgetCircuitNode(const CktNode& node);

    // Number of live expression nodes over all typed stores.
    long LiveCount() const;

private:
    ExprTypeStore stores_[kExprTypeCount];
    int nodalPass_ = 0;
};

// The process-wide store; never destroyed, so that nodes released during
// static destruction still find it.
extern ExprStore& GlobalExpr;

template <class Pred>
Expr* ExprTypeStore::Find(size_t hash, Pred&& pred) const {
    Expr* best = nullptr;
    auto range = index_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        Expr* e = it->second;
        if ((best == nullptr || e->storeIndex() < best->storeIndex()) && pred(*e)) best = e;
    }
    return best;
}

#endif
