#include "math/KLU.h"

#include <klu.h>

#include <sstream>

#include "math/CompressedMatrix.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// A refactorisation reuses the pivot order of the last pivot search. When
// the values have moved so far that the estimate drops below this fraction
// of the one that search gave, the kept order is no longer trusted and the
// pivots are searched again.
constexpr double kRefactorRcondDrop = 1e-3;

// A status of KLU's that no shorter step or other values can mend: the
// memory (or the index range) ran out.
bool OutOfMemory(int status) { return status == KLU_OUT_OF_MEMORY || status == KLU_TOO_LARGE; }

}  // namespace

struct KLU::Handles {
    klu_common common;
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric[FactorSlots::kCount] = {nullptr, nullptr};
};

KLU::KLU() : h_(std::make_unique<Handles>()) {
    klu_defaults(&h_->common);
    // A singular matrix stops the factorisation and leaves no factors.
    h_->common.halt_if_singular = 1;
}

KLU::~KLU() {
    FreeNumeric();
    FreeSymbolic();
}

void KLU::FreeNumeric() {
    for (klu_numeric*& numeric : h_->numeric)
        if (numeric != nullptr) klu_free_numeric(&numeric, &h_->common);
    for (double& r : rcond_) r = 0.0;
    slots_.Clear();
}

void KLU::FreeSymbolic() {
    if (h_->symbolic != nullptr) klu_free_symbolic(&h_->symbolic, &h_->common);
}

// A factorisation with a fresh pivot search on the kept analysis; true when
// it succeeded and A is not singular.
bool KLU::Factor(int slot) {
    klu_numeric*& numeric = h_->numeric[slot];
    if (numeric != nullptr) klu_free_numeric(&numeric, &h_->common);
    numeric = klu_factor(colStart_.data(), rowIndex_.data(), values_.data(), h_->symbolic, &h_->common);
    ++numericCount_;
    if (numeric == nullptr || h_->common.status != KLU_OK) return false;
    klu_rcond(h_->symbolic, numeric, &h_->common);
    factorRcond_[slot] = h_->common.rcond;
    return true;
}

// New values on the slot's pivot order; false when a pivot came out zero or
// the order has become poor for these values.
bool KLU::Refactor(int slot) {
    klu_numeric* numeric = h_->numeric[slot];
    int ok = klu_refactor(colStart_.data(), rowIndex_.data(), values_.data(), h_->symbolic, numeric, &h_->common);
    ++refactorCount_;
    if (!ok || h_->common.status != KLU_OK) return false;
    klu_rcond(h_->symbolic, numeric, &h_->common);
    return h_->common.rcond >= kRefactorRcondDrop * factorRcond_[slot];
}

double KLU::Analyse(Matrix& A) {
    if (A.Type() != 1) VESK_panic("the KLU solver needs the col matrix format");
    auto& C = static_cast<CompColMatrix&>(A);
    const int n = static_cast<int>(C.size());
    // A matrix whose compressed pattern is the one analysed last (same
    // stamp) hands over its values alone.
    const long stamp = C.layoutStamp();
    if (h_->symbolic != nullptr && stamp != 0 && stamp == stamp_ && n == order_) {
        C.CopyValues(values_);
        return h_->symbolic->lnz + h_->symbolic->unz;
    }
    bool changed = C.CopyZeroBased(colStart_, rowIndex_, values_) || h_->symbolic == nullptr;
    stamp_ = stamp;
    order_ = n;
    if (n == 0) {
        // Nothing to factorise; solve answers empty vectors. The factors of
        // an earlier, larger system must not survive for that solve.
        FreeNumeric();
        FreeSymbolic();
        return 0.0;
    }
    if (changed) {
        // Neither the analysis nor the factors of another pattern are used.
        FreeNumeric();
        FreeSymbolic();
        h_->symbolic = klu_analyze(n, colStart_.data(), rowIndex_.data(), &h_->common);
        ++symbolicCount_;
        if (h_->symbolic == nullptr) {
            if (OutOfMemory(h_->common.status))
                throw SolverMemoryError("Error in KLU symbolic factorization: out of memory");
            throw NumericalError("Error in KLU symbolic factorization");
        }
    }
    return h_->symbolic->lnz + h_->symbolic->unz;
}

void KLU::NewMatrix(Matrix& A) {
    Analyse(A);
    FactorAnalysed();
}

void KLU::FactorAnalysed() {
    if (order_ == 0) return;
    if (h_->symbolic == nullptr) throw NumericalError("Error in KLU symbolic factorization");
    // The same pattern and values as factors in hand: nothing to do.
    const FactorSlots::Pick pick = slots_.Choose(values_);
    if (pick.reuse) {
        PrintRcond();
        return;
    }
    const int s = pick.slot;
    bool ok = h_->numeric[s] != nullptr && Refactor(s);
    if (!ok) ok = Factor(s);
    if (!ok) {
        // A singular factorisation must not be used by a later solve.
        if (h_->numeric[s] != nullptr) klu_free_numeric(&h_->numeric[s], &h_->common);
        rcond_[s] = 0.0;
        slots_.Failed(s);
        if (OutOfMemory(h_->common.status)) throw SolverMemoryError("Error in KLU numeric factorization: out of memory");
        throw NumericalError("Error in KLU numeric factorization");
    }
    rcond_[s] = h_->common.rcond;
    // The values are read again only through the slot: every later
    // analysis copies the matrix's values afresh.
    slots_.FactorisedSwap(s, values_);
    PrintRcond();
}

void KLU::PrintRcond() const {
    if (simopts.verbosity >= 2) {
        std::ostringstream os;
        os << "KLU RCOND " << rcond() << "\n";
        out::Write(os.str());
    }
}

void KLU::Solve(Vector& x, Vector& b, int transpose) {
    if (b.size() != order_ || x.size() != order_) VESK_panic("Error in KLU:  incompatible matrix dimensions");
    if (order_ == 0) return;
    klu_numeric* numeric = h_->numeric[slots_.current()];
    if (numeric == nullptr) throw NumericalError("Error in KLU:  Numeric factorization not performed");
    for (int i = 0; i < order_; ++i) x[i] = b[i];
    int ok = transpose ? klu_tsolve(h_->symbolic, numeric, order_, 1, x.data(), &h_->common)
                       : klu_solve(h_->symbolic, numeric, order_, 1, x.data(), &h_->common);
    if (!ok) throw NumericalError("Error in KLU solve");
}
