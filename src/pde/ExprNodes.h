// The expression nodes an equation evaluates: every node reachable from
// its trees, so that an assembly can forget the per-batch values of
// exactly those nodes instead of the whole store.
#ifndef TERVAN_PDE_EXPRNODES_H
#define TERVAN_PDE_EXPRNODES_H

#include <unordered_set>
#include <vector>

class Expr;

class ExprNodeSet {
public:
    // Adds e and every node below it (once each).
    void Add(Expr* e);
    // Forgets the cached values of every node of the set.
    void ClearCached() const;
    int size() const { return static_cast<int>(nodes_.size()); }
    const std::vector<Expr*>& nodes() const { return nodes_; }
    void clear() {
        nodes_.clear();
        seen_.clear();
    }

private:
    std::vector<Expr*> nodes_;
    std::unordered_set<const Expr*> seen_;
};

#endif
