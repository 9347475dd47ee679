/*
 * Tests groups of unknowns by multiplying the matrix with two vectors per group, one level and one
 * unevenly weighted, and comparing the largest row of each result. Free sizes the work vectors,
 * then either gives each group to ProbeAlone or sorts the groups into batches without shared
 * unknowns for ProbeTogether; both end in Verdict. The weights and the owner marks must be filled
 * by Free before the probes run.
 */
#include "math/LevelProbe.h"

#include <algorithm>
#include <cmath>

#include "math/Matrix.h"
#include "math/Vector.h"

std::vector<bool> LevelProbe::Free(const Matrix& A, const std::vector<std::vector<long>>& groups) {
    std::vector<bool> free(groups.size(), false);
    const long n = A.size();
    if (n <= 0) return free;
    const size_t size = static_cast<size_t>(n);
    // A weight depends on k alone, so those kept from an earlier matrix stay right for a larger or
    // smaller one.
    for (size_t k = weights_.size(); k < size; ++k)
        weights_.push_back(1.0 + 0.5 * std::sin(1.0 + 7.0 * static_cast<double>(k)));
    level_.assign(size, 0.0);
    uneven_.assign(size, 0.0);
    if (A.Type() != 1) {
        // Another layout: its own product, group by group.
        for (size_t g = 0; g < groups.size(); ++g) free[g] = ProbeAlone(A, groups[g]);
        return free;
    }
    // A compressed-column matrix: the groups that share no unknown in one
    // pass; a product by columns adds each row's terms in the same order as
    // the matrix's own product, and the other groups' columns add nothing.
    std::vector<size_t> pending(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) pending[g] = g;
    while (!pending.empty()) {
        owner_.assign(size, -1);
        std::vector<size_t> chosen, later;
        for (size_t g : pending) {
            if (groups[g].empty()) continue;
            bool apart = true;
            // Tested before the group marks its own unknowns, so a repeat inside one group does
            // not hold it back. Groups {0,1}, {1,2}, {3}: the first and third go in this pass, the
            // second waits for the next.
            for (long k : groups[g]) apart = apart && owner_[static_cast<size_t>(k)] < 0;
            if (!apart) {
                later.push_back(g);
                continue;
            }
            for (long k : groups[g]) owner_[static_cast<size_t>(k)] = static_cast<int>(chosen.size());
            chosen.push_back(g);
        }
        ProbeTogether(A, groups, chosen, free);
        // The first non-empty pending group always finds owner_ unmarked and is chosen, so the
        // list shrinks and the loop ends.
        pending.swap(later);
    }
    return free;
}

void LevelProbe::ProbeTogether(const Matrix& A, const std::vector<std::vector<long>>& groups,
                               const std::vector<size_t>& chosen, std::vector<bool>& free) {
    if (chosen.empty()) return;
    const long n = A.size();
    const size_t size = static_cast<size_t>(n);
    for (size_t c = 0; c < chosen.size(); ++c)
        for (long k : groups[chosen[c]]) {
            // Assigned, not added, so a repeated unknown counts once.
            level_[static_cast<size_t>(k)] = 1.0 / A.colScaleAt(k);
            uneven_[static_cast<size_t>(k)] = level_[static_cast<size_t>(k)] * weights_[static_cast<size_t>(k)];
        }
    flat_.assign(size * chosen.size(), 0.0);
    bent_.assign(size * chosen.size(), 0.0);
    for (long p = A.FirstPosition(); p < A.EndPosition(); ++p) {
        const long col = A.colIndex(p) - 1;
        const int id = owner_[static_cast<size_t>(col)];
        if (id < 0) continue;
        // Each chosen group has its own block of n rows, and the matrix indices are 1-based: with
        // n = 5, place 2 and row 4 give 2 * 5 + 3 = 13.
        const size_t at = static_cast<size_t>(id) * size + static_cast<size_t>(A.rowIndex(p) - 1);
        flat_[at] += A.value(p) * level_[static_cast<size_t>(col)];
        bent_[at] += A.value(p) * uneven_[static_cast<size_t>(col)];
    }
    for (size_t c = 0; c < chosen.size(); ++c) {
        free[chosen[c]] = Verdict(n, flat_.data() + c * size, bent_.data() + c * size);
        for (long k : groups[chosen[c]]) level_[static_cast<size_t>(k)] = uneven_[static_cast<size_t>(k)] = 0.0;
    }
}

// Reads weights_ up to n, so it relies on Free having extended them.
bool LevelProbe::ProbeAlone(const Matrix& A, const std::vector<long>& group) {
    if (group.empty()) return false;
    const int n = static_cast<int>(A.size());
    VectorDynamic x(n), u(n), y(n), z(n);
    x = 0.0;
    u = 0.0;
    for (long k : group) x[static_cast<int>(k)] = 1.0 / A.colScaleAt(k);
    for (int k = 0; k < n; ++k) u[k] = x[k] * weights_[static_cast<size_t>(k)];
    y = 0.0;
    z = 0.0;
    A.Multiply(x, y);
    A.Multiply(u, z);
    return Verdict(n, y.data(), z.data());
}

bool LevelProbe::Verdict(long n, const double* flat, const double* bent) const {
    double top = 0.0, side = 0.0;
    for (long k = 0; k < n; ++k) {
        top = std::max(top, std::fabs(flat[k]));
        side = std::max(side, std::fabs(bent[k]));
    }
    // A row (2, -2) on unknowns 0 and 1 gives 0 flat and about 0.148 bent, so the group is free;
    // (2.001, -2) gives 0.001 flat and is not. The test side > 0 refuses a group whose columns are
    // all zero.
    return side > 0 && top <= 1e-9 * side;
}
