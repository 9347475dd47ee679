/*
 * Stores tagged nodes in two parallel arrays, tags_ and nodes_, which must change together so that
 * index i means one entry in both. Holds enter through Duplicate, or come with the pointer in
 * Adopt, and leave through Deref. Simplify drives the private steps in a fixed order: flatten and
 * fold, cancel, collect for sums, sort. Equality, Cancel and Collect compare pairwise on short
 * lists and bucket by Expr::Hash on longer ones, so equal nodes must have equal hashes. ExprIter
 * is only a position into a live list and takes no hold.
 */
#include "expr/ExprList.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "expr/ConstExpr.h"
#include "expr/ExprStore.h"
#include "expr/ListExpr.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Lists up to this long are simplified and compared pairwise; longer ones
// group their entries by hash so that the work stays near-linear.
constexpr int kSmallList = 8;

// kEmptyList is the state before the first tag is seen; Simplify returns early on an empty list,
// so it does not outlast the tag loop there.
enum ListClass { kEmptyList, kProductList, kSumList, kArgumentList };

bool IsSumTag(char t) { return t == '+' || t == '-'; }
bool IsProductTag(char t) { return t == '*' || t == '/'; }

// A strict weak order consistent with Expr::operator<, with NaN constants
// placed after every other constant.
bool NodeOrderLess(const Expr* a, const Expr* b) {
    if (a->type() != b->type()) return a->type() < b->type();
    if (a->type() == kConstExpr) {
        double x = static_cast<const ConstExpr*>(a)->value();
        double y = static_cast<const ConstExpr*>(b)->value();
        // A plain x < y would make NaN tie with every number, so 1 and 2 would both tie with NaN
        // yet differ from each other. That is no strict weak order, which std::stable_sort
        // requires. Two NaNs tie here.
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    }
    return *a < *b;
}

void Warn(const Expr& e) { out::Write("Warning expression not found\n\t" + e.Text() + "\n"); }

}  // namespace

ExprList::ExprList(int room) {
    // The guard matters for a negative room, which would turn into a huge size_t and make reserve
    // throw.
    if (room > 0) {
        tags_.reserve(static_cast<size_t>(room));
        nodes_.reserve(static_cast<size_t>(room));
    }
}

ExprList::ExprList(const ExprList& o) : ExprList(0) { *this = o; }

// The holds travel with the pointers, so no count changes. The source ends up empty and its
// destructor releases nothing, while its order flag stays as it was.
ExprList::ExprList(ExprList&& o) noexcept
    : tags_(std::move(o.tags_)), nodes_(std::move(o.nodes_)), unordered_(o.unordered_) {
    o.tags_.clear();
    o.nodes_.clear();
}

ExprList& ExprList::operator=(const ExprList& o) {
    if (this == &o) return *this;
    // The old entries are released before the arrays are overwritten; without this their holds
    // would be lost.
    clear();
    tags_ = o.tags_;
    nodes_ = o.nodes_;
    // The copied pointers are only aliases until each one gets a hold of its own.
    for (Expr* e : nodes_) e->Duplicate();
    unordered_ = o.unordered_;
    return *this;
}

ExprList& ExprList::operator=(ExprList&& o) noexcept {
    if (this == &o) return *this;
    clear();
    tags_ = std::move(o.tags_);
    nodes_ = std::move(o.nodes_);
    o.tags_.clear();
    o.nodes_.clear();
    unordered_ = o.unordered_;
    return *this;
}

ExprList::~ExprList() { clear(); }

void ExprList::clear() {
    std::vector<Expr*> nodes;
    // Swapping the nodes out first means the list is already empty and consistent while Deref runs
    // on the old entries.
    nodes.swap(nodes_);
    tags_.clear();
    for (Expr* e : nodes) e->Deref();
}

void ExprList::append(char tag, Expr& e) { Adopt(tag, e.Duplicate()); }

// No Duplicate here: the caller gives up its hold and must not Deref the node afterwards. Passing
// a borrowed pointer would release it once too often.
void ExprList::Adopt(char tag, Expr* e) {
    tags_.push_back(tag);
    nodes_.push_back(e);
}

// Every entry moves up by one, so an ExprIter standing on an entry then points at the one before
// it.
void ExprList::insert(char tag, Expr& e) {
    tags_.insert(tags_.begin(), tag);
    nodes_.insert(nodes_.begin(), e.Duplicate());
}

void ExprList::subtract(ExprIter& at) {
    int p = at.position();
    // A cursor that has not been stepped yet (-1) or is past the end changes nothing. After a
    // removal the position names the following entry: removing at 2 puts the former entry 3 there,
    // so calling Next() straight away would skip it.
    if (p < 0 || p >= count()) return;
    Expr* e = nodes_[static_cast<size_t>(p)];
    tags_.erase(tags_.begin() + p);
    nodes_.erase(nodes_.begin() + p);
    e->Deref();
}

void ExprList::subtract(Expr& e) {
    // The search compares addresses, so an equal but distinct node does not count as found.
    auto it = std::find(nodes_.begin(), nodes_.end(), &e);
    if (it == nodes_.end()) {
        Warn(e);
        return;
    }
    size_t p = static_cast<size_t>(it - nodes_.begin());
    tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(p));
    nodes_.erase(it);
    e.Deref();
}

void ExprList::replace(Expr& from, Expr& to) {
    auto it = std::find(nodes_.begin(), nodes_.end(), &from);
    if (it == nodes_.end()) {
        Warn(from);
        return;
    }
    *it = to.Duplicate();
    // The hold on `to` is taken before `from` is released, so the call also works when both are
    // the same node or when `to` is held only from within `from`.
    from.Deref();
}

void ExprList::Swap(int i, int j) {
    std::swap(tags_[static_cast<size_t>(i)], tags_[static_cast<size_t>(j)]);
    std::swap(nodes_[static_cast<size_t>(i)], nodes_[static_cast<size_t>(j)]);
}

bool ExprList::operator==(const ExprList& o) const {
    const int n = count();
    if (n != o.count()) return false;
    // Only the receiver's flag decides how to compare; the flag of o is not looked at.
    if (!unordered_) {
        for (int i = 0; i < n; ++i)
            if (tag(i) != o.tag(i) || (node(i) != o.node(i) && *node(i) != *o.node(i))) return false;
        return true;
    }
    // Each entry takes the first unmatched equal entry of o, in o's order.
    std::vector<char> used(static_cast<size_t>(n), 0);
    // Taking the first free match is enough because equal nodes are interchangeable. The used
    // marks make duplicates count: x + x does not equal x + y, since the second x finds no free
    // partner.
    if (n <= kSmallList) {
        for (int i = 0; i < n; ++i) {
            int j = 0;
            for (; j < n; ++j)
                if (!used[j] && o.tag(j) == tag(i) && (node(i) == o.node(j) || *node(i) == *o.node(j))) break;
            if (j == n) return false;
            used[j] = 1;
        }
        return true;
    }
    std::unordered_map<size_t, std::vector<int>> byHash;
    byHash.reserve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) byHash[o.node(j)->Hash()].push_back(j);
    for (int i = 0; i < n; ++i) {
        auto it = byHash.find(node(i)->Hash());
        if (it == byHash.end()) return false;
        bool found = false;
        // Different nodes can share a hash, so the bucket only narrows the candidates and tag and
        // node are still compared.
        for (int j : it->second)
            if (!used[j] && o.tag(j) == tag(i) && *node(i) == *o.node(j)) {
                used[j] = 1;
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

size_t ExprList::HashAs(bool unordered) const {
    size_t h = 0;
    if (unordered) {
        // Addition makes the result independent of entry order, as multiset equality demands;
        // size_t overflow simply wraps. The ordered branch below chains the mixes instead, so
        // there position matters.
        for (int i = 0; i < count(); ++i) h += exprhash::Mix(static_cast<size_t>(tag(i)), node(i)->Hash());
        return exprhash::Mix(h, static_cast<size_t>(count()));
    }
    for (int i = 0; i < count(); ++i)
        h = exprhash::Mix(exprhash::Mix(h, static_cast<size_t>(tag(i))), node(i)->Hash());
    return h;
}

void ExprList::ClearCached() {
    for (Expr* e : nodes_) e->ClearCached();
}

int ExprList::HasFunc(FnType f) const {
    for (Expr* e : nodes_)
        if (e->HasFunc(f)) return 1;
    return 0;
}

int ExprList::HasPlace() const {
    for (Expr* e : nodes_)
        if (e->HasPlace()) return 1;
    return 0;
}

int ExprList::isQuadPoint() const {
    for (Expr* e : nodes_)
        if (e->QuadPoint()) return 1;
    return 0;
}

void ExprList::Sort() {
    if (!unordered_ || count() < 2) return;
    std::vector<int> order(static_cast<size_t>(count()));
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices rather than entries lets one permutation be applied to both arrays. For the
    // entries - x, + y the order becomes {1, 0}. Pointers only move, so no hold changes.
    std::stable_sort(order.begin(), order.end(), [this](int i, int j) {
        if (tag(i) != tag(j)) return tag(i) < tag(j);
        return NodeOrderLess(node(i), node(j));
    });
    std::vector<char> tags(order.size());
    std::vector<Expr*> nodes(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        tags[k] = tags_[static_cast<size_t>(order[k])];
        nodes[k] = nodes_[static_cast<size_t>(order[k])];
    }
    tags_.swap(tags);
    nodes_.swap(nodes);
}

// The class check runs before any change, so a refused list is left as it was. The result can be
// empty: x - x cancels to no entries at all.
void ExprList::Simplify() {
    if (empty()) return;
    ListClass cls = kEmptyList;
    for (char t : tags_) {
        ListClass c = IsProductTag(t) ? kProductList : IsSumTag(t) ? kSumList : kArgumentList;
        if (cls != kEmptyList && c != cls) throw TervanError("Dang it");
        cls = c;
    }
    if (cls == kArgumentList) return;
    // Flattening comes first so that inner terms can meet outer ones: x + (y - x) becomes x + y -
    // x and then y. Cancelling must precede collecting, because x + x - x would otherwise turn
    // into 2*x - x, whose entries no longer match. Sorting is last since the earlier steps append
    // and replace entries.
    FlattenAndFold(cls == kProductList);
    Cancel();
    if (cls == kSumList) Collect();
    Sort();
}

// Compacts both arrays in place, keeping the order of the survivors. drop needs one mark per
// entry. The releases wait until the arrays are consistent again.
void ExprList::RemoveMarked(const std::vector<char>& drop) {
    std::vector<Expr*> released;
    size_t k = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (drop[i]) {
            released.push_back(nodes_[i]);
            continue;
        }
        tags_[k] = tags_[i];
        nodes_[k] = nodes_[i];
        ++k;
    }
    tags_.resize(k);
    nodes_.resize(k);
    for (Expr* e : released) e->Deref();
}

void ExprList::FlattenAndFold(bool product) {
    const int nested = product ? kPrdExpr : kSumExpr;
    const char plus = product ? '*' : '+';
    const char minus = product ? '/' : '-';

    // Nested lists go away and their entries join at the end, in the order
    // of the nested entries, with the tags flipped under a minus or divide.
    bool again = true;
    // Each pass opens one level of nesting, and a further pass runs only if an entry just lifted
    // out is itself of the nested kind. For a - (b - c) the tag of b turns to minus and that of c
    // to plus, giving a - b + c.
    while (again) {
        again = false;
        std::vector<char> drop(nodes_.size(), 0);
        std::vector<size_t> inner;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i]->type() == nested) {
                drop[i] = 1;
                inner.push_back(i);
            }
        if (inner.empty()) break;
        std::vector<std::pair<char, Expr*>> added;
        for (size_t i : inner) {
            const ExprList& sub = static_cast<const ListExpr*>(nodes_[i])->list();
            for (int k = 0; k < sub.count(); ++k) {
                char t = tags_[i] == plus ? sub.tag(k) : (sub.tag(k) == plus ? minus : plus);
                // The inner nodes need their own holds before RemoveMarked releases the list node
                // that has held them.
                added.emplace_back(t, sub.node(k)->Duplicate());
                if (sub.node(k)->type() == nested) again = true;
            }
        }
        RemoveMarked(drop);
        for (auto& a : added) Adopt(a.first, a.second);
    }

    // Starts from the neutral value and applies each constant under its tag: x + 3 - 5 gives -2,
    // appended as a plus entry with the constant -2, and 6 * x / 2 gives x * 3.
    double acc = product ? 1.0 : 0.0;
    bool folded = false;
    std::vector<char> drop(nodes_.size(), 0);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i]->type() != kConstExpr) continue;
        double v = static_cast<const ConstExpr*>(nodes_[i])->value();
        if (product)
            acc = tags_[i] == '*' ? acc * v : acc / v;
        else
            acc = tags_[i] == '+' ? acc + v : acc - v;
        folded = true;
        drop[i] = 1;
    }
    if (!folded) return;
    RemoveMarked(drop);
    // A zero product drops all other factors and leaves the single entry 0.
    if (product && acc == 0.0) {
        clear();
        Adopt('*', GlobalExpr.ConstMakeMatch(0.0));
    } else if (acc != (product ? 1.0 : 0.0)) {
        // A neutral result adds no entry, so x + 2 - 2 leaves just x. NaN compares unequal to
        // everything and is therefore kept.
        Adopt(plus, GlobalExpr.ConstMakeMatch(acc));
    }
}

void ExprList::Cancel() {
    const int n = count();
    if (n < 2) return;
    if (n <= kSmallList) {
        bool removed = true;
        while (removed) {
            removed = false;
            for (int i = 0; i < count() && !removed; ++i)
                for (int j = i + 1; j < count(); ++j)
                    if (tag(i) != tag(j) && *node(i) == *node(j)) {
                        std::vector<char> drop(nodes_.size(), 0);
                        drop[static_cast<size_t>(i)] = drop[static_cast<size_t>(j)] = 1;
                        // Removal shifts the indices, so the scan starts over. This repeats until
                        // no opposite pair is left.
                        RemoveMarked(drop);
                        removed = true;
                        break;
                    }
        }
        return;
    }
    // Entries of one equal class cancel in pairs: the first entry of the
    // class with the first later entry of the other tag, again and again.
    std::unordered_map<size_t, std::vector<int>> byHash;
    byHash.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) byHash[node(i)->Hash()].push_back(i);
    std::vector<char> drop(static_cast<size_t>(n), 0);
    bool any = false;
    for (auto& bucket : byHash) {
        const std::vector<int>& idx = bucket.second;
        if (idx.size() < 2) continue;
        // Splits the bucket into groups of truly equal nodes, since unequal ones may collide on
        // the hash.
        std::vector<std::vector<int>> classes;
        for (int i : idx) {
            bool placed = false;
            for (auto& c : classes)
                if (*node(c.front()) == *node(i)) {
                    c.push_back(i);
                    placed = true;
                    break;
                }
            if (!placed) classes.push_back({i});
        }
        for (const auto& c : classes) {
            std::vector<int> first, second;
            // Pairs run out with the shorter side: for x at 0 and 1 with plus and at 2 with minus,
            // entries 0 and 2 go and entry 1 stays. Marks are applied together at the end, so the
            // indices stay valid throughout.
            for (int i : c) (tag(i) == tag(c.front()) ? first : second).push_back(i);
            size_t a = 0, b = 0;
            while (a < first.size() && b < second.size()) {
                drop[static_cast<size_t>(first[a++])] = 1;
                drop[static_cast<size_t>(second[b++])] = 1;
                any = true;
            }
        }
    }
    if (any) RemoveMarked(drop);
}

void ExprList::Collect() {
    const int n = count();
    if (n < 2) return;
    // Classes of equal entries of one tag, in the order of their first
    // entries.
    std::vector<std::vector<int>> classes;
    if (n <= kSmallList) {
        std::vector<char> placed(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            if (placed[static_cast<size_t>(i)]) continue;
            std::vector<int> c{i};
            for (int j = i + 1; j < n; ++j)
                if (!placed[static_cast<size_t>(j)] && tag(j) == tag(i) && (node(j) == node(i) || *node(j) == *node(i))) {
                    placed[static_cast<size_t>(j)] = 1;
                    c.push_back(j);
                }
            if (c.size() > 1) classes.push_back(std::move(c));
        }
    } else {
        std::unordered_map<size_t, std::vector<int>> byHash;
        byHash.reserve(static_cast<size_t>(n));
        // The tag is part of the key because + x and - x must not be gathered together. The tag is
        // compared again below, as keys can collide.
        for (int i = 0; i < n; ++i) byHash[exprhash::Mix(static_cast<size_t>(tag(i)), node(i)->Hash())].push_back(i);
        for (auto& bucket : byHash) {
            if (bucket.second.size() < 2) continue;
            std::vector<std::vector<int>> local;
            for (int i : bucket.second) {
                bool placed = false;
                for (auto& c : local)
                    if (tag(c.front()) == tag(i) && (node(c.front()) == node(i) || *node(c.front()) == *node(i))) {
                        c.push_back(i);
                        placed = true;
                        break;
                    }
                if (!placed) local.push_back({i});
            }
            // Bucket order is arbitrary but does not affect positions, since each class rewrites
            // the slot of its own first entry.
            for (auto& c : local)
                if (c.size() > 1) classes.push_back(std::move(c));
        }
    }
    if (classes.empty()) return;
    std::vector<char> drop(nodes_.size(), 0);
    for (const auto& c : classes) {
        // One entry count * e instead of count equal entries e: a sum that
        // doubles a shared sum stays as long as the shared one.
        ExprList factors(2);
        // For x + x + y the class {0, 1} turns entry 0 into 2*x and drops entry 1. The tag stays,
        // so - x - x becomes - 2*x.
        factors.Adopt('*', GlobalExpr.ConstMakeMatch(static_cast<double>(c.size())));
        factors.append('*', *node(c.front()));
        Expr* scaled = GlobalExpr.PrdMakeMatch(factors);
        Expr* old = nodes_[static_cast<size_t>(c.front())];
        nodes_[static_cast<size_t>(c.front())] = scaled;
        // The list takes over the hold that came with scaled and gives up its old one only now,
        // after the product has been built from that node.
        old->Deref();
        for (size_t k = 1; k < c.size(); ++k) drop[static_cast<size_t>(c[k])] = 1;
    }
    RemoveMarked(drop);
}

void ExprList::print() const {
    std::ostringstream os;
    for (int i = 0; i < count(); ++i) {
        if (i > 0) os << tag(i) << " ";
        os << *node(i) << " ";
    }
    os << "\n";
    out::Write(os.str());
}

bool ExprIter::Next() {
    if (list_ == nullptr) return false;
    // Stops at count, so repeated calls past the end keep returning false without moving further.
    if (position_ < list_->count()) ++position_;
    return position_ < list_->count();
}

// The returned pointer is borrowed: a caller that keeps it beyond the entry's life in the list
// must take its own hold.
Expr* ExprIter::node() const {
    if (list_ == nullptr || position_ < 0 || position_ >= list_->count()) return nullptr;
    return list_->node(position_);
}

char ExprIter::tag() const {
    // 0 is also the tag of argument entries, so test node() for null to tell whether the cursor is
    // outside the list.
    if (list_ == nullptr || position_ < 0 || position_ >= list_->count()) return 0;
    return list_->tag(position_);
}
