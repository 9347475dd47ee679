#include "math/CompressedMatrix.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "shell/Error.h"
#include "shell/Output.h"

namespace {

template <class T>
void GrowScratch(std::vector<T>& v, long n) {
    if (static_cast<long>(v.size()) < n) v.assign(static_cast<size_t>(n), T());
}

}  // namespace

SparseLine CompressedMatrix::Line(long k) {
    SparseLine line;
    long p = pointer_[k];
    line.count = pointer_[k + 1] - p;
    line.values = values_.data() + p;
    line.index = byColumn_ ? rowIndex_.data() + p : colIndex_.data() + p;
    return line;
}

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
    countingSort(inner, nullptr, order_.data());
    countingSort(outer, order_.data(), sorted_.data());

    // Merge repeated positions into the first; order_ now maps each
    // triplet slot to its compressed position.
    long p = 0;
    int64_t prevRow = -1, prevCol = -1;
    for (long i = 0; i < count; ++i) {
        long s = sorted_[i];
        if (rowIndex_[s] != prevRow || colIndex_[s] != prevCol) {
            ++p;
            prevRow = tempRow_[p] = rowIndex_[s];
            prevCol = tempCol_[p] = colIndex_[s];
            tempValue_[p] = values_[s];
        } else {
            tempValue_[p] += values_[s];
        }
        order_[s] = p;
    }
    const long stored = p;
    for (long q = 1; q <= stored; ++q) {
        rowIndex_[q] = tempRow_[q];
        colIndex_[q] = tempCol_[q];
        values_[q] = tempValue_[q];
    }

    if (static_cast<long>(pointer_.size()) < n + 2) pointer_.assign(static_cast<size_t>(n + 2), 0);
    std::fill(pointer_.begin(), pointer_.begin() + n + 2, 0);
    const std::vector<int64_t>& line = byColumn_ ? colIndex_ : rowIndex_;
    for (long q = 1; q <= stored; ++q) ++pointer_[line[q] + 1];
    pointer_[1] = 1;
    for (long k = 1; k <= n; ++k) pointer_[k + 1] += pointer_[k];

    for (long j = 0; j < planLength_; ++j)
        if (plan_[j] != noSlot) plan_[j] = order_[plan_[j]];
    entryCount_ = stored;
    layoutBase_ = 1;
}

// ---- CompColMatrix --------------------------------------------------------

int CompColMatrix::FinishLoad() {
    if (!symbolicDone_) {
        planLength_ = planCursor_;
        Compress();
    }
    double sum = ScaleAndSum();
    symbolicDone_ = 1;
    return CheckFinish(sum, "CompColMatrix::FinishLoad");
}

void CompColMatrix::Multiply(const Vector& x, Vector& y) const {
    for (long i = 0; i < size_; ++i) y[static_cast<int>(i)] = 0.0;
    for (long k = 1; k <= size_; ++k) {
        double xk = x[static_cast<int>(k - 1)];
        for (long p = pointer_[k]; p < pointer_[k + 1]; ++p)
            y[static_cast<int>(rowIndex_[p] - 1)] += values_[p] * xk;
    }
}

void CompColMatrix::TransposeMult(const Vector& x, Vector& y) const {
    for (long k = 1; k <= size_; ++k) {
        double sum = 0.0;
        for (long p = pointer_[k]; p < pointer_[k + 1]; ++p)
            sum += values_[p] * x[static_cast<int>(rowIndex_[p] - 1)];
        y[static_cast<int>(k - 1)] = sum;
    }
}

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

bool CompColMatrix::CopyZeroBased(std::vector<int>& colStart, std::vector<int>& rowIndex,
                                  std::vector<double>& values) const {
    const int n = static_cast<int>(size());
    const int count = static_cast<int>(entryCount());
    bool changed = false;
    if (colStart.size() != static_cast<size_t>(n) + 1 || rowIndex.size() != static_cast<size_t>(count)) {
        colStart.assign(static_cast<size_t>(n) + 1, 0);
        rowIndex.assign(static_cast<size_t>(count), 0);
        changed = true;
    }
    values.resize(static_cast<size_t>(count));
    for (int k = 0; k <= n; ++k) {
        int start = static_cast<int>(pointer(k + 1) - 1);
        if (colStart[k] != start) changed = true;
        colStart[k] = start;
    }
    for (int p = 0; p < count; ++p) {
        int row = static_cast<int>(this->rowIndex(p + 1) - 1);
        if (rowIndex[p] != row) changed = true;
        rowIndex[p] = row;
        values[p] = value(p + 1);
    }
    return changed;
}
