#include "math/DirectSolver.h"

#include "math/CompressedMatrix.h"
#include "math/KLU.h"
#include "math/UMF.h"
#include "shell/Error.h"
#include "shell/Shell.h"

DirectSolver::DirectSolver(Ordering ordering) : ordering_(ordering) {}

DirectSolver::~DirectSolver() = default;

void DirectSolver::NewMatrix(Matrix& A) {
    if (A.Type() != 1) VESK_panic("the direct solver needs the col matrix format");
    const long n = static_cast<CompColMatrix&>(A).size();
    if (n < kKluLimit) {
        if (!klu_) klu_ = std::make_unique<KLU>();
        // KLU has no dense kernels: a pattern that fills in heavily (a 3D
        // grid) factorises faster with UMFPACK even when small.
        if (klu_->Analyse(A) <= kKluFillPerUnknown * static_cast<double>(n)) {
            umf_.reset();
            klu_->FactorAnalysed();
            return;
        }
    }
    klu_.reset();
    if (!umf_) umf_ = std::make_unique<UMF>();
    // Set before every matrix: it takes effect at the next analysis, which
    // a change of size always brings.
    umf_->SetZerosMayFill(zerosMayFill_);
    umf_->SetMetisOrdering(ordering_ == kMetisOrdering || (ordering_ == kMetisWhenLarge && n >= kMetisLimit));
    umf_->NewMatrix(A);
}

Preconditioner& DirectSolver::Active() {
    if (klu_) return *klu_;
    if (umf_) return *umf_;
    throw NumericalError("Error in the direct solver:  Numeric factorization not performed");
}

const char* DirectSolver::orderingUsed() const {
    if (klu_) return "klu";
    if (umf_) return umf_->orderingUsed();
    return "";
}

void DirectSolver::SetZerosMayFill(bool on) {
    zerosMayFill_ = on;
    if (umf_) umf_->SetZerosMayFill(on);
}

void DirectSolver::solve(Vector& x, Vector& b) { Active().solve(x, b); }

void DirectSolver::trans_solve(Vector& x, Vector& b) { Active().trans_solve(x, b); }
