// A preconditioner M built from a finished matrix once per Newton iteration
// (NewMatrix) and applied by the iterative methods (solve, trans_solve).
// The base class is itself the diagonal preconditioner: M = diag(A).
// In both solves the first argument receives the result and the second is
// the right-hand side; x must already hold n values, b is not changed.
#ifndef TERVAN_MATH_PRECONDITIONER_H
#define TERVAN_MATH_PRECONDITIONER_H

#include "math/Vector.h"

class Matrix;

class Preconditioner {
public:
    Preconditioner() = default;
    virtual ~Preconditioner() = default;
    Preconditioner(const Preconditioner&) = delete;
    Preconditioner& operator=(const Preconditioner&) = delete;

    // Takes the reciprocals of A's diagonal (a zero diagonal gives an
    // infinite factor; nothing is checked). Any matrix form.
    virtual void NewMatrix(Matrix& A);
    // x = inverse(M) b.
    virtual void solve(Vector& x, Vector& b);
    // x = inverse(transpose(M)) b.
    virtual void trans_solve(Vector& x, Vector& b);
    // Whether the exact zeros of the matrices that follow may become
    // nonzero in later ones (the equations' Jacobian reads the unknowns):
    // a factorisation that leaves zeros out of its analysis may then take
    // them in from the first. Nothing here.
    virtual void SetZerosMayFill(bool) {}

    // Entry k (1 <= k <= n) is 1 / (diagonal entry k).
    const VectorDynamic& inverseDiagonal() const { return inverseDiagonal_; }

protected:
    VectorDynamic inverseDiagonal_;
};

#endif
