#include "math/Matrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "math/Blas.h"
#include "math/IntBlock.h"
#include "math/MagnitudeBits.h"
#include "math/Stiff.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// "Row r Col c Value v" as the fault reports print it.
std::string EntryLine(long r, long c, double v) {
    std::ostringstream os;
    os << "Row " << r << " Col " << c << " Value " << v << "\n";
    return os.str();
}

// True when the 2-norm of the m values is NaN or beyond DBL_MAX. The norm
// itself is only computed when a value is large enough for it to overflow
// (above 1e150): a block's norm on every load cost more than its loading.
// Blocks with every magnitude at most 1e150 (the usual ones) are told
// from one bound on all entries, without the entry by entry test.
bool BadNorm(int m, const double* v) {
    if (magnitude::OrBits(v, m) <= magnitude::Bits(1e150)) return false;
    bool large = false;
    for (int k = 0; k < m; ++k) {
        const double a = std::fabs(v[k]);
        if (!(a <= DBL_MAX)) return true;
        if (a > 1e150) large = true;
    }
    if (!large) return false;
    const double norm = blas::nrm2(m, v);
    return std::isnan(norm) || norm > DBL_MAX;
}

}  // namespace

Matrix::Matrix(long n) : size_(n), diagonal_(static_cast<int>(n)), rowScale_(256), colScale_(256) {}

long Matrix::RoundUp(long hint) {
    // The hint is read on its low 32 bits, as the estimate was always kept.
    int32_t h = static_cast<int32_t>(static_cast<uint64_t>(hint) & 0xffffffffu);
    return static_cast<long>(h / 65536) * 65536 + 65536;
}

void Matrix::InitializeLoad(long n, long countHint) {
    if (n != size_ || countHint != countHint_) symbolicDone_ = 0;
    if (symbolicDone_) {
        planCursor_ = 0;
        std::fill(values_.begin() + FirstPosition(), values_.begin() + EndPosition(), 0.0);
        return;
    }
    size_ = n;
    countHint_ = countHint;
    // A hint below the equation count still leaves room for the diagonal.
    long want = std::max(RoundUp(countHint), RoundUp(n));
    capacity_ = std::max(capacity_, want);
    if (static_cast<long>(colIndex_.size()) < capacity_) {
        colIndex_.assign(capacity_, 0);
        rowIndex_.assign(capacity_, 0);
        values_.assign(capacity_, 0.0);
    }
    if (static_cast<long>(plan_.size()) < capacity_) plan_.assign(capacity_, 0);
    if (planKey_.size() < plan_.size()) planKey_.assign(plan_.size(), 0);
    for (long i = 0; i < n; ++i) {
        rowIndex_[i] = colIndex_[i] = i + 1;
        values_[i] = 0.0;
    }
    entryCount_ = n;
    layoutBase_ = 0;
    planLength_ = 0;
    planCursor_ = 0;
    ++recordCount_;
    NewLayout();
}

void Matrix::GrowEntries() {
    long grown = capacity_ + std::max(capacity_, 65536L);
    colIndex_.resize(grown, 0);
    rowIndex_.resize(grown, 0);
    values_.resize(grown, 0.0);
    capacity_ = grown;
}

void Matrix::RecordValue(int r, int c, double v) {
    if (planCursor_ >= static_cast<long>(plan_.size())) {
        plan_.resize(plan_.size() + std::max<size_t>(plan_.size(), 65536), 0);
        planKey_.resize(plan_.size(), 0);
    }
    planKey_[planCursor_] = PlanKey(r, c);
    if (r <= 0 || c <= 0) {
        plan_[planCursor_++] = noSlot;
        return;
    }
    if (r > size_ || c > size_) VESK_panic("Matrix::AddElement - equation number beyond the matrix");
    if (r == c) {
        values_[r - 1] += v;
        plan_[planCursor_++] = r - 1;
        return;
    }
    if (entryCount_ + 1 >= capacity_) GrowEntries();
    long s = entryCount_++;
    rowIndex_[s] = r;
    colIndex_[s] = c;
    values_[s] = v;
    plan_[planCursor_++] = s;
}

void Matrix::AppendEntry(long r, long c, double v) {
    NewLayout();
    if (r == c) {
        values_[r - 1] += v;
        return;
    }
    if (entryCount_ + 1 >= capacity_) GrowEntries();
    long s = entryCount_++;
    rowIndex_[s] = r;
    colIndex_[s] = c;
    values_[s] = v;
}

void Matrix::Rerecord() {
    // Everything handed in so far sits summed in the slots of plan entries
    // 0 .. planCursor - 1. Rebuild those sums as a fresh recording (diagonal
    // slots first, one triplet per off-diagonal slot) and point the past
    // plan entries at their new slots.
    long done = planCursor_;
    struct Kept {
        int64_t r, c;
        double v;
        int64_t slot;
    };
    std::vector<Kept> kept;
    // Map old slot -> index in kept, through a sorted list of distinct slots.
    std::vector<int64_t> slots;
    slots.reserve(static_cast<size_t>(done));
    for (long j = 0; j < done; ++j)
        if (plan_[j] != noSlot) slots.push_back(plan_[j]);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    kept.reserve(slots.size());
    for (int64_t s : slots) kept.push_back({rowIndex_[s], colIndex_[s], values_[s], 0});

    long n = size_;
    for (long i = 0; i < n; ++i) {
        rowIndex_[i] = colIndex_[i] = i + 1;
        values_[i] = 0.0;
    }
    entryCount_ = n;
    layoutBase_ = 0;
    for (Kept& k : kept) {
        if (k.r == k.c) {
            values_[k.r - 1] += k.v;
            k.slot = k.r - 1;
            continue;
        }
        if (entryCount_ + 1 >= capacity_) GrowEntries();
        long s = entryCount_++;
        rowIndex_[s] = k.r;
        colIndex_[s] = k.c;
        values_[s] = k.v;
        k.slot = s;
    }
    for (long j = 0; j < done; ++j) {
        if (plan_[j] == noSlot) continue;
        size_t at = static_cast<size_t>(std::lower_bound(slots.begin(), slots.end(), plan_[j]) -
                                        slots.begin());
        plan_[j] = kept[at].slot;
    }
    symbolicDone_ = 0;
    planLength_ = 0;
    ++recordCount_;
    NewLayout();
}

template <int Sign>
void Matrix::LoadValue(int r, int c, double v) {
    if (!symbolicDone_) {
        RecordValue(r, c, Sign * v);
        return;
    }
    if (planCursor_ < planLength_) {
        int64_t s = plan_[planCursor_];
        if (s == noSlot) {
            if (r <= 0 || c <= 0) {
                ++planCursor_;
                return;
            }
        } else if (planKey_[planCursor_] == PlanKey(r, c)) {
            values_[s] += Sign * v;
            ++planCursor_;
            return;
        }
    }
    Rerecord();
    RecordValue(r, c, Sign * v);
}

template <int Sign>
void Matrix::Load(const IntBlock& rows, const IntBlock& cols, const Vector& values) {
    const int m = values.size();
    const int* rn = rows.numbers();
    const int* cn = cols.numbers();
    const double* v = values.data();
    if (symbolicDone_ && planCursor_ + m <= planLength_) {
        // The replay fast path: one indexed add and one check per value,
        // against the row and column kept beside the plan.
        const int64_t* plan = plan_.data() + planCursor_;
        const uint64_t* key = planKey_.data() + planCursor_;
        double* val = values_.data();
        int k = 0;
        for (; k < m; ++k) {
            if (key[k] != PlanKey(rn[k], cn[k])) break;
            const int64_t s = plan[k];
            if (s != noSlot) val[s] += Sign * v[k];
        }
        planCursor_ += k;
        for (; k < m; ++k) LoadValue<Sign>(rn[k], cn[k], v[k]);
        return;
    }
    for (int k = 0; k < m; ++k) LoadValue<Sign>(rn[k], cn[k], v[k]);
}

void Matrix::AddElement(const IntBlock& rows, const IntBlock& cols, const Vector& values) {
    const int m = values.size();
    if (BadNorm(m, values.data())) {
        std::string text = "Matrix::AddElement Matrix Problem\n";
        for (int k = 0; k < m; ++k)
            if (!std::isfinite(values[k]))
                text += EntryLine(rows[k + 1] - 1, cols[k + 1] - 1, values[k]);
        out::Write(text);
        throw NumericalError("Matrix Fault");
    }
    if (rows.count() != m || cols.count() != m) VESK_panic("Matrix::AddElement - size mismatch");
    Load<1>(rows, cols, values);
}

void Matrix::SubElement(const IntBlock& rows, const IntBlock& cols, const Vector& values) {
    const int m = values.size();
    if (rows.count() != m || cols.count() != m) VESK_panic("Matrix::AddElement - size mismatch");
    if (BadNorm(m, values.data())) {
        std::string text = "Matrix::SubElement Matrix Problem\n";
        if (m > 0 && !std::isfinite(values[0])) text += EntryLine(rows[1], cols[1], values[0]);
        out::Write(text);
        throw NumericalError("Bad Matrix");
    }
    Load<-1>(rows, cols, values);
}

// The whole-block forms run no finiteness test and follow the load plan
// value by value, like the block form.
void Matrix::AddElement(const BasicSingleStiff& s) {
    for (int i = 0; i < s.dense.rowCount(); ++i)
        for (int j = 0; j < s.dense.colCount(); ++j) LoadValue<1>(s.rowEqn[i + 1], s.colEqn[j + 1], s.dense(i, j));
}

void Matrix::SubElement(const BasicSingleStiff& s) {
    for (int i = 0; i < s.dense.rowCount(); ++i)
        for (int j = 0; j < s.dense.colCount(); ++j) LoadValue<-1>(s.rowEqn[i + 1], s.colEqn[j + 1], s.dense(i, j));
}

void Matrix::AddElement(const BasicStiff& s) {
    for (int i = 0; i < s.dense.rowCount(); ++i)
        for (int j = 0; j < s.dense.colCount(); ++j)
            if (const VectorStatic* e = s.dense.entry(i, j))
                for (int k = 0; k < e->size(); ++k) LoadValue<1>(s.rowEqn[i][k + 1], s.colEqn[j][k + 1], (*e)[k]);
}

void Matrix::SubElement(const BasicStiff& s) {
    for (int i = 0; i < s.dense.rowCount(); ++i)
        for (int j = 0; j < s.dense.colCount(); ++j)
            if (const VectorStatic* e = s.dense.entry(i, j))
                for (int k = 0; k < e->size(); ++k) LoadValue<-1>(s.rowEqn[i][k + 1], s.colEqn[j][k + 1], (*e)[k]);
}

namespace {

// The magnitudes' sum of values[begin, end), taken as eight running sums.
double MagnitudeBound(const double* values, long begin, long end) {
    double part[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    long p = begin;
    for (; p + 8 <= end; p += 8)
        for (int k = 0; k < 8; ++k) part[k] += std::fabs(values[p + k]);
    double bound = 0.0;
    for (; p < end; ++p) bound += std::fabs(values[p]);
    for (double x : part) bound += x;
    return bound;
}

// Each maximum's 1 / sqrt, two at a time where the processor has packed
// double arithmetic (the same correctly rounded square root and division).
// An all-zero row or column keeps the factor 1, the root of 1: its inverse
// square root would be infinite and turn its zeros into NaN.
void InverseRoots(double* v, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(v + i);
        const __m128d positive = _mm_cmpgt_pd(x, _mm_setzero_pd());
        const __m128d root = _mm_sqrt_pd(_mm_or_pd(_mm_and_pd(positive, x), _mm_andnot_pd(positive, one)));
        _mm_storeu_pd(v + i, _mm_div_pd(one, root));
    }
#endif
    for (; i < n; ++i) v[i] = 1.0 / std::sqrt(v[i] > 0.0 ? v[i] : 1.0);
}

}  // namespace

double Matrix::ScaleAndSum() {
    const long begin = FirstPosition(), end = EndPosition();
    // The magnitudes' sum bounds every partial sum of the values taken in
    // order; far below overflow, that sum is finite and only its
    // finiteness is read. A NaN or infinite entry, or a bound near
    // overflow, takes the in-order sum.
    auto inOrderSum = [&] {
        double sum = 0.0;
        for (long p = begin; p < end; ++p) sum += values_[p];
        return sum;
    };
    if (!scale_) {
        const double bound = MagnitudeBound(values_.data(), begin, end);
        return bound <= kSumBound ? bound : inOrderSum();
    }
    const int n = static_cast<int>(size_);
    rowScale_.ReSize(n);
    colScale_.ReSize(n);
    rowScale_.Clear();
    colScale_.Clear();
    double* rowMax = rowScale_.data();
    double* colMax = colScale_.data();
    double* values = values_.data();
    const int64_t* rows = rowIndex_.data();
    const int64_t* cols = colIndex_.data();
    bool byColumn = false;
    const int64_t* starts = LineStarts(byColumn);
    if (starts != nullptr && (starts[1] != begin || starts[n + 1] != end)) starts = nullptr;
    // Compressed lines: each line's maximum kept at hand, its factor read
    // once. A NaN never wins a comparison, so the maxima do not depend on
    // the order they are taken in.
    double* lineMax = byColumn ? colMax : rowMax;
    double* crossMax = byColumn ? rowMax : colMax;
    const int64_t* cross = byColumn ? rows : cols;
    if (starts != nullptr) {
        for (long k = 1; k <= n; ++k) {
            double m = 0.0;
            for (long p = starts[k]; p < starts[k + 1]; ++p) {
                const double a = std::fabs(values[p]);
                double& c = crossMax[cross[p] - 1];
                c = a > c ? a : c;
                m = a > m ? a : m;
            }
            lineMax[k - 1] = m;
        }
    } else {
        for (long p = begin; p < end; ++p) {
            const double a = std::fabs(values[p]);
            double& r = rowMax[rows[p] - 1];
            double& c = colMax[cols[p] - 1];
            r = a > r ? a : r;
            c = a > c ? a : c;
        }
    }
    InverseRoots(rowMax, n);
    InverseRoots(colMax, n);
    // Each value times its row's factor times its column's.
    if (starts != nullptr && byColumn) {
        for (long k = 1; k <= n; ++k) {
            const double c = colMax[k - 1];
            for (long p = starts[k]; p < starts[k + 1]; ++p) values[p] *= rowMax[rows[p] - 1] * c;
        }
    } else if (starts != nullptr) {
        for (long k = 1; k <= n; ++k) {
            const double r = rowMax[k - 1];
            for (long p = starts[k]; p < starts[k + 1]; ++p) values[p] *= r * colMax[cols[p] - 1];
        }
    } else {
        for (long p = begin; p < end; ++p) values[p] *= rowMax[rows[p] - 1] * colMax[cols[p] - 1];
    }
    const double bound = MagnitudeBound(values, begin, end);
    return bound <= kSumBound ? bound : inOrderSum();
}

int Matrix::CheckFinish(double sum, const char* title) {
    if (std::isfinite(sum)) return 0;
    std::string text = std::string(title) + " Matrix Problem\n";
    for (long p = FirstPosition(); p < EndPosition(); ++p) {
        if (!std::isfinite(values_[p])) {
            out::Write(text + EntryLine(rowIndex_[p], colIndex_[p], values_[p]));
            throw NumericalError("Matrix Fault");
        }
    }
    out::Write(text);
    return 1;
}

int Matrix::FinishLoad() {
    if (!symbolicDone_) planLength_ = planCursor_;
    double sum = ScaleAndSum();
    StoreDiagonal();
    symbolicDone_ = 1;
    return CheckFinish(sum, "Matrix::FinishLoad");
}

void Matrix::StoreDiagonal() {
    const int n = static_cast<int>(size_);
    diagonal_.ReSize(n);
    for (int i = 0; i < n && i < static_cast<long>(values_.size()); ++i) diagonal_[i] = values_[i];
}

void Matrix::TransposeMatrix() {
    rowIndex_.swap(colIndex_);
    symbolicDone_ = 0;
    NewLayout();
}

bool Matrix::TakeFinishedValues(FinishedValues& kept) const {
    if (!symbolicDone_ || scale_) return false;
    kept.layout = layout_;
    kept.values.assign(values_.begin() + FirstPosition(), values_.begin() + EndPosition());
    return true;
}

bool Matrix::PutFinishedValues(const FinishedValues& kept) {
    if (!symbolicDone_ || scale_ || kept.layout != layout_ ||
        static_cast<long>(kept.values.size()) != entryCount_)
        return false;
    std::copy(kept.values.begin(), kept.values.end(), values_.begin() + FirstPosition());
    planCursor_ = planLength_;
    if (Type() == 0) StoreDiagonal();
    return true;
}

void Matrix::Multiply(const Vector& x, Vector& y) const {
    for (long i = 0; i < size_; ++i) y[static_cast<int>(i)] = 0.0;
    for (long p = 0; p < entryCount_; ++p)
        y[static_cast<int>(rowIndex_[p] - 1)] += values_[p] * x[static_cast<int>(colIndex_[p] - 1)];
}

void Matrix::TransposeMult(const Vector& x, Vector& y) const {
    for (long i = 0; i < size_; ++i) y[static_cast<int>(i)] = 0.0;
    for (long p = 0; p < entryCount_; ++p)
        y[static_cast<int>(colIndex_[p] - 1)] += values_[p] * x[static_cast<int>(rowIndex_[p] - 1)];
}

void Matrix::RowScale(Vector& v) {
    if (scale_) v *= rowScale_;
}

void Matrix::ColScale(Vector& v) {
    if (scale_) v *= colScale_;
}

void Matrix::SetBlock(const std::vector<int>& lower, const std::vector<int>& upper) {
    blockLower_ = lower;
    blockUpper_ = upper;
}

void Matrix::AddComplexMatrixEntries(Matrix& realMatrix, Matrix& compMatrix) {
    NewLayout();
    if (realMatrix.symbolicDone_) VESK_panic("!real_matrix.SymbolicDone");
    if (compMatrix.symbolicDone_) VESK_panic("!comp_matrix.SymbolicDone");
    const int chunk = 128;
    IntBlock rows(2 * chunk), cols(2 * chunk);
    VectorStatic vals(2 * chunk);
    for (int part = 0; part < 2; ++part) {
        Matrix& m = part == 0 ? realMatrix : compMatrix;
        for (long start = 0; start < m.entryCount_; start += chunk) {
            long count = std::min<long>(chunk, m.entryCount_ - start);
            int k = 1;
            for (long p = start; p < start + count; ++p) {
                int r = static_cast<int>(m.rowIndex_[p]), c = static_cast<int>(m.colIndex_[p]);
                double a = m.values_[p];
                if (part == 0) {
                    rows[k] = 2 * r - 1, cols[k] = 2 * c - 1, vals[k - 1] = a, ++k;
                    rows[k] = 2 * r, cols[k] = 2 * c, vals[k - 1] = a, ++k;
                } else {
                    rows[k] = 2 * r - 1, cols[k] = 2 * c, vals[k - 1] = -a, ++k;
                    rows[k] = 2 * r, cols[k] = 2 * c - 1, vals[k - 1] = a, ++k;
                }
            }
            IntBlock r2(k - 1), c2(k - 1);
            for (int i = 1; i < k; ++i) r2[i] = rows[i], c2[i] = cols[i];
            VectorStatic v2(vals.data(), k - 1);
            AddElement(r2, c2, v2);
        }
    }
}
