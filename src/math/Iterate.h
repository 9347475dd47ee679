// The iterative methods that solve the linear system of one Newton
// iteration, A x = b, with a finished matrix A and a preconditioner M built
// on it, and return a relative residual. All work on the scaled system: b
// is multiplied by the row scale in place (and stays so) and the solution
// by the column scale (Matrix::RowScale, ColScale). Every solve starts from
// x = inverse(M) b; x must already hold n values.
//
// PreCondOnly applies M once (with UMF a direct solve); BiCGStab and
// Blas_BiCGStab run preconditioned BiCGStab; GMRes restarted GMRES with
// left preconditioning. TranSolve solves transpose(A) x = b the same way.
#ifndef TERVAN_MATH_ITERATE_H
#define TERVAN_MATH_ITERATE_H

#include <vector>

#include "math/Vector.h"

class Matrix;
class Preconditioner;

class Iterate {
public:
    Iterate() = default;
    virtual ~Iterate() = default;
    Iterate(const Iterate&) = delete;
    Iterate& operator=(const Iterate&) = delete;

    // Returns the relative residual at the end. The base does nothing.
    virtual double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x);
    // Unused form; prints a line and returns 1.
    virtual double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x, int&, int&);
    virtual double TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x);

    void SetTolerance(double t) { tolerance_ = t; }
    void SetMaxIter(int n) { maxIter_ = n; }
    double tolerance() const { return tolerance_; }
    int maxIter() const { return maxIter_; }

protected:
    double tolerance_ = 1e-5;
    int maxIter_ = 50;
};

class PreCondOnly : public Iterate {
public:
    // Residual in the largest-value norm.
    double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    // Residual in the 2-norm.
    double TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    using Iterate::Solve;

private:
    VectorDynamic work_;
};

class BiCGStab : public Iterate {
public:
    double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    double TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    using Iterate::Solve;

protected:
    // inPlace: the residual is updated in place with daxpy; zeroOnly: the
    // initial norm is replaced by 1 only when exactly 0 (else below 1e-30).
    double Run(Matrix& A, Preconditioner& M, Vector& b, Vector& x, bool transpose, bool inPlace, bool zeroOnly);

    VectorDynamic r_, rtilde_, p_, phat_, s_, shat_, t_, v_;
};

class Blas_BiCGStab : public BiCGStab {
public:
    double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    double TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    using Iterate::Solve;
};

class GMRes : public Iterate {
public:
    // Restart lengths up to this one fit the storage made at construction;
    // longer ones grow it.
    static constexpr int kMaxRestart = 10;

    GMRes();
    double Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    double TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) override;
    using Iterate::Solve;
    // Restart length m (6 by default), at least 1: below 1 throws
    // TervanError.
    void SetRestart(int m);
    int restart() const { return restart_; }

private:
    double Run(Matrix& A, Preconditioner& M, Vector& b, Vector& x, bool transpose);
    void Update(Vector& x, int k);

    // H(k, i) of the Hessenberg matrix, (restart + 1) by (restart + 1).
    double& H(int k, int i) { return H_[static_cast<size_t>(k) * static_cast<size_t>(restart_ + 1) + i]; }

    int restart_ = 6;
    std::vector<double> H_;
    std::vector<VectorDynamic> v_;  // the Krylov basis, restart + 1 vectors
    VectorDynamic r_, w_, z_;
    VectorDynamic s_, cs_, sn_;
    std::vector<double> y_;  // work of Update
};

#endif
