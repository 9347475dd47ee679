#include "math/UMF.h"

#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <sstream>
#include <string>

#include "math/CompressedMatrix.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

static_assert(UMFPACK_CONTROL <= 20 && UMFPACK_INFO <= 90, "UMFPACK arrays are larger than expected");

namespace {

// UMFPACK's reports go through the system's output layer like every other
// printout.
int RoutePrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = out::Format(fmt, ap);
    va_end(ap);
    out::Write(text);
    return static_cast<int>(text.size());
}

}  // namespace

UMF::UMF() {
    SuiteSparse_config.printf_func = RoutePrintf;
    // The library's defaults, its iterative refinement included: a solve
    // of an ill-conditioned system improves its own answer.
    umfpack_di_defaults(control_);
    for (double& v : info_) v = 0.0;
}

UMF::~UMF() {
    FreeNumeric();
    umfpack_di_free_symbolic(&symbolic_);
}

void UMF::FreeNumeric() {
    for (void*& numeric : numeric_) umfpack_di_free_numeric(&numeric);
    slots_.Clear();
}

void UMF::SetMetisOrdering(bool on) {
    control_[UMFPACK_ORDERING] = on ? UMFPACK_ORDERING_METIS : UMFPACK_DEFAULT_ORDERING;
    // With METIS each chain of frontal matrices gets the working array the
    // analysis foresees from the start instead of half of it, grown on
    // demand: the same flops in 9-24 % less time on 3D grids (interleaved
    // rounds, bench/README.md). Other orderings keep the library's
    // default, measured or not, and factorise as before.
    control_[UMFPACK_FRONT_ALLOC_INIT] = on ? 1.0 : UMFPACK_DEFAULT_FRONT_ALLOC_INIT;
}

const char* UMF::orderingUsed() const {
    if (symbolicCount_ == 0) return "";
    switch (orderingUsed_) {
        case UMFPACK_ORDERING_METIS: return "metis";
        case UMFPACK_ORDERING_AMD: return "amd";
        case UMFPACK_ORDERING_NONE: return "none";
        default: return "other";
    }
}

void UMF::NewMatrix(Matrix& A) {
    if (A.Type() == 0) VESK_panic("triplet no longer supported with umf");
    if (A.Type() == 2) VESK_panic("row matrix format not available with umfpack");
    auto& C = static_cast<CompColMatrix&>(A);
    const int n = static_cast<int>(C.size());
    // A new pattern (or none analysed yet) needs a new symbolic analysis.
    bool valuesChanged = true;
    bool changed = C.CopyZeroBased(colStart_, rowIndex_, values_, &valuesChanged) || symbolic_ == nullptr;
    // Every value as last handed in (a confirming Newton iteration): the
    // current factorisation is this matrix's, when there is one.
    if (!valuesChanged && !changed && n == order_ && n > 0 && slots_.ReuseCurrent()) {
        PrintRcond();
        return;
    }
    order_ = n;
    if (n == 0) {
        // Nothing to factorise; solve answers empty vectors. A factorisation
        // of an earlier, larger system must not survive for that solve.
        FreeNumeric();
        umfpack_di_free_symbolic(&symbolic_);
        return;
    }
    if (changed) kept_.assign(values_.size(), 0);
    if (KeepNonzeros() || changed) {
        // No factorisation of another pattern is ever used again.
        FreeNumeric();
        umfpack_di_free_symbolic(&symbolic_);
        BuildFactorPattern();
        GatherFactorValues();
        int status = umfpack_di_symbolic(n, n, factorStart_.data(), factorRow_.data(), factorValues_.data(),
                                         &symbolic_, control_, info_);
        umfpack_di_report_status(control_, status);
        ++symbolicCount_;
        if (status != UMFPACK_OK) {
            umfpack_di_free_symbolic(&symbolic_);
            throw NumericalError("Error in UMFPACK symbolic factorization");
        }
        orderingUsed_ = static_cast<int>(info_[UMFPACK_ORDERING_USED]);
        if (simopts.verbosity >= 2) out::Write(std::string("UMFPACK ordering ") + orderingUsed() + "\n");
    }
    GatherFactorValues();
    // The same pattern and the same values as factors in hand (a linear
    // problem at a constant step): those factors are this matrix's.
    const FactorSlots::Pick pick = slots_.Choose(factorValues_);
    if (pick.reuse) {
        PrintRcond();
        return;
    }
    const int s = pick.slot;
    umfpack_di_free_numeric(&numeric_[s]);
    int status = umfpack_di_numeric(factorStart_.data(), factorRow_.data(), factorValues_.data(), symbolic_,
                                    &numeric_[s], control_, info_);
    umfpack_di_report_status(control_, status);
    ++numericCount_;
    if (status != UMFPACK_OK) {
        // A singular factorisation must not be used by a later solve.
        umfpack_di_free_numeric(&numeric_[s]);
        slots_.Failed(s);
        throw NumericalError("Error in UMFPACK numeric factorization");
    }
    rcond_[s] = info_[UMFPACK_RCOND];
    slots_.Factorised(s, factorValues_);
    PrintRcond();
}

bool UMF::KeepNonzeros() {
    bool grown = false;
    for (int j = 0; j < order_; ++j)
        for (int p = colStart_[j]; p < colStart_[j + 1]; ++p) {
            if (kept_[p]) continue;
            // A NaN is not 0.0 either: it joins and the factorisation reports it.
            if (values_[p] != 0.0 || rowIndex_[p] == j) {
                kept_[p] = 1;
                grown = true;
            }
        }
    return grown;
}

void UMF::BuildFactorPattern() {
    factorStart_.assign(static_cast<size_t>(order_) + 1, 0);
    factorRow_.clear();
    for (int j = 0; j < order_; ++j) {
        for (int p = colStart_[j]; p < colStart_[j + 1]; ++p)
            if (kept_[p]) factorRow_.push_back(rowIndex_[p]);
        factorStart_[j + 1] = static_cast<int>(factorRow_.size());
    }
    factorValues_.resize(factorRow_.size());
}

void UMF::GatherFactorValues() {
    size_t q = 0;
    for (size_t p = 0; p < values_.size(); ++p)
        if (kept_[p]) factorValues_[q++] = values_[p];
}

void UMF::PrintRcond() const {
    if (simopts.verbosity >= 2) {
        std::ostringstream os;
        os << "UMFPACK RCOND " << rcond_[slots_.current()] << "\n";
        out::Write(os.str());
    }
}

void UMF::Solve(Vector& x, Vector& b, int transpose) {
    void* numeric = numeric_[slots_.current()];
    if (order_ == 0 && numeric == nullptr) {
        if (x.size() != 0 || b.size() != 0) VESK_panic("Error in UMFPACK:  incompatible matrix dimensions");
        return;
    }
    int rows = 0, cols = 0, lnz = 0, unz = 0, diag = 0;
    int status = umfpack_di_get_lunz(&lnz, &unz, &rows, &cols, &diag, numeric);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK:  Numeric factorization not performed");
    if (rows != order_ || cols != order_ || b.size() != order_ || x.size() != order_)
        VESK_panic("Error in UMFPACK:  incompatible matrix dimensions");
    const int sys = transpose ? UMFPACK_At : UMFPACK_A;
    // The plain back-substitution first; the library's refinement (a
    // residual, its backward error and a second back-substitution, three
    // times the cost) only when that answer is not backward stable.
    const size_t n = static_cast<size_t>(order_);
    intWork_.resize(n);
    work_.resize(5 * n);
    double plain[UMFPACK_CONTROL];
    for (int k = 0; k < UMFPACK_CONTROL; ++k) plain[k] = control_[k];
    plain[UMFPACK_IRSTEP] = 0;
    status = umfpack_di_wsolve(sys, factorStart_.data(), factorRow_.data(), factorValues_.data(), x.data(), b.data(),
                               numeric, plain, info_, intWork_.data(), work_.data());
    umfpack_di_report_status(control_, status);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK solve");
    if (BackwardError(x, b, transpose) <= backwardBar_) return;
    ++refinedCount_;
    status = umfpack_di_wsolve(sys, factorStart_.data(), factorRow_.data(), factorValues_.data(), x.data(), b.data(),
                               numeric, control_, info_, intWork_.data(), work_.data());
    umfpack_di_report_status(control_, status);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK solve");
}

double UMF::BackwardError(const Vector& x, const Vector& b, int transpose) {
    const int n = order_;
    // r = b - op(A) x and d = |b| + |op(A)| |x|, row by row of op(A).
    double* r = work_.data();
    double* d = r + n;
    for (int i = 0; i < n; ++i) {
        r[i] = b[i];
        d[i] = std::fabs(b[i]);
    }
    for (int j = 0; j < n; ++j)
        for (int p = factorStart_[j]; p < factorStart_[j + 1]; ++p) {
            const int i = factorRow_[p];
            const double a = factorValues_[p];
            if (transpose) {
                r[j] -= a * x[i];
                d[j] += std::fabs(a * x[i]);
            } else {
                r[i] -= a * x[j];
                d[i] += std::fabs(a * x[j]);
            }
        }
    double omega = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = std::fabs(r[i]);
        // A NaN or infinity anywhere is no answer at all.
        if (!(e <= d[i] * 1e300)) return HUGE_VAL;
        if (e > 0.0) omega = std::max(omega, e / d[i]);
    }
    return omega;
}
