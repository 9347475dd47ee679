/*
 * Interns expression nodes so that equal subexpressions share one object. A factory folds
 * constants where it can, otherwise computes the hash a matching node would carry, searches the
 * typed store of that kind, and either takes another hold on the match or constructs a node. A
 * typed store keeps two views of its nodes: a slot array, where storeIndex_ must name the node's
 * own slot, and a hash index for lookups. A node may leave the index yet keep its slot, which is
 * how stale leaves stop being shared while still held. Removal leaves holes that compaction closes
 * later.
 */
#include "expr/ExprStore.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "expr/CktExpr.h"
#include "expr/ConstExpr.h"
#include "expr/DataField.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "expr/IFTExpr.h"
#include "expr/ListExpr.h"
#include "expr/PowExpr.h"
#include "expr/RelExpr.h"
#include "expr/SolExpr.h"
#include "expr/Values.h"
#include "math/SpecialFunctions.h"
#include "shell/Output.h"

ExprStore& GlobalExpr = *new ExprStore();

namespace {

bool IsConst(const Expr& e) { return e.type() == kConstExpr; }
// The cast is unchecked, so the caller must know that e is a constant, either by testing its type
// or by having taken it from the constant store.
double ValueOf(const Expr& e) { return static_cast<const ConstExpr&>(e).value(); }

// A strict weak order consistent with Expr::operator< (NaN constants last).
bool StoreOrderLess(const Expr* a, const Expr* b) {
    if (a->type() == kConstExpr && b->type() == kConstExpr) {
        double x = ValueOf(*a), y = ValueOf(*b);
        // Plain < would make NaN equivalent to both 1 and 2 although 1 < 2, which breaks the
        // ordering std::stable_sort relies on. Here NaN is less than nothing, every number is less
        // than NaN, and two NaNs are equivalent.
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    }
    return *a < *b;
}

// The folded value of a function of a constant; false when the function
// does not fold. log, log10 and sqrt of 0 or negatives fold to what the
// library gives (an infinity or a NaN), which evaluation then reports.
bool FoldFunction(FnType fn, double x, double& v) {
    switch (fn) {
        case kFnLog: v = std::log(x); return true;
        case kFnExp: v = std::exp(x); return true;
        case kFnSqrt: v = std::sqrt(x); return true;
        case kFnLog10: v = std::log10(x); return true;
        case kFnErf: v = std::erf(x); return true;
        case kFnErfc: v = std::erfc(x); return true;
        case kFnAbs: v = std::fabs(x); return true;
        case kFnSign: v = x > 0.0 ? 1.0 : x == 0.0 ? 0.0 : -1.0; return true;
        // These codes give 0 for a constant argument, whatever its value.
        case kFnGrad:
        case kFnDdt:
        case kFnMagGrad:
        case kFnGradX:
        case kFnGradY:
        case kFnGradZ:
        case kFnElastic:
        case kFnStrain:
            v = 0.0;
            return true;
        case kFnF12: v = f12(x); return true;
        case kFnF32: v = f32(x); return true;
        case kFnFn12: v = fn12(x); return true;
        case kFnSin: v = std::sin(x); return true;
        case kFnCos: v = std::cos(x); return true;
        case kFnTan: v = std::tan(x); return true;
        case kFnAsin: v = std::asin(x); return true;
        case kFnAcos: v = std::acos(x); return true;
        case kFnAtan: v = std::atan(x); return true;
        case kFnQuad: v = x; return true;
        // v is left unset here, so callers may read it only after a true result.
        default: return false;
    }
}

}  // namespace

// Unused slots hold null. A capacity of 0 is allowed, since append then starts the array at 24
// slots.
ExprTypeStore::ExprTypeStore(int capacity) : nodes_(static_cast<size_t>(capacity), nullptr) {}

// A new node takes the slot after the last used one even when there are holes below it, so a store
// that is compacted stays so, while its sort order is lost. Only a findable node enters the hash
// index; any other is reachable by slot alone.
void ExprTypeStore::append(Expr& e) {
    if (count_ == capacity()) nodes_.resize(nodes_.empty() ? 24 : nodes_.size() * 2, nullptr);
    nodes_[static_cast<size_t>(count_)] = &e;
    e.storeIndex_ = count_;
    ++count_;
    ++live_;
    sorted_ = false;
    if (e.Findable()) Index(e);
}

// Leaves a hole instead of moving the later nodes, so their store indices stay valid and loops
// over the slots must expect null. The survivors keep their relative order, which is why sorted_
// is not reset. A node already taken out of the index is accepted, because Unindex does nothing
// when it finds no entry.
void ExprTypeStore::subtract(Expr& e) {
    Unindex(e);
    int slot = e.storeIndex_;
    if (slot < 0 || slot >= count_ || nodes_[static_cast<size_t>(slot)] != &e) {
        out::Write("Warning expression not found\n\t" + e.Text() + "\n");
        return;
    }
    nodes_[static_cast<size_t>(slot)] = nullptr;
    e.storeIndex_ = -1;
    ++holes_;
    --live_;
    compacted_ = false;
}

void ExprTypeStore::Index(Expr& e) { index_.emplace(e.Hash(), &e); }

// Matches by address and not by equality, since several nodes can share one hash and an equal twin
// must stay findable. The entry is looked up under the node's present hash, so this has to run
// before that hash changes.
void ExprTypeStore::Unindex(Expr& e) {
    auto range = index_.equal_range(e.Hash());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == &e) {
            index_.erase(it);
            return;
        }
}

// The old entry can only be found under the old hash, so it is removed before hash_ is
// overwritten. The node keeps its slot.
void ExprTypeStore::Rehash(Expr& e, size_t hash) {
    Unindex(e);
    e.hash_ = hash;
    if (e.Findable()) Index(e);
}

// Slides live nodes down in one pass: slots A, null, B become A, B, null, with B's index going
// from 2 to 1 and count_ from 3 to 2. Relative order is kept, so a sorted store is still sorted
// afterwards.
void ExprTypeStore::Compact() {
    if (compacted_) return;
    int k = 0;
    for (int i = 0; i < count_; ++i) {
        Expr* e = nodes_[static_cast<size_t>(i)];
        if (e == nullptr) continue;
        // Cleared before the write to slot k, because i and k are the same slot until the first
        // hole is met; the reverse order would erase the node.
        nodes_[static_cast<size_t>(i)] = nullptr;
        nodes_[static_cast<size_t>(k)] = e;
        e->storeIndex_ = k++;
    }
    count_ = k;
    holes_ = 0;
    compacted_ = true;
}

void ExprTypeStore::Sort() {
    if (!compacted_) Compact();
    if (sorted_) return;
    // An empty store passes the range 0 to -1, which QSort returns from at once.
    QSort(0, count_ - 1);
    sorted_ = true;
}

// Both bounds are inclusive. Empty slots sort to the end of the range, and the nodes' store
// indices are rewritten afterwards, since sorting moves only the pointers.
void ExprTypeStore::QSort(int first, int last) {
    if (first >= last) return;
    auto begin = nodes_.begin() + first;
    auto end = nodes_.begin() + last + 1;
    // A stable sort keeps the order of nodes that do not order, and stays
    // O(n log n) where many nodes compare alike.
    std::stable_sort(begin, end, [](const Expr* a, const Expr* b) {
        if (a == nullptr || b == nullptr) return b == nullptr && a != nullptr;
        return StoreOrderLess(a, b);
    });
    for (int i = first; i <= last; ++i)
        if (nodes_[static_cast<size_t>(i)] != nullptr) nodes_[static_cast<size_t>(i)]->storeIndex_ = i;
}

// Either slot may be empty; a node that moved gets its store index updated so that subtract can
// still find it.
void ExprTypeStore::Swap(int i, int j) {
    std::swap(nodes_[static_cast<size_t>(i)], nodes_[static_cast<size_t>(j)]);
    if (nodes_[static_cast<size_t>(i)] != nullptr) nodes_[static_cast<size_t>(i)]->storeIndex_ = i;
    if (nodes_[static_cast<size_t>(j)] != nullptr) nodes_[static_cast<size_t>(j)]->storeIndex_ = j;
}

namespace {

// The pairs of slots i < j holding equal nodes, in order; found by hash
// groups, so near-linear.
std::vector<std::pair<int, int>> EqualPairs(const std::vector<Expr*>& nodes, int count) {
    // Grouping by hash relies on equal nodes having equal hashes; within a group the nodes are
    // still compared, as different nodes may collide.
    std::unordered_map<size_t, std::vector<int>> groups;
    for (int i = 0; i < count; ++i)
        if (nodes[static_cast<size_t>(i)] != nullptr) groups[nodes[static_cast<size_t>(i)]->Hash()].push_back(i);
    std::vector<std::pair<int, int>> pairs;
    for (const auto& g : groups) {
        const std::vector<int>& idx = g.second;
        for (size_t a = 0; a < idx.size(); ++a)
            for (size_t b = a + 1; b < idx.size(); ++b)
                if (*nodes[static_cast<size_t>(idx[a])] == *nodes[static_cast<size_t>(idx[b])])
                    pairs.emplace_back(idx[a], idx[b]);
    }
    // The map yields its groups in no particular order, so the pairs are sorted to make the output
    // follow the slots.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

// Works on pairs, so three equal nodes count as three duplicates. If two of those three are held,
// one pair is also multiply referenced and the result is 3 + 1 = 4.
int ExprTypeStore::Debug(const std::string& label, int kind) {
    int duplicates = 0;
    int multiple = 0;
    for (const auto& p : EqualPairs(nodes_, count_)) {
        Expr* a = nodes_[static_cast<size_t>(p.first)];
        Expr* b = nodes_[static_cast<size_t>(p.second)];
        ++duplicates;
        if (kind == kFuncExpr) out::Write(a->Text() + "\n");
        if (a->refCount() > 0 && b->refCount() > 0) ++multiple;
    }
    if (multiple != 0)
        out::Write("Found " + std::to_string(multiple) + " multiple referenced expressions of " +
                   std::to_string(kind) + "  in " + label + "\n");
    if (duplicates != 0)
        out::Write("Found " + std::to_string(duplicates) + " duplicate expressions of " +
                   std::to_string(kind) + "  in " + label + "\n");
    return duplicates + multiple;
}

int ExprTypeStore::CountDuplicates() const { return static_cast<int>(EqualPairs(nodes_, count_).size()); }

void ExprTypeStore::CheckConstant(double value) const {
    for (int i = 0; i < count_; ++i) {
        Expr* e = nodes_[static_cast<size_t>(i)];
        if (e == nullptr || e->type() != kConstExpr) continue;
        // A NaN constant fails this comparison and is not reported. The message shows the value
        // searched for, once per matching node, and not the node's own value.
        if (std::fabs(ValueOf(*e) - value) < 0.001) {
            std::ostringstream os;
            os << "Found " << value << "\n";
            out::Write(os.str());
        }
    }
}

void ExprTypeStore::Dump() {
    // Sorting also compacts, which is why the loop below can use each slot without a null test.
    Sort();
    for (int i = 0; i < count_; ++i) {
        Expr* e = nodes_[static_cast<size_t>(i)];
        std::ostringstream os;
        os << "    " << e->refCount() << "\t" << static_cast<const void*>(e) << "\t";
        e->write(os);
        os << "\n";
        out::Write(os.str());
    }
}

void ExprTypeStore::ClearCache() {
    for (int i = 0; i < count_; ++i)
        if (nodes_[static_cast<size_t>(i)] != nullptr) nodes_[static_cast<size_t>(i)]->ClearCached();
}

ExprStore::ExprStore() = default;
ExprStore::~ExprStore() = default;

// The node's type picks the store here, in subtract and in Rehash, so it must stay the same for as
// long as the node is stored.
void ExprStore::append(Expr& e) { stores_[e.type()].append(e); }

void ExprStore::subtract(Expr& e) { stores_[e.type()].subtract(e); }

void ExprStore::Rehash(Expr& e, size_t hash) { stores_[e.type()].Rehash(e, hash); }

Expr* ExprStore::ConstMakeMatch(double value) {
    // NaN compares unequal to itself, so a lookup could not succeed; each request for NaN gets a
    // node of its own.
    if (!std::isnan(value)) {
        // The index is keyed by what the node's Hash() returns, so the mix computed here has to
        // agree with it or equal constants would stop being found. The same holds for the other
        // factories.
        size_t h = exprhash::Mix(kConstExpr, exprhash::OfDouble(value));
        Expr* e = stores_[kConstExpr].Find(h, [value](Expr& n) { return ValueOf(n) == value; });
        if (e != nullptr) return e->Duplicate();
    }
    return new ConstExpr(value, 1);
}

Expr* ExprStore::SimMakeMatch(SimType which) {
    size_t h = exprhash::Mix(kSimExpr, static_cast<size_t>(which));
    Expr* e = stores_[kSimExpr].Find(
        h, [which](Expr& n) { return static_cast<SimExpr&>(n).simType() == which; });
    return e != nullptr ? e->Duplicate() : new SimExpr(which);
}

Expr* ExprStore::DataMakeMatch(int dtype, const RealData* data, const std::string& name) {
    // A coordinate does not depend on the data pointer, so it is replaced by null in the key and
    // requests with different pointers share one node. The name is not compared either: a second
    // request for the same stored data gets the existing node with its first name.
    const RealData* key = dtype == DataField::kStored ? data : nullptr;
    size_t h = exprhash::Mix(exprhash::Mix(kDataField, static_cast<size_t>(dtype)), exprhash::OfPointer(key));
    Expr* e = stores_[kDataField].Find(h, [dtype, key](Expr& n) {
        auto& d = static_cast<DataField&>(n);
        return d.dtype() == dtype && d.data() == key;
    });
    return e != nullptr ? e->Duplicate() : new DataField(static_cast<DataField::DType>(dtype), data, name);
}

Expr* ExprStore::SolMakeMatch(const SolutionID& s, FieldServer* structure, Solution* storage,
                              const Region& region, ExprModifier modifier) {
    // Variable, region and structure are identified by address. Storage is left out of the key on
    // purpose, so that a leaf with outdated storage is still found and can be replaced.
    size_t h = exprhash::Mix(kSolExpr, exprhash::OfPointer(&s));
    h = exprhash::Mix(h, exprhash::OfPointer(&region));
    h = exprhash::Mix(h, static_cast<size_t>(modifier));
    h = exprhash::Mix(h, exprhash::OfPointer(structure));
    Expr* e = stores_[kSolExpr].Find(h, [&](Expr& n) {
        auto& l = static_cast<SolExpr&>(n);
        return &l.variable() == &s && l.region() == &region && l.modifier() == modifier &&
               l.structure() == structure;
    });
    if (e != nullptr) {
        auto* leaf = static_cast<SolExpr*>(e);
        // A leaf whose storage has been replaced would read freed memory:
        // retire it and make a fresh one.
        if (storage == nullptr || leaf->storage() == storage) return e->Duplicate();
        // Once out of the index, the old leaf cannot be matched again and later lookups reach the
        // new one; present holders keep the old leaf.
        stores_[kSolExpr].Unindex(*leaf);
        leaf->Retire();
    }
    return new SolExpr(s, structure, storage, region, modifier);
}

Expr* ExprStore::PlaceMakeMatch(ExprModifier modifier, const Region* region) {
    // The region counts only for kModRegion. For other modifiers it is dropped from both the key
    // and the new node, so the same modifier gives one node whatever region is passed.
    const Region* key = modifier == kModRegion ? region : nullptr;
    size_t h = exprhash::Mix(exprhash::Mix(kPlaceExpr, static_cast<size_t>(modifier)), exprhash::OfPointer(key));
    Expr* e = stores_[kPlaceExpr].Find(h, [modifier, key](Expr& n) {
        auto& p = static_cast<PlaceExpr&>(n);
        return p.modifier() == modifier && p.region() == key;
    });
    return e != nullptr ? e->Duplicate() : new PlaceExpr(modifier, key);
}

Expr* ExprStore::CktMakeMatch(TclInterp_cl& interp, CktNode& node, const std::string& name) {
    // Only the name is hashed; the predicate compares the node address too, so equally named nodes
    // at different addresses get separate leaves.
    Expr* e = stores_[kCktExpr].Find(CktExpr::Hash(name), [&node, &name](Expr& n) {
        auto& c = static_cast<CktExpr&>(n);
        return c.circuitNode() == &node && c.name() == name;
    });
    return e != nullptr ? e->Duplicate() : new CktExpr(interp, node, name);
}

void ExprStore::ForgetCircuitNode(const CktNode& node) {
    ExprTypeStore& s = stores_[kCktExpr];
    for (int i = 0; i < s.count(); ++i) {
        auto* leaf = static_cast<CktExpr*>(s.at(i));
        if (leaf == nullptr || leaf->circuitNode() != &node) continue;
        // Without this, a later circuit node allocated at the same address under the same name
        // would match the dead leaf. The leaf keeps its slot.
        s.Unindex(*leaf);
        leaf->clear();
    }
}

Expr* ExprStore::SumMakeMatch(ExprList& terms) {
    terms.Simplify();
    if (terms.empty()) return ConstMakeMatch(0.0);
    // Only a '+' term can stand for the whole sum. A single '-' term still needs a sum node to
    // carry its sign.
    if (terms.count() == 1 && terms.tag(0) == '+') return terms.node(0)->Duplicate();
    size_t h = exprhash::Mix(kSumExpr, terms.HashAs(true));
    Expr* e = stores_[kSumExpr].Find(
        h, [&terms](Expr& n) { return static_cast<SumExpr&>(n).list() == terms; });
    return e != nullptr ? e->Duplicate() : new SumExpr(terms);
}

Expr* ExprStore::PrdMakeMatch(ExprList& factors) {
    factors.Simplify();
    // A single factor with another tag, such as a divisor, is not equal to the factor itself and
    // goes on to become a product node.
    if (factors.count() == 1 && factors.tag(0) == '*') return factors.node(0)->Duplicate();
    size_t h = exprhash::Mix(kPrdExpr, factors.HashAs(true));
    Expr* e = stores_[kPrdExpr].Find(
        h, [&factors](Expr& n) { return static_cast<PrdExpr&>(n).list() == factors; });
    return e != nullptr ? e->Duplicate() : new PrdExpr(factors);
}

Expr* ExprStore::ComMakeMatch(ExprList& args) {
    args.Simplify();
    // An argument list hashes and compares by position, whatever the
    // caller's list was flagged.
    ExprList key(args.count());
    // Tags are dropped by appending with 0, so lists differing only in tags give the same key. The
    // new node is built from this copy, while the caller's list has still been simplified in
    // place.
    for (int i = 0; i < args.count(); ++i) key.append(0, *args.node(i));
    key.SetUnordered(false);
    size_t h = exprhash::Mix(kComExpr, key.Hash());
    Expr* e = stores_[kComExpr].Find(h, [&key](Expr& n) { return static_cast<ComExpr&>(n).list() == key; });
    return e != nullptr ? e->Duplicate() : new ComExpr(key);
}

// Folding comes first, so sqrt of the constant 4 returns the constant 2 and no function node is
// looked up or made. The modifier is not part of the hash, so functions differing only in it share
// a bucket and are told apart by the predicate.
Expr* ExprStore::FuncMakeMatch(FnType fn, Expr& arg, ExprModifier modifier) {
    double v;
    if (IsConst(arg) && FoldFunction(fn, ValueOf(arg), v)) return ConstMakeMatch(v);
    Expr* e = stores_[kFuncExpr].Find(FuncExpr::HashOf(fn, arg), [&](Expr& n) {
        auto& f = static_cast<FuncExpr&>(n);
        return f.fn() == fn && f.modifier() == modifier && SameChild(f.arg(), &arg);
    });
    return e != nullptr ? e->Duplicate() : new FuncExpr(fn, arg, modifier);
}

Expr* ExprStore::PowMakeMatch(Expr& base, Expr& exponent) {
    // The order of the cases matters: 2^3 folds to 8 here, so the two tests below see only a
    // non-constant base. There x^1 is x itself, and x^0 is 1 without regard to x, in line with
    // std::pow, which gives 1 even for 0^0.
    if (IsConst(base) && IsConst(exponent)) return ConstMakeMatch(std::pow(ValueOf(base), ValueOf(exponent)));
    if (IsConst(exponent) && ValueOf(exponent) == 1.0) return base.Duplicate();
    if (IsConst(exponent) && ValueOf(exponent) == 0.0) return ConstMakeMatch(1.0);
    Expr* e = stores_[kPowExpr].Find(PowExpr::HashOf(base, exponent), [&](Expr& n) {
        auto& p = static_cast<PowExpr&>(n);
        return SameChild(p.base(), &base) && SameChild(p.exponent(), &exponent);
    });
    return e != nullptr ? e->Duplicate() : new PowExpr(base, exponent);
}

Expr* ExprStore::RelMakeMatch(Expr& left, int op, Expr& right) {
    if (IsConst(left) && IsConst(right)) {
        int r = values::Relation(static_cast<char>(op), ValueOf(left), ValueOf(right));
        // Zero and negative results both count as false, so a folded relation is exactly 1 or 0.
        return ConstMakeMatch(r > 0 ? 1.0 : 0.0);
    }
    Expr* e = stores_[kRelExpr].Find(RelExpr::HashOf(left, op, right), [&](Expr& n) {
        auto& r = static_cast<RelExpr&>(n);
        return r.op() == op && SameChild(r.left(), &left) && SameChild(r.right(), &right);
    });
    return e != nullptr ? e->Duplicate() : new RelExpr(left, op, right);
}

Expr* ExprStore::IFTEMakeMatch(Expr& condition, Expr& thenExpr, Expr& elseExpr) {
    // Any non-zero condition, such as -1 or 0.5, picks the then branch, and so does NaN, which
    // compares unequal to 0. The result is a new hold on that branch; the other one is left
    // untouched.
    if (IsConst(condition)) return (ValueOf(condition) != 0.0 ? thenExpr : elseExpr).Duplicate();
    Expr* e = stores_[kIFTExpr].Find(IFTExpr::HashOf(condition, thenExpr, elseExpr), [&](Expr& n) {
        auto& i = static_cast<IFTExpr&>(n);
        return SameChild(i.condition(), &condition) && SameChild(i.thenExpr(), &thenExpr) &&
               SameChild(i.elseExpr(), &elseExpr);
    });
    return e != nullptr ? e->Duplicate() : new IFTExpr(condition, thenExpr, elseExpr);
}

void ExprStore::Compact() {
    for (ExprTypeStore& s : stores_) s.Compact();
}

void ExprStore::Dump(int kind) {
    if (kind != -1) {
        // A kind outside the valid range prints nothing.
        if (kind >= 0 && kind < kExprTypeCount) stores_[kind].Dump();
        return;
    }
    for (int k = 0; k < kExprTypeCount; ++k) {
        out::Write("Type " + std::to_string(k) + "\n");
        stores_[k].Dump();
    }
}

void ExprStore::ClearCache() {
    for (ExprTypeStore& s : stores_) s.ClearCache();
}

int ExprStore::NewNodalPass() { return ++nodalPass_; }

int ExprStore::Debug(const std::string& label) {
    int problems = 0;
    for (int k = 0; k < kExprTypeCount; ++k) {
        // Sorting first removes the holes and makes duplicates print in expression order.
        stores_[k].Sort();
        problems += stores_[k].Debug(label, k);
    }
    if (problems == 0) out::Write("Clean at " + label + "\n");
    return problems;
}

// Null stands for every structure, so leaves made with a null structure cannot be retired on their
// own.
void ExprStore::ClearSolExpr() { ForgetStructure(nullptr); }

void ExprStore::ForgetStructure(const FieldServer* structure) {
    ExprTypeStore& s = stores_[kSolExpr];
    for (int i = 0; i < s.count(); ++i) {
        auto* leaf = static_cast<SolExpr*>(s.at(i));
        // Retired leaves stay in their slots until they are subtracted, so a later call meets them
        // again and must pass over them.
        if (leaf == nullptr || leaf->retired()) continue;
        if (structure != nullptr && leaf->structure() != structure) continue;
        s.Unindex(*leaf);
        leaf->Retire();
    }
}

// Counts nodes that hold a slot, including retired or cleared leaves that no lookup can find any
// more.
long ExprStore::LiveCount() const {
    long n = 0;
    for (const ExprTypeStore& s : stores_) n += s.live();
    return n;
}
