/*
 * Turns loaded triplets into compressed storage and offers products, dumps and zero-based copies
 * of the result. Lines are columns in CompColMatrix and rows in CompRowMatrix, with byColumn_
 * choosing between them in the shared code. Triplets fill slots from 0, while compressed entries,
 * lines and indices count from 1. FinishLoad runs Compress when the symbolic step is still due;
 * later loads keep that layout, and lookups and products rely on its order.
 */
#include "math/CompressedMatrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "math/DirectSolver.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// Growing wipes the old contents and a large enough vector keeps them, so callers must not expect
// either zeros or earlier data.
template <class T>
void GrowScratch(std::vector<T>& v, long n) {
    if (static_cast<long>(v.size()) < n) v.assign(static_cast<size_t>(n), T());
}

}  // namespace

// Gives pointers into the matrix's own arrays, not a copy, so the result must not outlive a change
// of storage. The indices it exposes still count from 1.
SparseLine CompressedMatrix::Line(long k) {
    SparseLine line;
    long p = pointer_[k];
    line.count = pointer_[k + 1] - p;
    line.values = values_.data() + p;
    line.index = byColumn_ ? rowIndex_.data() + p : colIndex_.data() + p;
    return line;
}

// The binary search relies on the ascending, duplicate-free indices that Compress leaves within a
// line. Since stored positions start at 1, 0 can mean that the entry is absent.
long CompressedMatrix::Find(long row, long col) const {
    long line = byColumn_ ? col : row;
    long key = byColumn_ ? row : col;
    const std::vector<int64_t>& index = byColumn_ ? rowIndex_ : colIndex_;
    auto first = index.begin() + pointer_[line], last = index.begin() + pointer_[line + 1];
    auto it = std::lower_bound(first, last, key);
    return it != last && *it == key ? static_cast<long>(it - index.begin()) : 0;
}

void CompressedMatrix::Compress() {
    const long n = size_;
    const long count = entryCount_;
    const std::vector<int64_t>& inner = byColumn_ ? rowIndex_ : colIndex_;
    const std::vector<int64_t>& outer = byColumn_ ? colIndex_ : rowIndex_;
    GrowScratch(count_, n + 2);
    GrowScratch(order_, count);
    GrowScratch(sorted_, count);
    GrowScratch(tempRow_, count + 1);
    GrowScratch(tempCol_, count + 1);
    GrowScratch(tempValue_, count + 1);

    // Two stable counting sorts (inner index, then line) order the triplets
    // by line and, within a line, by the other index.
    auto countingSort = [&](const std::vector<int64_t>& key, const int64_t* from, int64_t* to) {
        std::fill(count_.begin(), count_.begin() + n + 2, 0);
        for (long i = 0; i < count; ++i) ++count_[key[from ? from[i] : i]];
        long start = 0;
        // Turns counts into first positions: counts 2, 0, 1 become 0, 2, 2. The placing loop then
        // advances these, which keeps equal keys in their incoming order.
        for (long k = 0; k <= n; ++k) {
            long c = count_[k];
            count_[k] = start;
            start += c;
        }
        for (long i = 0; i < count; ++i) {
            long s = from ? from[i] : i;
            to[count_[key[s]]++] = s;
        }
    };
    // By column, slots (2,1), (1,2), (1,1) sort by row to 1, 2, 0 and then by column to 2, 0, 1.
    // The order of the two calls matters: reversed, the entries would be grouped by the inner
    // index.
    countingSort(inner, nullptr, order_.data());
    countingSort(outer, order_.data(), sorted_.data());

    // Merge repeated positions into the first; order_ now maps each
    // triplet slot to its compressed position.
    long p = 0;
    // No index is -1, so the first triplet always opens a new entry.
    int64_t prevRow = -1, prevCol = -1;
    for (long i = 0; i < count; ++i) {
        long s = sorted_[i];
        if (rowIndex_[s] != prevRow || colIndex_[s] != prevCol) {
            ++p;
            prevRow = tempRow_[p] = rowIndex_[s];
            prevCol = tempCol_[p] = colIndex_[s];
            tempValue_[p] = values_[s];
        } else {
            // Because the sorts are stable, repeats are added in the order they were loaded.
            // Values 1.5 and 0.5 at one position leave a single 2.0, and both slots map to it.
            tempValue_[p] += values_[s];
        }
        order_[s] = p;
    }
    long stored = p;
    // Below the KLU limit the transposes gain nothing: KLU orders the
    // pattern of A + transpose(A) anyway, and explicit zeros would only
    // change its block triangular form and with it the rounding of
    // ill-conditioned small-signal solves.
    if (symmetricPattern_ && n >= DirectSolver::kKluLimit) {
        stored = SymmetricUnion(stored);
    } else {
        // The merge could not write here directly, since it was still reading these arrays in
        // sorted order.
        for (long q = 1; q <= stored; ++q) {
            rowIndex_[q] = tempRow_[q];
            colIndex_[q] = tempCol_[q];
            values_[q] = tempValue_[q];
        }
    }

    if (static_cast<long>(pointer_.size()) < n + 2) pointer_.assign(static_cast<size_t>(n + 2), 0);
    std::fill(pointer_.begin(), pointer_.begin() + n + 2, 0);
    const std::vector<int64_t>& line = byColumn_ ? colIndex_ : rowIndex_;
    // Counting one place further on lets the running sum yield starts. Lines with 2, 0 and 1
    // entries give 1, 3, 3, 4, so an empty line has equal start and end, and the last value is one
    // past the final entry.
    for (long q = 1; q <= stored; ++q) ++pointer_[line[q] + 1];
    pointer_[1] = 1;
    for (long k = 1; k <= n; ++k) pointer_[k + 1] += pointer_[k];

    // Plan entries change here from triplet slots to compressed positions. This must happen once
    // per compression, while order_ still describes these triplets.
    for (long j = 0; j < planLength_; ++j)
        if (plan_[j] != noSlot) plan_[j] = order_[plan_[j]];
    entryCount_ = stored;
    layoutBase_ = 1;
    // One counter serves all matrices and is atomic, so no two compressions share a stamp, even
    // across threads, and 0 is never given out.
    static std::atomic<long> lastStamp{0};
    layoutStamp_ = ++lastStamp;
}

// Adds an explicit zero wherever an entry's transpose is absent and returns the new entry count. A
// matrix with (2,1) but not (1,2) gains a zero at (1,2).
long CompressedMatrix::SymmetricUnion(long stored) {
    const long n = size_;
    // Entries q = 1..stored are ordered by line and then by the other
    // index. Their transposes, line by line: entry q (line a, index b)
    // becomes index a in line b, and scanning q in order lists every line's
    // new indices ascending.
    const std::vector<int64_t>& lineOf = byColumn_ ? tempCol_ : tempRow_;
    const std::vector<int64_t>& indexOf = byColumn_ ? tempRow_ : tempCol_;
    std::vector<int64_t>& tStart = count_;  // free after the sorts
    std::vector<int64_t>& tIndex = sorted_;
    std::fill(tStart.begin(), tStart.begin() + n + 2, 0);
    for (long q = 1; q <= stored; ++q) ++tStart[indexOf[q] + 1];
    tStart[1] = 0;
    for (long k = 1; k <= n; ++k) tStart[k + 1] += tStart[k];
    for (long q = 1; q <= stored; ++q) tIndex[tStart[indexOf[q]]++] = lineOf[q];
    // tStart[k] now ends line k; line k starts at tStart[k - 1] (0 for k = 1).
    long extra = 0;
    {
        // A dry run of the merge that just counts the additions, so the arrays can be grown before
        // anything is written to them.
        long q = 1;
        for (long k = 1; k <= n; ++k) {
            long t = k == 1 ? 0 : tStart[k - 1], tEnd = tStart[k];
            while (q <= stored && lineOf[q] == k) {
                while (t < tEnd && tIndex[t] < indexOf[q]) ++extra, ++t;
                if (t < tEnd && tIndex[t] == indexOf[q]) ++t;
                ++q;
            }
            extra += tEnd - t;
        }
    }
    while (stored + extra + 1 >= capacity_) GrowEntries();
    GrowScratch(remap_, stored + 1);
    // Writing over the entry arrays is possible because the merged input is read from the
    // temporary ones.
    std::vector<int64_t>& outLine = byColumn_ ? colIndex_ : rowIndex_;
    std::vector<int64_t>& outIndex = byColumn_ ? rowIndex_ : colIndex_;
    long out = 0, q = 1;
    for (long k = 1; k <= n; ++k) {
        long t = k == 1 ? 0 : tStart[k - 1], tEnd = tStart[k];
        auto put = [&](int64_t index, double v) {
            ++out;
            outLine[out] = k;
            outIndex[out] = index;
            values_[out] = v;
        };
        // Merges two ascending lists. If a line holds indices 1 and 3 and its transposes are 1 and
        // 2, the output is 1, a zero at 2, then 3. An index in both lists is written once, with
        // its real value.
        while (q <= stored && lineOf[q] == k) {
            while (t < tEnd && tIndex[t] < indexOf[q]) put(tIndex[t++], 0.0);
            if (t < tEnd && tIndex[t] == indexOf[q]) ++t;
            put(indexOf[q], tempValue_[q]);
            remap_[q] = out;
            ++q;
        }
        while (t < tEnd) put(tIndex[t++], 0.0);
    }
    // Chains the two maps, from triplet slot to merged position to final position. entryCount_
    // must still be the number of triplets here, which is why Compress updates it later.
    for (long i = 0; i < entryCount_; ++i) order_[i] = remap_[order_[i]];
    return out;
}

// ---- CompColMatrix --------------------------------------------------------

int CompColMatrix::FinishLoad() {
    if (!symbolicDone_) {
        planLength_ = planCursor_;
        Compress();
    }
    double sum = ScaleAndSum();
    // Set before the check, so the compressed layout stays in force even if the values turn out
    // bad.
    symbolicDone_ = 1;
    return CheckFinish(sum, "CompColMatrix::FinishLoad");
}

// Scatters each column into y, which is cleared first; x and y must therefore be different
// vectors.
void CompColMatrix::Multiply(const Vector& x, Vector& y) const {
    for (long i = 0; i < size_; ++i) y[static_cast<int>(i)] = 0.0;
    for (long k = 1; k <= size_; ++k) {
        double xk = x[static_cast<int>(k - 1)];
        for (long p = pointer_[k]; p < pointer_[k + 1]; ++p)
            y[static_cast<int>(rowIndex_[p] - 1)] += values_[p] * xk;
    }
}

// Read along its columns, the transposed product is one dot product per column, so y needs no
// clearing.
void CompColMatrix::TransposeMult(const Vector& x, Vector& y) const {
    for (long k = 1; k <= size_; ++k) {
        double sum = 0.0;
        for (long p = pointer_[k]; p < pointer_[k + 1]; ++p)
            sum += values_[p] * x[static_cast<int>(rowIndex_[p] - 1)];
        y[static_cast<int>(k - 1)] = sum;
    }
}

// Each line shows the column first, then the row and the value.
void CompColMatrix::dumpmat() const {
    std::ostringstream os;
    for (long k = 1; k <= size_; ++k)
        for (long p = pointer_[k]; p < pointer_[k + 1]; ++p)
            os << "CCM: " << k << "\t" << rowIndex_[p] << "\t" << values_[p] << "\n";
    out::ErrWrite(os.str());
}

// ---- CompRowMatrix --------------------------------------------------------

int CompRowMatrix::FinishLoad() {
    if (!symbolicDone_) {
        planLength_ = planCursor_;
        Compress();
    }
    double sum = ScaleAndSum();
    symbolicDone_ = 1;
    // The single sum spares a scan of the entries in the normal case. They are searched one by one
    // only once it is not finite, to list the offenders before the throw. An empty matrix returns
    // 1 instead.
    if (std::isfinite(sum)) return 0;
    std::string text = "CompRowMatrix::FinishLoad Matrix Problem\n";
    if (size_ < 1) {
        out::Write(text);
        return 1;
    }
    std::ostringstream os;
    for (long i = 1; i <= size_; ++i)
        for (long p = pointer_[i]; p < pointer_[i + 1]; ++p)
            if (!std::isfinite(values_[p]))
                os << "Row " << i << " Col " << colIndex_[p] << " Value " << values_[p] << "\n";
    out::Write(text + os.str());
    throw NumericalError("Bad Matrix");
}

void CompRowMatrix::Multiply(const Vector& x, Vector& y) const {
    for (long i = 1; i <= size_; ++i) {
        double sum = 0.0;
        for (long p = pointer_[i]; p < pointer_[i + 1]; ++p)
            sum += values_[p] * x[static_cast<int>(colIndex_[p] - 1)];
        y[static_cast<int>(i - 1)] = sum;
    }
}

// Rows are scattered here, as columns are in the other class's Multiply, so y is cleared first and
// must not be x.
void CompRowMatrix::TransposeMult(const Vector& x, Vector& y) const {
    for (long i = 0; i < size_; ++i) y[static_cast<int>(i)] = 0.0;
    for (long i = 1; i <= size_; ++i) {
        double xi = x[static_cast<int>(i - 1)];
        for (long p = pointer_[i]; p < pointer_[i + 1]; ++p)
            y[static_cast<int>(colIndex_[p] - 1)] += values_[p] * xi;
    }
}

void CompRowMatrix::dumpmat() const {
    std::ostringstream os;
    for (long i = 1; i <= size_; ++i) {
        for (long p = pointer_[i]; p < pointer_[i + 1]; ++p) os << colIndex_[p] << " " << values_[p] << " ";
        os << "\n";
    }
    out::Write(os.str());
}

// Skips the unused position 0, so values[0] receives the entry at position 1.
void CompColMatrix::CopyValues(std::vector<double>& values) const {
    values.assign(values_.begin() + 1, values_.begin() + 1 + entryCount());
}

void CheckDirectSolverIndices(long n, long entries) {
    constexpr long kMax = std::numeric_limits<int>::max();
    if (n <= kMax && entries <= kMax) return;
    throw TervanError("a system of " + std::to_string(n) + " equations and " + std::to_string(entries) +
                          " matrix entries is too large for the direct solvers' 32-bit indices (at most " +
                          std::to_string(kMax) + " of each)",
                      {"TERVAN", "MATH", "SIZE"});
}

// Returns whether the pattern differs from what the caller's arrays held, so they must be kept
// unaltered between calls for the answer to mean anything. valuesChanged may be null; it is also
// set when just the pattern changed.
bool CompColMatrix::CopyZeroBased(std::vector<int>& colStart, std::vector<int>& rowIndex, std::vector<double>& values,
                                  bool* valuesChanged) const {
    // Must precede the casts below, which would otherwise cut off large counts.
    CheckDirectSolverIndices(size(), entryCount());
    const int n = static_cast<int>(size());
    const int count = static_cast<int>(entryCount());
    bool changed = false;
    // Arrays of another size cannot hold the same pattern, so they are reset and the change is
    // noted without comparing.
    if (colStart.size() != static_cast<size_t>(n) + 1 || rowIndex.size() != static_cast<size_t>(count)) {
        colStart.assign(static_cast<size_t>(n) + 1, 0);
        rowIndex.assign(static_cast<size_t>(count), 0);
        changed = true;
    }
    values.resize(static_cast<size_t>(count));
    for (int k = 0; k <= n; ++k) {
        // Starts shift from base 1 to base 0: 1, 3, 3, 4 becomes 0, 2, 2, 3.
        int start = static_cast<int>(pointer(k + 1) - 1);
        if (colStart[k] != start) changed = true;
        colStart[k] = start;
    }
    // A NaN never compares equal, so a matrix holding one always counts as
    // changed and goes to a factorisation that reports it.
    bool valueChanged = false;
    for (int p = 0; p < count; ++p) {
        int row = static_cast<int>(this->rowIndex(p + 1) - 1);
        if (rowIndex[p] != row) changed = true;
        rowIndex[p] = row;
        double v = value(p + 1);
        if (values[p] != v) valueChanged = true;
        values[p] = v;
    }
    if (valuesChanged != nullptr) *valuesChanged = changed || valueChanged;
    return changed;
}
