/*
 * Gathers the matrix and right-hand-side contributions of one element or a batch, together with
 * the equation numbers that place them in the global system. In a batch, each local row has one
 * equation number and one value per element. Contributions to a Stiff either stay in its own
 * storage, from which the scatter methods add the right-hand sides to a global vector, or go
 * directly to the targets given to Attach. Both ways read the equation numbers at the moment of
 * the call, so these must be set and renumbered first.
 */
#include "math/Stiff.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "math/Matrix.h"
#include "shell/Output.h"

namespace {

// Each number is looked up by its current value, so applying the same map twice renumbers twice.
// With map[3] = 8, a 3 becomes 8, while a 0 or -3 stays.
void Renumber(IntBlock& b, const int* map) {
    for (int k = 1; k <= b.count(); ++k)
        if (b[k] > 0) b[k] = map[b[k]];
}

// Equation blocks and equation numbers count from 1, vectors from 0: if eqn[1] is 5, rhs[0] is
// added to v[4]. Adding rather than assigning lets elements that share an equation accumulate.
// Numbers of zero or less are skipped.
void Scatter(const IntBlock& eqn, const Vector& rhs, Vector& v, int k0, int k1) {
    for (int k = k0; k < k1; ++k)
        if (eqn[k + 1] > 0) v[eqn[k + 1] - 1] += rhs[k];
}

}  // namespace

// The global single-element block of 256 entries, made at start-up as the
// system defines it. Nothing in the program reads it (every assembly keeps
// its own blocks); it stays for compatibility.
SingleStiff Sstf(256, 1);

// ---- BasicSingleStiff -----------------------------------------------------

BasicSingleStiff::BasicSingleStiff(int n) : dense(n, n), rowEqn(n), colEqn(n), ssRhs(n), tmRhs(n) {}

void BasicSingleStiff::Clear() {
    dense.Clear();
    ssRhs.Clear();
    tmRhs.Clear();
    rowEqn.Clear();
    colEqn.Clear();
}

// The row keeps its equation number, so a later scatter still visits it but adds zero.
void BasicSingleStiff::ClearRow(int i) {
    dense.row(i).Clear();
    ssRhs[i] = 0.0;
    tmRhs[i] = 0.0;
}

void BasicSingleStiff::ssScatter(Vector& v) const { Scatter(rowEqn, ssRhs, v, 0, dense.rowCount()); }
void BasicSingleStiff::tmScatter(Vector& v) const { Scatter(rowEqn, tmRhs, v, 0, dense.rowCount()); }
void BasicSingleStiff::ChangeRows(const int* map) { Renumber(rowEqn, map); }
void BasicSingleStiff::ChangeCols(const int* map) { Renumber(colEqn, map); }

void BasicSingleStiff::ChangeRow(int i, const int* map) {
    if (rowEqn[i + 1] > 0) rowEqn[i + 1] = map[rowEqn[i + 1]];
}

void BasicSingleStiff::ChangeCol(int i, const int* map) {
    if (colEqn[i + 1] > 0) colEqn[i + 1] = map[colEqn[i + 1]];
}

void BasicSingleStiff::printEqn() const {
    std::ostringstream os;
    for (int i = 0; i < dense.rowCount(); ++i) os << rowEqn[i + 1] << "  ";
    os << "\n";
    out::Write(os.str());
}

namespace {

void WriteSingle(std::ostream& os, const BasicSingleStiff& s, bool leadingBlank) {
    os << (leadingBlank ? " " : "");
    for (int j = 0; j < s.dense.colCount(); ++j) os << "\t" << s.colEqn[j + 1];
    os << "\t\n" << std::flush;
    for (int i = 0; i < s.dense.rowCount(); ++i) {
        os << s.rowEqn[i + 1];
        for (int j = 0; j < s.dense.colCount(); ++j) os << "\t" << s.dense(i, j);
        os << "\t\n" << std::flush;
    }
}

}  // namespace

void BasicSingleStiff::write(std::ostream& os) const { WriteSingle(os, *this, true); }

std::ostream& operator<<(std::ostream& os, const BasicSingleStiff& s) {
    WriteSingle(os, s, false);
    return os;
}

// ---- SingleStiff ----------------------------------------------------------

SingleStiff::SingleStiff(int a, int b)
    : BasicSingleStiff(a * b), blocks_(a), offsets_(static_cast<size_t>(std::max(a, kMaxBlocks)) + 1) {
    // Fills the whole table, not just the first a blocks. With b = 3 the offsets run 0, 3, 6, and
    // so on.
    for (size_t k = 0; k < offsets_.size(); ++k) offsets_[k] = static_cast<int>(k) * b;
}

// The matrix is resized first, so a size it refuses throws before the block layout changes. The
// table needs a + 1 entries because the last one marks the end of the last block.
void SingleStiff::SetSize(int a, int b) {
    dense.SetSize(a * b, a * b);
    // More blocks than the offsets table holds grow it.
    if (a + 1 > static_cast<int>(offsets_.size())) offsets_.resize(static_cast<size_t>(a) + 1);
    blocks_ = a;
    for (int k = 0; k <= a; ++k) offsets_[k] = k * b;
}

void EquationMap(SingleStiff& s, const int* map) { s.ChangeRows(map); }

// ---- BasicStiff -----------------------------------------------------------

BasicStiff::BasicStiff(int n, int d)
    : dense(n, n, d), rowEqn(n, IntBlock(d)), colEqn(n, IntBlock(d)), ssRhs(n, VectorStatic(d)), tmRhs(n, VectorStatic(d)) {}

void BasicStiff::Clear() {
    dense.Clear();
    for (int i = 0; i < localCount(); ++i) {
        ssRhs[i].Clear();
        tmRhs[i].Clear();
        rowEqn[i].Clear();
        colEqn[i].Clear();
    }
}

// Only the current layer's element is cleared; the right-hand sides of the batch's other elements
// keep their values.
void BasicStiff::ClearRow(int i) {
    dense.ClearRow(i);
    ssRhs[i][dense.layer()] = 0.0;
    tmRhs[i][dense.layer()] = 0.0;
}

// Row by row, every element of the batch adds its value under its own number: numbers 4 and 7 with
// values 0.5 and 2 add to v[3] and v[6].
void BasicStiff::ssScatter(Vector& v) const {
    for (int i = 0; i < localCount(); ++i) Scatter(rowEqn[i], ssRhs[i], v, 0, depth());
}

void BasicStiff::tmScatter(Vector& v) const {
    for (int i = 0; i < localCount(); ++i) Scatter(rowEqn[i], tmRhs[i], v, 0, depth());
}

void BasicStiff::ChangeRows(const int* map) {
    for (IntBlock& b : rowEqn) Renumber(b, map);
}

void BasicStiff::ChangeCols(const int* map) {
    for (IntBlock& b : colEqn) Renumber(b, map);
}

void BasicStiff::ChangeRow(int i, const int* map) { Renumber(rowEqn[i], map); }
void BasicStiff::ChangeCol(int i, const int* map) { Renumber(colEqn[i], map); }

// The sign matters only for the row. A b[k] of -7 stays -7 in the row, which the scatter then
// skips, while the column gets 7 and still names that equation.
void BasicStiff::SetIntRow(int i, const IntBlock& b) {
    for (int k = 1; k <= depth(); ++k) {
        rowEqn[i][k] = b[k];
        colEqn[i][k] = std::abs(b[k]);
    }
}

void BasicStiff::SetIntCol(int i, const IntBlock& b) {
    for (int k = 1; k <= depth(); ++k) colEqn[i][k] = std::abs(b[k]);
}

void BasicStiff::printEqn() {
    std::ostringstream os;
    for (int i = 0; i < localCount(); ++i)
        for (int k = 0; k < depth(); ++k) os << i << "= " << rowEqn[i][k + 1] << "\n";
    // Selects element 0 for the values printed below. The selection stays in force afterwards, so
    // a following ClearRow acts on element 0, and this method cannot be const.
    dense.SetLayer(0);
    for (int i = 0; i < localCount(); ++i) {
        for (int j = 0; j < dense.colCount(); ++j)
            if (const VectorStatic* e = dense.entry(i, j)) os << (*e)[dense.layer()] << " ";
        os << "\n";
    }
    out::Write(os.str());
}

void BasicStiff::Print(int n) const {
    std::ostringstream os;
    for (int k = 0; k < n; ++k)
        for (int r = 0; r < dense.rowCount(); ++r)
            for (int c = 0; c < dense.colCount(); ++c)
                if (const VectorStatic* e = dense.entry(r, c))
                    os << r << "\t" << c << "\t" << k << "\t" << (*e)[k] << "\n";
    out::Write(os.str());
}

std::ostream& operator<<(std::ostream& os, const BasicStiff& s) {
    os << "\t";
    for (int j = 0; j < s.dense.colCount(); ++j) os << s.colEqn[j][1] << "\t";
    os << "\n" << std::flush;
    for (int i = 0; i < s.dense.rowCount(); ++i) {
        os << s.rowEqn[i][1] << "\t";
        for (int j = 0; j < s.dense.colCount(); ++j) {
            const VectorStatic* e = s.dense.entry(i, j);
            // A pair without an entry prints as 0.0 to keep the columns aligned.
            if (e != nullptr) os << (*e)[0] << "\t";
            else os << "0.0\t";
        }
        os << s.ssRhs[i][s.dense.layer()] << "\n" << std::flush;
    }
    return os;
}

// ---- Stiff ----------------------------------------------------------------

Stiff::Stiff(int a, int b, int d)
    : BasicStiff(a * b, d), blocks_(a), offsets_(static_cast<size_t>(std::max(a, kMaxBlocks)) + 1) {
    for (size_t k = 0; k < offsets_.size(); ++k) offsets_[k] = static_cast<int>(k) * b;
}

// The three attached pointers are left out and so start as null: block operations on the copy go
// to its own storage until Attach is called on it.
Stiff::Stiff(const Stiff& other) : BasicStiff(other), blocks_(other.blocks_), offsets_(other.offsets_) {}

void Stiff::SetSize(int a, int b) {
    dense.SetSize(a * b, a * b);
    if (a + 1 > static_cast<int>(offsets_.size())) offsets_.resize(static_cast<size_t>(a) + 1);
    blocks_ = a;
    for (int k = 0; k <= a; ++k) offsets_[k] = k * b;
}

// Each target is tested separately, so a null one sends only its own contributions to local
// storage.
void Stiff::Attach(Matrix* matrix, Vector* ssVector, Vector* tmVector) {
    matrix_ = matrix;
    ssVector_ = ssVector;
    tmVector_ = tmVector;
}

// With a matrix attached, the equation numbers of row i and column j choose the destination and
// the local entry is untouched. Otherwise v is added to the local entry, and a pair that has none
// drops it.
void Stiff::SumBlock(const Vector& v, int i, int j) {
    if (matrix_ != nullptr) {
        matrix_->AddElement(rowEqn[i], colEqn[j], v);
    } else if (VectorStatic* e = dense.entry(i, j)) {
        *e += v;
    }
}

void Stiff::SubtractBlock(const Vector& v, int i, int j) {
    if (matrix_ != nullptr) {
        matrix_->SubElement(rowEqn[i], colEqn[j], v);
    } else if (VectorStatic* e = dense.entry(i, j)) {
        *e -= v;
    }
}

// Adds to one destination only, so values sent to an attached vector are not also in the local
// side for a later scatter to add again.
void Stiff::Rhs(Vector* global, VectorStatic& local, int i, const Vector& v, double sign) {
    if (global == nullptr) {
        // The local branch uses only whether sign is positive, while the global branch multiplies
        // by it; the callers pass 1 or -1, for which both agree.
        if (sign > 0) local += v;
        else local -= v;
        return;
    }
    for (int k = 0; k < depth(); ++k) {
        int e = rowEqn[i][k + 1];
        // For equation 5, v[k] = 2 and sign = -1, entry 4 of the global vector drops by 2.
        if (e > 0) (*global)[e - 1] += sign * v[k];
    }
}

void EquationMap(Stiff& s, const int* map) { s.ChangeRows(map); }
