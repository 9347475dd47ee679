// The storage of one solution variable on one structure: the real node
// fields that hold its stored copies (the value, "Old", "Beg", "Real",
// "Imag", and the components of a vector variable), and the gather of one
// copy at the nodes of a batch position.
//
// This is the side that expression evaluation reads; it lies below the
// expression library. Making the fields (the initialisations for the
// analyses), the equation numbers and the per-bound unknowns come with the
// solver (src/pde).
#ifndef TERVAN_BATCH_SOLUTION_H
#define TERVAN_BATCH_SOLUTION_H

#include "batch/ElementInfo.h"
#include "batch/SolutionID.h"
#include "fields/DataFields.h"
#include "math/Vector.h"

class FieldServer;

class Solution {
public:
    // The stored copies.
    enum SolType { kValue = 0, kOld = 1, kBeg = 2, kReal = 3, kImag = 4, kComponent = 5 };

    // The storage of `variable` (not owned) on `structure` (not owned), with
    // no fields yet.
    Solution(FieldServer& structure, const SolutionID& variable)
        : structure_(&structure), variable_(&variable) {}
    virtual ~Solution() = default;
    Solution(const Solution&) = delete;
    Solution& operator=(const Solution&) = delete;

    FieldServer* structure() const { return structure_; }
    const SolutionID& variable() const { return *variable_; }
    // Same variable.
    bool operator==(const Solution& o) const { return variable_ == o.variable_; }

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
            default: return nullptr;
        }
    }

    // The selected copy at the nodes of a batch position, in block order, in
    // one vector that every call overwrites (use it before gathering
    // again). A missing node (a side of an interface without a node at the
    // point) or a missing field reads 0.
    virtual const Vector& Gather(const NodeBlock& block, int type, int component);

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

private:
    FieldServer* structure_;
    const SolutionID* variable_;
    VectorStatic gathered_{VectorStatic::kCapacity};
};

#endif
