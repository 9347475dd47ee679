// A list of shared nodes, each tagged with a one-character operator: sums
// use "+" and "-", products "*" and "/", argument lists the tag 0. Each
// entry holds its node (one hold per entry). Sums and products are
// unordered (equal as multisets of entries); argument lists are ordered.
#ifndef TERVAN_EXPR_EXPRLIST_H
#define TERVAN_EXPR_EXPRLIST_H

#include <cstddef>
#include <vector>

#include "expr/ExprTypes.h"

class Expr;
class ExprIter;

class ExprList {
public:
    // An empty unordered list with room for `room` entries.
    explicit ExprList(int room = 2);
    ExprList(const ExprList& o);
    ExprList(ExprList&& o) noexcept;
    // Takes a new hold on every entry of o; copies the order flag.
    ExprList& operator=(const ExprList& o);
    ExprList& operator=(ExprList&& o) noexcept;
    ~ExprList();

    // Releases every entry; the order flag stays.
    void clear();

    int count() const { return static_cast<int>(nodes_.size()); }
    bool empty() const { return nodes_.empty(); }
    char tag(int i) const { return tags_[static_cast<size_t>(i)]; }
    Expr* node(int i) const { return nodes_[static_cast<size_t>(i)]; }
    bool unordered() const { return unordered_; }
    void SetUnordered(bool on) { unordered_ = on; }

    // Adds an entry at the end, taking a hold on the node.
    void append(char tag, Expr& e);
    // Adds an entry at the end with a hold the caller hands over.
    void Adopt(char tag, Expr* e);
    // Adds an entry at the front, taking a hold.
    void insert(char tag, Expr& e);
    // Releases the entry at the iterator's position and closes the gap; the
    // iterator's position stays.
    void subtract(ExprIter& at);
    // Releases the first entry holding that very node; without one prints
    // "Warning expression not found" and the node and changes nothing.
    void subtract(Expr& e);
    // Gives the first entry holding `from` the node `to` instead (the tag
    // stays); without one prints the warning.
    void replace(Expr& from, Expr& to);
    void Swap(int i, int j);

    // Same count and, for an unordered receiver, every entry matched with a
    // distinct entry of o of the same tag and an equal node; for an ordered
    // receiver, position by position.
    bool operator==(const ExprList& o) const;
    bool operator!=(const ExprList& o) const { return !(*this == o); }
    // Hash consistent with operator== for this list's order flag, or for
    // the given one.
    size_t Hash() const { return HashAs(unordered_); }
    size_t HashAs(bool unordered) const;

    void ClearCached();
    int HasFunc(FnType f) const;
    int HasPlace() const;
    int isQuadPoint() const;

    // Canonical order of an unordered list: by tag ("*" < "+" < "-" < "/"),
    // then by node order; entries that do not order keep their order.
    void Sort();
    // Flattens nested sums or products, folds constants into one, cancels
    // equal entries of opposite tags, gathers equal entries of one tag in a
    // sum into a multiple (x + x is 2*x) and sorts. Argument lists are left
    // alone. A list mixing sum, product and argument tags is refused.
    void Simplify();

    // Writes the entries to standard output: the first entry's node, then
    // each further entry's tag and node, then a newline.
    void print() const;

private:
    void RemoveMarked(const std::vector<char>& drop);
    void FlattenAndFold(bool product);
    void Cancel();
    // Turns equal entries of one tag in a sum into one entry: their count
    // times the node.
    void Collect();

    std::vector<char> tags_;
    std::vector<Expr*> nodes_;
    bool unordered_ = true;
};

// A cursor over a list, before its first entry when made. Step it with
// Next() (or by setting the position); it is past the end when the
// position equals the list's count.
class ExprIter {
public:
    ExprIter() = default;
    explicit ExprIter(const ExprList& list) : list_(&list) {}
    ExprIter(const ExprIter& o) = default;
    ExprIter& operator=(const ExprIter& o) = default;
    virtual ~ExprIter() = default;

    // Advances; false past the last entry.
    bool Next();
    void SetPosition(int p) { position_ = p; }
    int position() const { return position_; }
    // The node at the position, or null outside the list.
    Expr* node() const;
    char tag() const;

private:
    const ExprList* list_ = nullptr;
    int position_ = -1;
};

#endif
