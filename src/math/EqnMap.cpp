/*
 * Turns local positions of an element matrix into global equation numbers and adds element
 * contributions to a matrix and right-hand sides owned elsewhere. SetDimension has to precede
 * SetSize, which lays out the positions; the caller then fills the row and column blocks, and
 * Attach must have supplied the targets before anything is summed. Equation numbers count from 1,
 * the vectors from 0.
 */
#include "math/EqnMap.h"

#include <climits>
#include <string>

#include "math/Matrix.h"
#include "math/Vector.h"
#include "shell/Error.h"

EqnMap::EqnMap() : rows_(kPositions), cols_(kPositions), offsets_(kPositions + 1, 0) {}

void EqnMap::Attach(Matrix* matrix, Vector* ssVector, Vector* tmVector) {
    matrix_ = matrix;
    ssVector_ = ssVector;
    tmVector_ = tmVector;
}

void EqnMap::SetSize(const std::vector<bool>& isVector, int n) {
    if (n < 0 || dimension_ < 0)
        throw TervanError("an equation map takes no negative block length or dimension (asked for " +
                              std::to_string(n) + " positions of dimension " + std::to_string(dimension_) + ")",
                          {"TERVAN", "SIZE"});
    // Counted in long long so that the range check sees the true total; both checks throw before
    // any table or count has changed.
    long long total = 0;
    for (bool v : isVector) total += v ? static_cast<long long>(n) * dimension_ : n;
    if (total > INT_MAX || isVector.size() > static_cast<size_t>(INT_MAX))
        throw TervanError("an equation map holds at most " + std::to_string(INT_MAX) + " local positions, asked for " +
                              std::to_string(total),
                          {"TERVAN", "SIZE"});
    // Positions past the tables' size grow them; the offsets table has one
    // entry per solution plus one.
    if (total > static_cast<long long>(rows_.size())) {
        rows_.resize(static_cast<size_t>(total));
        cols_.resize(static_cast<size_t>(total));
    }
    if (isVector.size() + 1 > offsets_.size()) offsets_.resize(isVector.size() + 1, 0);
    blockLength_ = n;
    solutions_ = static_cast<int>(isVector.size());
    offsets_[0] = 0;
    // With n = 8, dimension 3 and a scalar followed by a vector solution, the offsets are 0, 8 and
    // 32, the last being the total.
    for (int i = 0; i < solutions_; ++i) offsets_[i + 1] = offsets_[i] + (isVector[i] ? n * dimension_ : n);
    total_ = offsets_[solutions_];
    for (int k = 0; k < total_; ++k) {
        rows_[k].Clear();
        cols_[k].Clear();
    }
}

void EqnMap::SumBlock(const Vector& values, int a, int b) { matrix_->AddElement(rows_[a], cols_[b], values); }

void EqnMap::SubtractBlock(const Vector& values, int a, int b) { matrix_->SubElement(rows_[a], cols_[b], values); }

// If entry 2 of the block is equation 5, values[1] goes to R[4]. Entries of zero or below are
// skipped, and an equation that occurs twice receives both values.
void EqnMap::Rhs(int a, const Vector& values, double sign) {
    Vector& R = transient_ ? *tmVector_ : *ssVector_;
    const IntBlock& r = rows_[a];
    for (int k = 1; k <= r.count(); ++k)
        if (r[k] > 0) R[r[k] - 1] += sign * values[k - 1];
}

void EqnMap::Sumrhs(int a, const Vector& values) { Rhs(a, values, 1.0); }
void EqnMap::Subtractrhs(int a, const Vector& values) { Rhs(a, values, -1.0); }

// The map is indexed by the equation number itself, so it needs an element for the largest number
// in the block, and map[0] is not read. A row mapped to zero drops out of later right-hand-side
// sums.
void EqnMap::ChangeRow(int a, const int* map) {
    IntBlock& r = rows_[a];
    for (int k = 1; k <= r.count(); ++k)
        if (r[k] > 0) r[k] = map[r[k]];
}

void EqnMap::ChangeCol(int a, const int* map) {
    IntBlock& c = cols_[a];
    for (int k = 1; k <= c.count(); ++k)
        if (c[k] > 0) c[k] = map[c[k]];
}

void EqnMap::ScatterSum(const Vector& values, const IntBlock& block, Vector& target) {
    for (int k = 1; k <= block.count(); ++k)
        if (block[k] > 0) target[block[k] - 1] += values[k - 1];
}

void EqnMap::ScatterSub(const Vector& values, const IntBlock& block, Vector& target) {
    for (int k = 1; k <= block.count(); ++k)
        if (block[k] > 0) target[block[k] - 1] -= values[k - 1];
}
