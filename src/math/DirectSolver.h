// The direct sparse solver a solver-table entry asks for with `umf` (or
// `lu`): a preconditioner whose solve is the exact solution. Each matrix
// goes to the library that factorises it fastest: KLU below kKluLimit
// unknowns when its analysis foresees at most kKluFillPerUnknown entries
// in the factors per unknown (UMFPACK's fixed set-up per factorisation dominates there), and
// UMFPACK otherwise. Crossing the limit drops the other library's
// factorisation, so nothing is reused across a change of size.
#ifndef TERVAN_MATH_DIRECTSOLVER_H
#define TERVAN_MATH_DIRECTSOLVER_H

#include <memory>

#include "math/Preconditioner.h"

class KLU;
class UMF;

class DirectSolver : public Preconditioner {
public:
    // Measured crossovers on device, 2D and 3D matrices (bench/README.md).
    static constexpr int kKluLimit = 20000;
    static constexpr double kKluFillPerUnknown = 60.0;

    // metis: order UMFPACK's analyses with METIS (the `nd` ordering).
    explicit DirectSolver(bool metis = false);
    ~DirectSolver() override;

    // Factorises A (a finished CompColMatrix) with the library its size
    // picks; throws NumericalError as that library's class does.
    void NewMatrix(Matrix& A) override;
    void solve(Vector& x, Vector& b) override;
    void trans_solve(Vector& x, Vector& b) override;

    // The solver of the last matrix (null before the first, and the other
    // one always null).
    const KLU* klu() const { return klu_.get(); }
    const UMF* umf() const { return umf_.get(); }

private:
    Preconditioner& Active();

    bool metis_;
    std::unique_ptr<KLU> klu_;
    std::unique_ptr<UMF> umf_;
};

#endif
