#include "math/EqnMap.h"

#include "math/Matrix.h"
#include "math/Vector.h"
#include "shell/Shell.h"

EqnMap::EqnMap() : rows_(kPositions), cols_(kPositions), offsets_(kPositions + 1, 0) {}

void EqnMap::Attach(Matrix* matrix, Vector* ssVector, Vector* tmVector) {
    matrix_ = matrix;
    ssVector_ = ssVector;
    tmVector_ = tmVector;
}

void EqnMap::SetSize(const std::vector<bool>& isVector, int n) {
    long total = 0;
    for (bool v : isVector) total += v ? static_cast<long>(n) * dimension_ : n;
    if (total > kPositions || static_cast<int>(isVector.size()) > kPositions)
        VESK_panic("an equation map holds at most 256 local positions");
    blockLength_ = n;
    solutions_ = static_cast<int>(isVector.size());
    offsets_[0] = 0;
    for (int i = 0; i < solutions_; ++i) offsets_[i + 1] = offsets_[i] + (isVector[i] ? n * dimension_ : n);
    total_ = offsets_[solutions_];
    for (int k = 0; k < total_; ++k) {
        rows_[k].Clear();
        cols_[k].Clear();
    }
}

void EqnMap::SumBlock(const Vector& values, int a, int b) { matrix_->AddElement(rows_[a], cols_[b], values); }

void EqnMap::SubtractBlock(const Vector& values, int a, int b) { matrix_->SubElement(rows_[a], cols_[b], values); }

void EqnMap::Rhs(int a, const Vector& values, double sign) {
    Vector& R = transient_ ? *tmVector_ : *ssVector_;
    const IntBlock& r = rows_[a];
    for (int k = 1; k <= r.count(); ++k)
        if (r[k] > 0) R[r[k] - 1] += sign * values[k - 1];
}

void EqnMap::Sumrhs(int a, const Vector& values) { Rhs(a, values, 1.0); }
void EqnMap::Subtractrhs(int a, const Vector& values) { Rhs(a, values, -1.0); }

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
