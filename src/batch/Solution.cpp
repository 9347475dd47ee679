/*
 * Keeps, for a structure and a solution variable, the node fields, equation numbers and bound
 * values that a solve works on. Storages live in a SolutionStore attached to the structure;
 * EnsureSolution finds one there or makes and appends it. The constructor runs DCInit for the
 * basic fields, and ACInit and TranInit add the real and imaginary or the transient ones. Storages
 * hold plain pointers to fields that may be deleted elsewhere: FieldGone then clears the pointer,
 * and the next DCInit restores a scalar variable's value, Old copy or numbers. Equation number 0
 * means no equation; any other number n stands for row |n| - 1.
 */
#include "batch/Solution.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "fields/Bound.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

std::function<void(FieldServer&)> solutionsDropped;
std::function<Solution*(FieldServer&, const SolutionID&)> makeCircuitSolution;

namespace {

const char* const kAxis[3] = {".x", ".y", ".z"};

// Counts the fields storages have taken (found or made), so that an index
// of them knows when it is out of date.
long fieldsTaken = 0;

template <class F>
void ForEachNode(FieldServer& f, F fn) {
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) fn(*n);
}

// The structure's owning list of storages, told of deleted fields.
class SolutionStore : public FieldServer::Attachment {
public:
    explicit SolutionStore(FieldServer& f) : structure_(f) {}
    ~SolutionStore() override {
        // The destructor body runs before the members go, so `list` and its storages still exist
        // during this call.
        if (solutionsDropped) solutionsDropped(structure_);
    }
    // Through an index from field to storages, so that deleting many
    // fields of a structure with many storages stays linear. The index is
    // built again once any storage has taken a field since it was built;
    // it may name storages that no longer hold a field (they ignore it).
    void FieldGone(const BaseData& d) override {
        // fieldsTaken counts over all structures, so a field taken in another one also forces a
        // rebuild here, which costs time but changes no result.
        if (indexedTaken_ != fieldsTaken || byField_.empty()) {
            byField_.clear();
            for (Solution* s : list)
                for (const BaseData* f : s->Fields()) byField_[f].push_back(s);
            indexedTaken_ = fieldsTaken;
        }
        auto it = byField_.find(&d);
        if (it == byField_.end()) return;
        for (Solution* s : it->second) s->FieldGone(d);
        byField_.erase(it);
    }
    SolutionList list{2};

    // The storage of the variable in `list`, or null. Storages are only
    // ever appended: the index takes the new tail on each look-up, and is
    // built again should the list have shrunk.
    Solution* Find(const SolutionID& s) {
        const int n = list.count();
        if (n < indexed_) {
            index_.clear();
            indexed_ = 0;
        }
        // The key is the address of the SolutionID, not its name, so look-ups must pass the same
        // object. emplace keeps the first storage if a variable was appended twice.
        for (; indexed_ < n; ++indexed_) index_.emplace(&list[indexed_]->variable(), list[indexed_]);
        auto it = index_.find(&s);
        return it != index_.end() ? it->second : nullptr;
    }

private:
    std::unordered_map<const BaseData*, std::vector<Solution*>> byField_;
    long indexedTaken_ = -1;
    std::unordered_map<const SolutionID*, Solution*> index_;
    int indexed_ = 0;
    FieldServer& structure_;
};

}  // namespace

Solution::Solution(FieldServer& structure, const SolutionID& variable, double initial)
    : structure_(&structure), variable_(&variable) {
    DCInit(structure, initial);
}

// Looks the field up by name first, so a storage shares a node field that is already there, values
// included; `initial` fills only a new field or one that had no nodes. `made` reports a new field
// alone, not one extended to nodes.
RealData* Solution::FindOrMake(FieldServer& f, const std::string& name, double initial, bool* made) {
    // Counted for a field merely found as well, because the caller is about to hold a new pointer
    // that the index in SolutionStore does not know.
    ++fieldsTaken;
    RealData* d = f.RealFindMatch(name);
    if (made != nullptr) *made = d == nullptr;
    if (d == nullptr) {
        d = new RealData(f, Element::kNode, name.c_str());
        *d = initial;
    } else if (!d->DefinedOn(Element::kNode)) {
        // A field of that name on other elements only: it takes nodes too,
        // so that the storage can read and write it there.
        d->AddElement(Element::kNode);
        for (Mesh* m : f.meshes())
            for (Node* n : m->Nodes()) (*d)[*n] = initial;
    }
    return d;
}

// Returns a node field of equation numbers with every entry 0, no equation; an earlier field is
// cleared and reused, so its pointer stays valid.
IntData* Solution::Numbers(FieldServer& f, IntData* reuse) {
    ++fieldsTaken;
    NumberingChanged();
    IntData* d = reuse != nullptr ? reuse : new IntData(f, Element::kNode, nullptr);
    d->SetStore(0);
    *d = 0L;
    return d;
}

void Solution::DCInit(FieldServer& f, double initial) {
    // A storage whose value is made runs it again only for a piece deleted
    // since (a refused set-up deletes the copies it made).
    const bool fresh = valueField == nullptr;
    if (!fresh && oldField != nullptr && eqnNumbers != nullptr) return;
    if (variable_->dim()) {
        DimensionInit(f, 0.0, f.dimension());
        return;
    }
    if (fresh) valueField = FindOrMake(f, variable_->name(), initial);
    if (fresh || oldField == nullptr) {
        bool made = false;
        oldField = FindOrMake(f, variable_->name() + "Old", 0.0, &made);
        // A new Old copy starts equal to the value, while one found under that name keeps its
        // contents.
        if (made) *oldField = *valueField;
    }
    eqnNumbers = Numbers(f, eqnNumbers);
}

void Solution::ACInit(FieldServer& f, double initial) {
    if (variable_->dim()) {
        DimensionInit(f, 0.0, f.dimension());
        if (componentRealFields[0] != nullptr) return;
        for (int c = 0; c < components; ++c) {
            // For a variable named Potential this gives PotentialReal.x, PotentialImag.x and so on
            // along the axes.
            componentRealFields[c] = FindOrMake(f, variable_->name() + "Real" + kAxis[c], initial);
            componentImagFields[c] = FindOrMake(f, variable_->name() + "Imag" + kAxis[c], initial);
            componentRealEqnNumbers[c] = Numbers(f, componentRealEqnNumbers[c]);
            componentImagEqnNumbers[c] = Numbers(f, componentImagEqnNumbers[c]);
        }
        return;
    }
    if (realField != nullptr) return;
    realField = FindOrMake(f, variable_->name() + "Real", initial);
    imagField = FindOrMake(f, variable_->name() + "Imag", initial);
    realEqnNumbers = Numbers(f, realEqnNumbers);
    imagEqnNumbers = Numbers(f, imagEqnNumbers);
}

void Solution::TranInit(FieldServer& f, double initial) {
    if (begField != nullptr) return;
    if (variable_->dim()) {
        DimensionInit(f, 0.0, f.dimension());
        return;
    }
    if (valueField == nullptr) valueField = FindOrMake(f, variable_->name(), initial);
    if (oldField == nullptr) oldField = FindOrMake(f, variable_->name() + "Old", initial);
    begField = FindOrMake(f, variable_->name() + "Beg", initial);
    // Overwrites Old and Beg even when they were found rather than made, so that all three copies
    // start the transient equal.
    Copy(kValue, kOld);
    Copy(kValue, kBeg);
    eqnNumbers = Numbers(f, eqnNumbers);
}

void Solution::DimensionInit(FieldServer& f, double initial, int count) {
    // The first component field marks the set-up as done. The count is held to 1..3, the number of
    // axis suffixes: a dimension of 0 gives just .x, 2 gives .x and .y.
    if (componentFields[0] != nullptr || !variable_->dim()) return;
    if (count < 1) count = 1;
    if (count > 3) count = 3;
    components = count;
    for (int c = 0; c < count; ++c) {
        componentFields[c] = FindOrMake(f, variable_->name() + kAxis[c], initial);
        componentEqnNumbers[c] = Numbers(f, componentEqnNumbers[c]);
    }
}

// Grows the kind's vector to the current bound count before handing it out, filling with 0.0; it
// never shrinks one, so entries beyond the count survive.
std::vector<double>& Solution::BoundValues(int kind) {
    std::vector<double>& v = boundValues_[kind];
    if (static_cast<int>(v.size()) < boundCount_) v.resize(static_cast<size_t>(boundCount_), 0.0);
    return v;
}

void Solution::Copy(int from, int to) {
    if (from == to) return;
    RealData* a = Field(from);
    RealData* b = Field(to);
    if (a != nullptr && b != nullptr) *b = *a;
    if (from >= 0 && from <= kComponent && to >= 0 && to <= kComponent) {
        // A copy, so that the source keeps its values; only the temporary is moved into the
        // target.
        std::vector<double> v = BoundValues(BoundValueKind(from));
        BoundValues(BoundValueKind(to)) = std::move(v);
    }
}

void Solution::Swap(int first, int second) {
    if (first == second) return;
    RealData* a = Field(first);
    RealData* b = Field(second);
    if (a != nullptr && b != nullptr) a->Swap(*b);
    if (first >= 0 && first <= kComponent && second >= 0 && second <= kComponent)
        BoundValues(BoundValueKind(first)).swap(BoundValues(BoundValueKind(second)));
}

void Solution::ZeroVector(FieldServer& f, SolverType type, Vector& v) {
    auto zero = [&](long number) {
        if (number == 0) return;
        // Number 5 and number -5 both mean row 4; the sign does not matter here, and a row past
        // the end of v is skipped.
        long row = std::labs(number) - 1;
        if (row < v.size()) v[static_cast<int>(row)] = 0.0;
    };
    // `onlyWhere` restricts the clearing to nodes with a number in a second field: the imaginary
    // row is cleared only where the real part has an equation. A null `onlyWhere` means no
    // restriction.
    auto zeroNodes = [&](IntData* d, IntData* onlyWhere) {
        if (d == nullptr) return;
        ForEachNode(f, [&](Node& n) {
            if (onlyWhere != nullptr && (*onlyWhere)[n] == 0) return;
            zero((*d)[n]);
        });
    };
    auto zeroBounds = [&](int kind) {
        for (int b = 0; b < boundCount_; ++b) zero(BoundEqn(kind, b));
    };
    if (variable_->dim() && type == kSolverAC) {
        for (int c = 0; c < 3; ++c) {
            zeroNodes(componentRealEqnNumbers[c], nullptr);
            zeroNodes(componentImagEqnNumbers[c], componentRealEqnNumbers[c]);
            zeroBounds(kBoundComponentReal + c);
            zeroBounds(kBoundComponentImag + c);
        }
        return;
    }
    if (variable_->dim()) {
        for (int c = 0; c < 3; ++c) {
            // An axis without a number field is passed over together with its bounds; after a
            // two-dimensional set-up that is the third.
            if (componentEqnNumbers[c] == nullptr) continue;
            zeroNodes(componentEqnNumbers[c], nullptr);
            zeroBounds(kBoundComponent + c);
        }
        return;
    }
    if (type == kSolverAC) {
        zeroNodes(realEqnNumbers, nullptr);
        zeroNodes(imagEqnNumbers, realEqnNumbers);
        zeroBounds(kBoundReal);
        zeroBounds(kBoundImag);
        return;
    }
    zeroNodes(eqnNumbers, nullptr);
    zeroBounds(kBoundDC);
}

// Returns the numbers of one solver type to 0 and leaves the fields of the other alone, so DC and
// AC numberings can exist side by side.
void Solution::ClearEqnNum(SolverType type) {
    NumberingChanged();
    auto clearBounds = [&](int kind) {
        std::vector<int>& e = boundEqns_[kind];
        std::fill(e.begin(), e.end(), 0);
    };
    auto clearValues = [&](int kind) {
        std::vector<double>& v = boundValues_[kind];
        std::fill(v.begin(), v.end(), 0.0);
    };
    if (variable_->dim() && type == kSolverAC) {
        for (int c = 0; c < 3; ++c) {
            if (componentRealEqnNumbers[c] != nullptr) *componentRealEqnNumbers[c] = 0L;
            if (componentImagEqnNumbers[c] != nullptr) *componentImagEqnNumbers[c] = 0L;
            clearBounds(kBoundComponentReal + c);
            clearBounds(kBoundComponentImag + c);
            clearValues(kBoundValueComponentReal + c);
            clearValues(kBoundValueComponentImag + c);
        }
        return;
    }
    if (variable_->dim()) {
        for (int c = 0; c < 3; ++c) {
            if (componentEqnNumbers[c] != nullptr) *componentEqnNumbers[c] = 0L;
            clearBounds(kBoundComponent + c);
        }
        return;
    }
    if (type == kSolverAC) {
        if (realEqnNumbers != nullptr) *realEqnNumbers = 0L;
        if (imagEqnNumbers != nullptr) *imagEqnNumbers = 0L;
        clearBounds(kBoundReal);
        clearBounds(kBoundImag);
        clearValues(kReal);
        clearValues(kImag);
        return;
    }
    if (eqnNumbers != nullptr) *eqnNumbers = 0L;
    clearBounds(kBoundDC);
    clearValues(kValue);
}

// Returns a reference to the member gathered_, which the next Gather on this storage overwrites:
// copy it when two are needed at once. A missing field or a null node, as at one side of an
// interface, reads as 0.0.
const Vector& Solution::Gather(const NodeBlock& block, int type, int component) {
    const RealData* f = Field(type, component);
    gathered_.ReSize(block.length);
    for (int i = 0; i < block.length; ++i) {
        const Node* n = block.node[i];
        gathered_[i] = (f != nullptr && n != nullptr) ? (*f)[*n] : 0.0;
    }
    return gathered_;
}

// Stores a bound's value under its kind. Component types add the axis to the first kind of their
// group, so axis 2 of kComponentReal lands in kBoundValueComponentReal + 2; other types are their
// own kind. A type or axis out of range stores nothing, and `value` comes back either way.
double Solution::SetFlux(double value, const Bound& b, int type, int component) {
    if (type < 0 || type > kComponentImag) return value;
    if (type >= kComponent && (component < 0 || component > 2)) return value;
    int kind = type == kComponent       ? kComponent + component
               : type == kComponentReal ? kBoundValueComponentReal + component
               : type == kComponentImag ? kBoundValueComponentImag + component
                                        : type;
    if (kind >= kBoundValueKinds) return value;
    BoundValue(kind, b.number()) = value;
    return value;
}

// Joins the component fields into one vector per node, with 0.0 for missing axes. Returns 0 and
// leaves `target` untouched for a variable without components, 1 otherwise.
int Solution::VecCur(FieldServer& f, LocationData& target) const {
    if (!variable_->dim()) return 0;
    ForEachNode(f, [&](Node& n) {
        double c[3] = {0.0, 0.0, 0.0};
        for (int a = 0; a < components && a < 3; ++a)
            if (componentFields[a] != nullptr) c[a] = (*componentFields[a])[n];
        target[n] = Location(c[0], c[1], c[2]);
    });
    return 1;
}

// A negative count becomes 0. Lowering the count shortens no vector, it only limits the loops over
// bounds, so stored entries reappear when the count rises again.
void Solution::SetBoundCount(int n) {
    boundCount_ = n < 0 ? 0 : n;
    for (std::vector<int>& e : boundEqns_)
        if (static_cast<int>(e.size()) < boundCount_) e.resize(static_cast<size_t>(boundCount_), 0);
    for (std::vector<double>& v : boundValues_)
        if (static_cast<int>(v.size()) < boundCount_) v.resize(static_cast<size_t>(boundCount_), 0.0);
}

// Grows the vector for a bound past its end, which may move it: a reference from an earlier call
// for the same kind is then invalid.
int& Solution::BoundEqn(int kind, int bound) {
    std::vector<int>& e = boundEqns_[kind];
    if (bound >= static_cast<int>(e.size())) e.resize(static_cast<size_t>(bound) + 1, 0);
    return e[static_cast<size_t>(bound)];
}

// Reads without growing: a bound past the end has number 0, thus no equation.
int Solution::BoundEqn(int kind, int bound) const {
    const std::vector<int>& e = boundEqns_[kind];
    return bound < static_cast<int>(e.size()) ? e[static_cast<size_t>(bound)] : 0;
}

double& Solution::BoundValue(int kind, int bound) {
    std::vector<double>& v = boundValues_[kind];
    if (bound >= static_cast<int>(v.size())) v.resize(static_cast<size_t>(bound) + 1, 0.0);
    return v[static_cast<size_t>(bound)];
}

double Solution::BoundValue(int kind, int bound) const {
    const std::vector<double>& v = boundValues_[kind];
    return bound < static_cast<int>(v.size()) ? v[static_cast<size_t>(bound)] : 0.0;
}

// Has to name the same members as FieldGone: SolutionStore builds its index from this list, so a
// pointer left out here might not be cleared when its field is deleted.
std::vector<const BaseData*> Solution::Fields() const {
    std::vector<const BaseData*> out;
    for (const RealData* r : {valueField, oldField, begField, realField, imagField})
        if (r != nullptr) out.push_back(r);
    for (int c = 0; c < 3; ++c)
        for (const RealData* r : {componentFields[c], componentRealFields[c], componentImagFields[c]})
            if (r != nullptr) out.push_back(r);
    for (const IntData* i : {eqnNumbers, realEqnNumbers, imagEqnNumbers})
        if (i != nullptr) out.push_back(i);
    for (int c = 0; c < 3; ++c)
        for (const IntData* i : {componentEqnNumbers[c], componentRealEqnNumbers[c], componentImagEqnNumbers[c]})
            if (i != nullptr) out.push_back(i);
    return out;
}

void Solution::FieldGone(const BaseData& d) {
    // Clears pointers and deletes nothing. A null valueField makes the next DCInit treat the
    // storage as fresh and take its fields again.
    RealData** reals[] = {&valueField,           &oldField,
                          &begField,             &realField,
                          &imagField,            &componentFields[0],
                          &componentFields[1],   &componentFields[2],
                          &componentRealFields[0], &componentRealFields[1],
                          &componentRealFields[2], &componentImagFields[0],
                          &componentImagFields[1], &componentImagFields[2]};
    for (RealData** r : reals)
        if (*r != nullptr && static_cast<const BaseData*>(*r) == &d) *r = nullptr;
    IntData** ints[] = {&eqnNumbers,
                        &realEqnNumbers,
                        &imagEqnNumbers,
                        &componentEqnNumbers[0],
                        &componentEqnNumbers[1],
                        &componentEqnNumbers[2],
                        &componentRealEqnNumbers[0],
                        &componentRealEqnNumbers[1],
                        &componentRealEqnNumbers[2],
                        &componentImagEqnNumbers[0],
                        &componentImagEqnNumbers[1],
                        &componentImagEqnNumbers[2]};
    for (IntData** i : ints)
        if (*i != nullptr && static_cast<const BaseData*>(*i) == &d) *i = nullptr;
}

SolutionList& Solutions(FieldServer& f) {
    // The cast relies on this slot holding nothing but a SolutionStore.
    auto* store = static_cast<SolutionStore*>(f.solutionStore());
    if (store == nullptr) {
        store = new SolutionStore(f);
        f.SetSolutionStore(std::unique_ptr<FieldServer::Attachment>(store));
    }
    return store->list;
}

Solution* FindSolution(FieldServer& f, const SolutionID& s) {
    auto* store = static_cast<SolutionStore*>(f.solutionStore());
    return store != nullptr ? store->Find(s) : nullptr;
}

Solution& EnsureSolution(FieldServer& f, const SolutionID& s) {
    if (Solution* x = FindSolution(f, s)) {
        // Restores pieces deleted since the storage was made; when all are in place a scalar
        // variable returns at once.
        x->DCInit(f, s.negative() ? 0.0 : 1.0);
        return *x;
    }
    Solution* x = nullptr;
    if (s.circuit() && makeCircuitSolution) x = makeCircuitSolution(f, s);
    if (x == nullptr) x = new Solution(f, s, s.negative() ? 0.0 : 1.0);
    Solutions(f).append(x);
    return *x;
}
