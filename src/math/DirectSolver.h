// The direct sparse solver a solver-table entry asks for with `umf` (or
// `lu`): a preconditioner whose solve is the exact solution. Each matrix
// goes to the library that factorises it fastest: KLU below kKluLimit
// unknowns when its analysis foresees at most kKluFillPerUnknown entries
// in the factors per unknown (UMFPACK's fixed set-up per factorisation dominates there), and
// UMFPACK otherwise. Crossing the limit drops the other library's
// factorisation, so nothing is reused across a change of size.
//
// UMFPACK's analyses are ordered by its own choice (AMD on the symmetric
// pattern), by METIS's nested dissection, or, for the default of 3D
// systems, by METIS from kMetisLimit equations on: there nested dissection
// leaves the factors of a 3D grid far less fill than AMD does.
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
    static constexpr int kMetisLimit = 4000;

    enum Ordering {
        kOwnOrdering,     // UMFPACK's own choice
        kMetisOrdering,   // METIS (the `nd` ordering)
        kMetisWhenLarge,  // METIS from kMetisLimit equations on, else UMFPACK's own
    };

    explicit DirectSolver(Ordering ordering = kOwnOrdering);
    ~DirectSolver() override;

    // Factorises A (a finished CompColMatrix) with the library its size
    // picks; throws NumericalError as that library's class does.
    void NewMatrix(Matrix& A) override;
    void solve(Vector& x, Vector& b) override;
    void trans_solve(Vector& x, Vector& b) override;
    // Passed on to UMFPACK's solver (KLU analyses every entry anyway).
    void SetZerosMayFill(bool on) override;

    // The solver of the last matrix (null before the first, and the other
    // one always null).
    const KLU* klu() const { return klu_.get(); }
    const UMF* umf() const { return umf_.get(); }
    // The ordering of the last analysis: "klu" when KLU has the matrix,
    // else UMF::orderingUsed ("metis", "amd", ...); "" before any.
    const char* orderingUsed() const;

private:
    Preconditioner& Active();

    Ordering ordering_;
    bool zerosMayFill_ = false;
    std::unique_ptr<KLU> klu_;
    std::unique_ptr<UMF> umf_;
};

#endif
