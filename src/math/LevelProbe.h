// Whether a loaded matrix leaves the level of a group of unknowns free: A
// times the group's level vector (the indicator of its unknowns, divided
// by the columns' scale factors of a scaled matrix) is zero up to rounding
// against the same rows acting on an unevenly weighted copy of it (weights
// 1 + 0.5 sin(1 + 7k) by unknown k), which a group's own terms do not map
// to zero. Keeps its work vectors and the weights between calls.
#ifndef TERVAN_MATH_LEVELPROBE_H
#define TERVAN_MATH_LEVELPROBE_H

#include <cstddef>
#include <vector>

class Matrix;

class LevelProbe {
public:
    // One verdict per group (unknowns 0-based, repeats allowed; an empty
    // group is never free). Groups that share no unknown are probed
    // together in one pass over a compressed-column matrix.
    std::vector<bool> Free(const Matrix& A, const std::vector<std::vector<long>>& groups);

private:
    // Probes the groups listed in `chosen`, whose unknowns are marked in
    // owner_ by their place in that list.
    void ProbeTogether(const Matrix& A, const std::vector<std::vector<long>>& groups, const std::vector<std::size_t>& chosen,
                       std::vector<bool>& free);
    // Probes one group with the matrix's own product.
    bool ProbeAlone(const Matrix& A, const std::vector<long>& group);
    bool Verdict(long n, const double* flat, const double* bent) const;

    std::vector<double> weights_;
    std::vector<int> owner_;
    std::vector<double> level_, uneven_, flat_, bent_;
};

#endif
