// The global sparse matrix of one PDE system while it is assembled, in
// triplet (coordinate) form; the compressed forms (CompColMatrix.h,
// CompRowMatrix.h) derive from it and load the same way.
//
// Loading: InitializeLoad, then any number of AddElement / SubElement, then
// FinishLoad. While the equation count and the entry hint stay the same, the
// assembly hands in the same values at the same positions in the same order
// in every Newton iteration. The first load after a change records, for
// every value handed in, the storage slot it went to and the row and column
// it was handed with (the load plan); later loads replay the plan, adding
// each value straight into its slot and only checking the row and column
// against those kept beside the plan (read in order, not at the slot). A
// replay that departs from the record is re-recorded on the spot, and a
// recording that outgrows the hinted capacity grows its arrays, so no input
// can make a load write past its storage. Whatever rearranges the stored
// rows and columns outside a load (TransposeMatrix) forgets the plan.
//
// Equation numbers count from 1; a number of zero or less drops the value.
// Slots 0 to n-1 of a recorded triplet load always hold the n diagonal
// entries. With the scale flag set the finished matrix is
// diag(rowScale) A diag(colScale).
#ifndef TERVAN_MATH_MATRIX_H
#define TERVAN_MATH_MATRIX_H

#include <cstdint>
#include <vector>

#include "math/Vector.h"

class IntBlock;
class BasicSingleStiff;
class BasicStiff;

class Matrix {
public:
    // n equations; nothing allocated until the first load.
    explicit Matrix(long n = 0);
    virtual ~Matrix() = default;
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    // 0 triplet, 1 compressed column, 2 compressed row.
    virtual int Type() const { return 0; }

    // Starts a load of n equations; countHint estimates the entry count.
    // Replays the recorded plan when n and the hint are those of the last
    // recording and a plan is valid; otherwise records a new one.
    virtual void InitializeLoad(long n, long countHint);
    // Adds value k at row number k of rows and column number k of cols,
    // for k below values.size(). Throws NumericalError "Matrix Fault" on a
    // NaN, an infinity or an overflowing 2-norm among the values.
    void AddElement(const IntBlock& rows, const IntBlock& cols, const Vector& values);
    // The same with subtraction; throws NumericalError "Bad Matrix".
    void SubElement(const IntBlock& rows, const IntBlock& cols, const Vector& values);
    // Whole element blocks (see Stiff.h).
    void AddElement(const BasicSingleStiff& s);
    void AddElement(const BasicStiff& s);
    void SubElement(const BasicSingleStiff& s);
    void SubElement(const BasicStiff& s);
    // Ends the load: 0 on success, 1 when the sum of the stored values is
    // not finite although each value is; throws NumericalError "Matrix
    // Fault" on a stored NaN or infinity.
    virtual int FinishLoad();

    // Puts one entry straight into the triplets of a recording load, with
    // no plan entry (the block preconditioner fills its blocks this way).
    void AppendEntry(long r, long c, double v);

    // Forgets the plan: the next load records anew.
    void RedoSymbolic() {
        symbolicDone_ = 0;
        NewLayout();
    }

    // The values of a finished load, as a solver got them, and the layout
    // they sit in. A load that records anew, a transpose or an entry put in
    // past the plan makes a new layout (numbers are never shared between
    // matrices), so kept values go back only to the matrix and the
    // positions they were taken from.
    struct FinishedValues {
        unsigned long layout = 0;
        std::vector<double> values;
    };
    // Copies the values of the finished load in hand into kept: false (kept
    // untouched) when no load is finished or the load is scaled (the scale
    // factors are not kept).
    bool TakeFinishedValues(FinishedValues& kept) const;
    // Makes kept values the finished matrix in place of a load: the matrix
    // is then as FinishLoad left it when they were taken. False, and
    // nothing changed, when the layout is no longer theirs.
    bool PutFinishedValues(const FinishedValues& kept);
    unsigned long layout() const { return layout_; }
    // Copies the n diagonal values of a recorded triplet load into diagonal().
    void StoreDiagonal();
    // Exchanges the row and column arrays; the next load records anew.
    virtual void TransposeMatrix();

    // y = A x and y = transpose(A) x; x and y hold n values.
    virtual void Multiply(const Vector& x, Vector& y) const;
    virtual void TransposeMult(const Vector& x, Vector& y) const;
    // v *= rowScale (colScale) when the scale flag is set.
    virtual void RowScale(Vector& v);
    virtual void ColScale(Vector& v);

    // Adds the real form of a complex matrix (real and imaginary parts, both
    // loaded but unfinished): unknown k becomes equations 2k-1 and 2k.
    void AddComplexMatrixEntries(Matrix& realMatrix, Matrix& compMatrix);

    // The diagonal block layout of the system: block i covers equations
    // lower[i] to upper[i]. Only the block preconditioner reads it.
    void SetBlock(const std::vector<int>& lower, const std::vector<int>& upper);
    int blockCount() const { return static_cast<int>(blockLower_.size()); }
    int blockLower(int i) const { return blockLower_[i]; }
    int blockUpper(int i) const { return blockUpper_[i]; }

    void SetScale(int on) { scale_ = on; }
    int scale() const { return scale_; }
    // The factor column i (0-based) of a finished matrix was scaled by; 1
    // without scaling.
    double colScaleAt(long i) const { return scale_ ? colScale_[static_cast<int>(i)] : 1.0; }
    // With the flag set, the compressed forms of matrices that UMFPACK
    // factorises (CompressedMatrix.h says from what size) store the
    // transpose position of every entry as well (an explicit zero where
    // nothing is loaded), so that the pattern is structurally symmetric and
    // a direct solver's symmetric-pattern ordering applies. Only the direct solver wants it:
    // an incomplete factorisation on the larger pattern would change its
    // answers. Changing the flag starts a new recording.
    void SetSymmetricPattern(bool on) {
        if (on != symmetricPattern_) RedoSymbolic();
        symmetricPattern_ = on;
    }
    bool symmetricPattern() const { return symmetricPattern_; }
    long size() const { return size_; }
    long entryCount() const { return entryCount_; }
    long capacity() const { return capacity_; }
    int SymbolicDone() const { return symbolicDone_; }
    long planLength() const { return planLength_; }
    // The slot of plan entry j, or noSlot for a dropped value.
    long planEntry(long j) const { return plan_[j]; }
    static constexpr long noSlot = -1;
    // Stored entry p: its row, column and value. Triplet slots count from
    // 0; compressed positions from 1.
    long rowIndex(long p) const { return rowIndex_[p]; }
    long colIndex(long p) const { return colIndex_[p]; }
    double value(long p) const { return values_[p]; }
    const VectorDynamic& diagonal() const { return diagonal_; }
    const VectorDynamic& rowScaleFactors() const { return rowScale_; }
    const VectorDynamic& colScaleFactors() const { return colScale_; }
    // How often a load was recorded (tests and benchmarks).
    long recordCount() const { return recordCount_; }

    // Capacity for an entry hint: multiples of 65536 above the hint.
    static long RoundUp(long hint);

    // First and one-past-last stored position: 0 and entryCount while the
    // entries are triplets, 1 and entryCount + 1 once compressed.
    long FirstPosition() const { return layoutBase_; }
    long EndPosition() const { return FirstPosition() + entryCount_; }

protected:

    // Scales the stored entries (when the flag is set) and returns a value
    // that is finite exactly when the in-order sum of the stored values is
    // (that sum itself, or a finite bound of its magnitude).
    double ScaleAndSum();
    // The first position of each line of a compressed layout (indexed 1 to
    // n + 1) and whether its lines are columns; null for triplets.
    virtual const int64_t* LineStarts(bool& byColumn) const {
        byColumn = false;
        return nullptr;
    }
    // Magnitude sums up to this cannot make the in-order sum overflow.
    static constexpr double kSumBound = 1e300;
    // Ends the load with the finiteness test of the sum; prints under the
    // given title. Returns 0 or 1, or throws.
    int CheckFinish(double sum, const char* title);

    // Draws a new layout number (see FinishedValues).
    void NewLayout() { layout_ = ++lastLayout_; }
    // Record-mode placement of one value (sign +1 or -1).
    void RecordValue(int r, int c, double v);
    // Turns the replay that has reached plan entry planCursor into a
    // recording of everything handed in so far.
    void Rerecord();
    // Grows the entry arrays so that slot entryCount + 1 exists.
    void GrowEntries();
    template <int Sign>
    void Load(const IntBlock& rows, const IntBlock& cols, const Vector& values);
    template <int Sign>
    void LoadValue(int r, int c, double v);
    // Row and column in one word, as planKey_ keeps them.
    static uint64_t PlanKey(int r, int c) {
        return static_cast<uint64_t>(static_cast<uint32_t>(r)) << 32 | static_cast<uint32_t>(c);
    }

    long size_;
    long entryCount_ = 0;
    long capacity_ = 0;
    long countHint_ = -1;
    std::vector<int64_t> colIndex_;
    std::vector<int64_t> rowIndex_;
    std::vector<double> values_;
    VectorDynamic diagonal_;
    VectorDynamic rowScale_;
    VectorDynamic colScale_;
    int scale_ = 0;
    bool symmetricPattern_ = false;
    int symbolicDone_ = 0;
    long layoutBase_ = 0;
    long planLength_ = 0;
    std::vector<int64_t> plan_;
    // Beside plan entry j: the row and column it was recorded with
    // (PlanKey), so that a replay checks them in order.
    std::vector<uint64_t> planKey_;
    long planCursor_ = 0;
    long recordCount_ = 0;
    unsigned long layout_ = 0;
    static inline unsigned long lastLayout_ = 0;
    std::vector<int> blockLower_;
    std::vector<int> blockUpper_;
};

#endif
