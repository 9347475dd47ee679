// The storage of one solution variable on one structure. Its values live
// in named real node fields of the structure (the variable's name, and the
// name followed by "Old", "Beg", "Real", "Imag", or ".x", ".y", ".z" for
// the components of a vector variable), so that they outlive the solver,
// are written to structure files, follow the mesh through edits and can be
// read by expressions under the variable's name. A new storage adopts the
// fields of those names that the structure already holds, with their
// values. Besides the fields it holds its node equation numbers (unnamed,
// never-stored integer fields) for the solver that uses it, and the values
// and equation numbers of the unknowns the variable has on the structure's
// bounds, indexed by bound number.
//
// Conventions: bound numbers count from 0 (a bound's position in its
// structure's list); every equation number, at a node or of a bound, is
// the 1-based number of the solver's numbering (0 or less: no equation; the
// magnitude less one is the matrix row). Per-bound storage grows with the
// bound count, so any number of bounds has storage.
//
// Ownership: a structure owns the storages made on it (Solutions()), deletes
// them when it is cleared or deleted, and tells them of every field it
// deletes, so a storage never points at a deleted field. The fields belong
// to the structure and stay when a storage goes.
#ifndef TERVAN_BATCH_SOLUTION_H
#define TERVAN_BATCH_SOLUTION_H

#include <functional>
#include <vector>

#include "batch/ElementInfo.h"
#include "batch/SolutionID.h"
#include "batch/SolverTypes.h"
#include "fields/DataFields.h"
#include "math/Vector.h"

class Bound;
class FieldServer;

class Solution {
public:
    // The stored copies.
    // kComponentReal and kComponentImag: the small-signal parts of a
    // vector variable's components.
    enum SolType { kValue = 0, kOld = 1, kBeg = 2, kReal = 3, kImag = 4, kComponent = 5, kComponentReal = 6,
                   kComponentImag = 7 };
    // The kinds of per-bound equation numbers (kBoundComponent + c for the
    // component c of a vector variable, kBoundComponentReal + c and
    // kBoundComponentImag + c for its small-signal parts) and values (a
    // SolType, or kComponent + c; the small-signal parts of component c
    // at kBoundValueComponentReal + c and kBoundValueComponentImag + c).
    enum BoundEqnKind { kBoundDC = 0, kBoundReal = 1, kBoundImag = 2, kBoundComponent = 3, kBoundComponentReal = 6,
                        kBoundComponentImag = 9 };
    static constexpr int kBoundEqnKinds = 12;
    static constexpr int kBoundValueComponentReal = 8;
    static constexpr int kBoundValueComponentImag = 11;
    static constexpr int kBoundValueKinds = 14;

    // The storage of `variable` (not owned) on `structure` (not owned), with
    // no fields yet.
    Solution(FieldServer& structure, const SolutionID& variable)
        : structure_(&structure), variable_(&variable) {}
    // The same, then DCInit with the initial value.
    Solution(FieldServer& structure, const SolutionID& variable, double initial);
    virtual ~Solution() = default;
    Solution(const Solution&) = delete;
    Solution& operator=(const Solution&) = delete;

    FieldServer* structure() const { return structure_; }
    const SolutionID& variable() const { return *variable_; }
    // Same variable.
    bool operator==(const Solution& o) const { return variable_ == o.variable_; }
    bool operator!=(const Solution& o) const { return variable_ != o.variable_; }

    // The field of a stored copy (`component` 0 to 2 with kComponent); null
    // when the storage has none.
    RealData* Field(int type, int component = 0) const {
        switch (type) {
            case kValue: return valueField;
            case kOld: return oldField;
            case kBeg: return begField;
            case kReal: return realField;
            case kImag: return imagField;
            case kComponent: return component >= 0 && component < 3 ? componentFields[component] : nullptr;
            case kComponentReal: return component >= 0 && component < 3 ? componentRealFields[component] : nullptr;
            case kComponentImag: return component >= 0 && component < 3 ? componentImagFields[component] : nullptr;
            default: return nullptr;
        }
    }

    // Initialisations for the analyses; each runs once per storage, keyed on
    // the first field it makes. Fields are found by name or made on the
    // nodes of every mesh. A vector variable runs DimensionInit (initial
    // value 0, the structure's dimension) instead.
    // Steady: the value (made with `initial`), "Old" (made as a copy of the
    // value) and the equation numbers; run again, it makes only an "Old"
    // or numbers deleted since.
    void DCInit(FieldServer& f, double initial);
    // Small-signal: "Real" and "Imag" (made with `initial`) and their
    // equation numbers; for a vector variable its components (as
    // DimensionInit) and their parts "Real.x", "Imag.x", ... after the
    // name.
    void ACInit(FieldServer& f, double initial);
    // Transient: the value, then "Old" and "Beg" set to it (found fields
    // too) and the equation numbers.
    void TranInit(FieldServer& f, double initial);
    // A vector variable's `count` component fields (made with `initial`)
    // and their equation numbers; nothing for a scalar variable.
    void DimensionInit(FieldServer& f, double initial, int count);

    // The copy `to` (field and bound values) becomes the copy `from`; the
    // component kind means the first component.
    virtual void Copy(int from, int to);
    // Exchanges two copies (field and bound values).
    virtual void Swap(int first, int second);
    // Sets to 0 every entry of v that is an equation of this variable under
    // that solver: at the nodes of every mesh and of the bounds below
    // boundCount.
    virtual void ZeroVector(FieldServer& f, SolverType type, Vector& v);
    // Forgets the equation numbers the solver type uses (node and bound)
    // and zeroes the bound values of its copies.
    virtual void ClearEqnNum(SolverType type);
    // A number new on every change of equation numbers in the process (a
    // number field made or cleared, nodes numbered, a solver's equation map
    // made): what keeps numbers read from those fields compares it.
    static unsigned long NumberingStamp() { return numberingStamp_; }
    static void NumberingChanged() { ++numberingStamp_; }
    // The selected copy at the nodes of a batch position, in block order, in
    // one vector that every call overwrites (use it before gathering
    // again). A missing node (a side of an interface without a node at the
    // point) or a missing field reads 0.
    virtual const Vector& Gather(const NodeBlock& block, int type, int component);

    // Stores the value as the bound's unknown of that copy (kComponent,
    // kComponentReal or kComponentImag with the component for a vector
    // variable) and returns it; a type above kComponentImag stores
    // nothing.
    double SetFlux(double value, const Bound& b, int type, int component);
    // A vector variable writes its components at every node of every mesh
    // into target as one location ((x, 0, 0), (x, y, 0), (x, y, z) by
    // dimension) and returns 1; a scalar variable writes nothing, returns 0.
    int VecCur(FieldServer& f, LocationData& target) const;

    // Per-bound storage, by bound number (from 0); grows as needed.
    int boundCount() const { return boundCount_; }
    void SetBoundCount(int n);
    int& BoundEqn(int kind, int bound);
    int BoundEqn(int kind, int bound) const;
    double& BoundValue(int kind, int bound);
    double BoundValue(int kind, int bound) const;

    // The structure deletes the field: forget every pointer to it.
    void FieldGone(const BaseData& d);
    // Every field the storage holds (stored copies and equation numbers).
    std::vector<const BaseData*> Fields() const;

    // Number of components of a vector variable (the structure's
    // dimension once set).
    int components = 0;
    // The stored copies (fields of the structure, not owned).
    RealData* valueField = nullptr;
    RealData* oldField = nullptr;
    RealData* begField = nullptr;
    RealData* realField = nullptr;
    RealData* imagField = nullptr;
    RealData* componentFields[3] = {nullptr, nullptr, nullptr};
    RealData* componentRealFields[3] = {nullptr, nullptr, nullptr};
    RealData* componentImagFields[3] = {nullptr, nullptr, nullptr};
    // Node equation numbers (fields of the structure, not owned).
    IntData* eqnNumbers = nullptr;
    IntData* realEqnNumbers = nullptr;
    IntData* imagEqnNumbers = nullptr;
    IntData* componentEqnNumbers[3] = {nullptr, nullptr, nullptr};
    IntData* componentRealEqnNumbers[3] = {nullptr, nullptr, nullptr};
    IntData* componentImagEqnNumbers[3] = {nullptr, nullptr, nullptr};

private:
    RealData* FindOrMake(FieldServer& f, const std::string& name, double initial, bool* made = nullptr);
    IntData* Numbers(FieldServer& f, IntData* reuse);
    std::vector<double>& BoundValues(int kind);
    int BoundValueKind(int type) const { return type == kComponent ? kComponent : type; }

    FieldServer* structure_;
    const SolutionID* variable_;
    VectorStatic gathered_{VectorStatic::kCapacity};
    int boundCount_ = 0;
    std::vector<int> boundEqns_[kBoundEqnKinds];
    std::vector<double> boundValues_[kBoundValueKinds];
    static inline unsigned long numberingStamp_ = 0;
};

template <>
struct ContainerTraits<Solution> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "Solution"; }
};
TERVAN_CONTAINERS(Solution);

// The storages made on a structure, in the order they were made (owning;
// made empty on first use).
SolutionList& Solutions(FieldServer& f);
// The structure's storage of the variable; null when there is none.
Solution* FindSolution(FieldServer& f, const SolutionID& s);
// The structure's storage of the variable, made when missing (DCInit with 0
// for a variable with `negative`, else 1) and appended to its list.
Solution& EnsureSolution(FieldServer& f, const SolutionID& s);
// Makes the storage of a variable with the `circuit` flag (the circuit
// solution of the device layer, installed at start-up); without it such a
// variable gets a plain storage.
extern std::function<Solution*(FieldServer&, const SolutionID&)> makeCircuitSolution;
// Called with the structure whenever its storages are deleted (it is
// cleared or deleted), so that the layers above drop what refers to them.
extern std::function<void(FieldServer&)> solutionsDropped;

#endif
