/*
 * Solves a linear system by a single preconditioner application, by BiCGStab or by restarted
 * GMRES. They share one course: scale b, start x from the preconditioner, improve it where the
 * method iterates, then scale x. System binds matrix, preconditioner and direction, so one Run per
 * iterative method serves both Solve and TranSolve. Each exit of a Run passes through ScaleOut,
 * because the iterations work on the scaled unknowns. Reaching the iteration limit raises no
 * error; the caller has to judge the returned residual.
 */
#include "math/Iterate.h"

#include <cmath>
#include <string>

#include "math/Blas.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// The system in its normal or transposed direction.
struct System {
    Matrix& A;
    Preconditioner& M;
    bool transpose;

    // With R A C as the scaled matrix, its transpose is C transpose(A) R, so the transposed system
    // swaps the two scalings: b takes the column scale and x the row scale.
    void ScaleIn(Vector& b) { transpose ? A.ColScale(b) : A.RowScale(b); }
    void ScaleOut(Vector& x) { transpose ? A.RowScale(x) : A.ColScale(x); }
    void Mult(const Vector& x, Vector& y) { transpose ? A.TransposeMult(x, y) : A.Multiply(x, y); }
    void Prec(Vector& x, Vector& b) { transpose ? M.trans_solve(x, b) : M.solve(x, b); }
};

double Dot(const Vector& a, const Vector& b) { return blas::dot(a.size(), a.data(), b.data()); }
double Norm(const Vector& a) { return blas::nrm2(a.size(), a.data()); }

// Chooses cs and sn so that ApplyPlaneRotation turns (dx, dy) into (r, 0). Dividing by the larger
// of the two keeps t within 1, so its square cannot overflow. For dx = 3 and dy = 4, t is 0.75, sn
// 0.8 and cs 0.6, and the rotated pair is (5, 0).
void GeneratePlaneRotation(double dx, double dy, double& cs, double& sn) {
    if (dy == 0.0) {
        cs = 1.0;
        sn = 0.0;
    } else if (std::fabs(dy) > std::fabs(dx)) {
        double t = dx / dy;
        sn = 1.0 / std::sqrt(1.0 + t * t);
        cs = t * sn;
    } else {
        double t = dy / dx;
        cs = 1.0 / std::sqrt(1.0 + t * t);
        sn = t * cs;
    }
}

void ApplyPlaneRotation(double& dx, double& dy, double cs, double sn) {
    // The new dx waits in t because the next line still needs the old one.
    double t = cs * dx + sn * dy;
    dy = cs * dy - sn * dx;
    dx = t;
}

}  // namespace

// ---- base -----------------------------------------------------------------

double Iterate::Solve(Matrix&, Preconditioner&, Vector&, Vector&) { return 1.0; }

double Iterate::Solve(Matrix&, Preconditioner&, Vector&, Vector&, int&, int&) {
    out::Write(" What are you doing here in iterate.h \n");
    return 1.0;
}

double Iterate::TranSolve(Matrix&, Preconditioner&, Vector&, Vector&) { return 1.0; }

// ---- PreCondOnly ----------------------------------------------------------

double PreCondOnly::Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    A.RowScale(b);
    M.solve(x, b);
    work_.ReSize(x.size());
    A.Multiply(x, work_);
    work_ -= b;
    double nb = b.normI();
    // For a zero right-hand side the residual is returned as an absolute value.
    if (nb == 0.0) nb = 1.0;
    // The residual is formed first, since it belongs to the scaled system and the unscaled x would
    // not fit A there.
    A.ColScale(x);
    return work_.normI() / nb;
}

double PreCondOnly::TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    A.ColScale(b);
    M.trans_solve(x, b);
    work_.ReSize(x.size());
    A.TransposeMult(x, work_);
    work_ -= b;
    double nb = Norm(b);
    if (nb == 0.0) nb = 1.0;
    A.RowScale(x);
    return Norm(work_) / nb;
}

// ---- BiCGStab -------------------------------------------------------------

double BiCGStab::Run(Matrix& A, Preconditioner& M, Vector& b, Vector& x, bool transpose, bool inPlace,
                    bool zeroOnly) {
    System sys{A, M, transpose};
    const int n = x.size();
    sys.ScaleIn(b);
    r_.ReSize(n);
    rtilde_.ReSize(n);
    sys.Prec(x, b);
    sys.Mult(x, r_);
    r_.aypx(b, -1.0);  // r = b - A x
    // Residuals are measured against the starting one, not against b: a start at 1e-3 with
    // tolerance 1e-5 has to come down to about 1e-8.
    double r0 = Norm(r_);
    if (zeroOnly ? r0 == 0.0 : std::fabs(r0) < 1e-30) r0 = 1.0;
    rtilde_ = r_;
    double resid = Norm(r_) / r0;
    if (resid <= tolerance_) {
        sys.ScaleOut(x);
        return resid;
    }
    for (VectorDynamic* w : {&p_, &phat_, &s_, &shat_, &t_, &v_}) w->ReSize(n);
    // Zero vectors and unit scalars make the first pass need no special case: beta becomes rho,
    // and the direction is r alone.
    p_ = 0.0;
    v_ = 0.0;
    double rho1 = 1.0, alpha = 1.0, omega = 1.0;
    for (int i = 1; i <= maxIter_; ++i) {
        double rho = Dot(rtilde_, r_);
        // With rho zero the method cannot build a further direction, so the x reached so far is
        // returned.
        if (rho == 0.0) {
            sys.ScaleOut(x);
            return Norm(r_) / r0;
        }
        double beta = (rho / rho1) * (alpha / omega);
        // Together these two lines form p = r + beta (p - omega v).
        p_.wpax(p_, v_, -omega);
        p_.aypx(r_, beta);
        sys.Prec(phat_, p_);
        sys.Mult(phat_, v_);
        alpha = rho / Dot(rtilde_, v_);
        // Both branches give the same s = r - alpha v. In place, r_ itself becomes s, which is why
        // the later update subtracts only omega t from it.
        if (inPlace) {
            blas::axpy(n, -alpha, v_.data(), r_.data());
            s_ = r_;
        } else {
            s_.wpax(r_, v_, -alpha);
        }
        sys.Prec(shat_, s_);
        sys.Mult(shat_, t_);
        // This omega makes the norm of s - omega t smallest.
        omega = Dot(t_, s_) / Dot(t_, t_);
        x.wpax(x, phat_, alpha);
        x.wpax(x, shat_, omega);
        if (inPlace) blas::axpy(n, -omega, t_.data(), r_.data());
        else r_.wpax(s_, t_, -omega);
        resid = Norm(r_) / r0;
        if (resid < tolerance_) {
            sys.ScaleOut(x);
            return resid;
        }
        // The next beta would divide by omega.
        if (omega == 0.0) {
            sys.ScaleOut(x);
            return Norm(r_) / r0;
        }
        rho1 = rho;
    }
    sys.ScaleOut(x);
    return resid;
}

double BiCGStab::Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    return Run(A, M, b, x, false, false, false);
}

double BiCGStab::TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    // The transposed solve keeps the initial norm unless it is exactly 0.
    return Run(A, M, b, x, true, false, true);
}

double Blas_BiCGStab::Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    return Run(A, M, b, x, false, true, true);
}

double Blas_BiCGStab::TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) {
    return Run(A, M, b, x, true, true, true);
}

// ---- GMRes ----------------------------------------------------------------

GMRes::GMRes() : s_(kMaxRestart + 1), cs_(kMaxRestart + 1), sn_(kMaxRestart + 1) {
    v_.resize(kMaxRestart + 1);
    for (VectorDynamic& v : v_) v.ReSize(256);
    r_.ReSize(256);
    w_.ReSize(256);
    z_.ReSize(256);
    SetRestart(6);
}

void GMRes::SetRestart(int m) {
    if (m < 1)
        throw TervanError("GMRes needs a restart length of at least 1, not " + std::to_string(m), {"TERVAN", "SIZE"});
    // A longer restart than the storage holds grows it: one more basis
    // vector per step, and the Hessenberg matrix.
    if (static_cast<size_t>(m) + 1 > v_.size()) v_.resize(static_cast<size_t>(m) + 1);
    restart_ = m;
    // H is addressed with a stride of restart_ + 1, so it is rebuilt with each new length. For m =
    // 6 the stride is 7 and H(2, 3) lies at 2 * 7 + 3 = 17.
    H_.assign(static_cast<size_t>(m + 1) * static_cast<size_t>(m + 1), 0.0);
    s_.ReSize(m + 1);
    cs_.ReSize(m + 1);
    sn_.ReSize(m + 1);
}

// Back-substitutes through the triangle that the rotations left in columns 0 to k of H, then adds
// that combination of basis vectors to x. The work is done on a copy of s_.
void GMRes::Update(Vector& x, int k) {
    std::vector<double>& y = y_;
    y.resize(static_cast<size_t>(k) + 1);
    for (int i = 0; i <= k; ++i) y[i] = s_[i];
    for (int i = k; i >= 0; --i) {
        y[i] /= H(i, i);
        for (int j = i - 1; j >= 0; --j) y[j] -= H(j, i) * y[i];
    }
    for (int j = 0; j <= k; ++j) blas::axpy(x.size(), y[j], v_[j].data(), x.data());
}

double GMRes::Run(Matrix& A, Preconditioner& M, Vector& b, Vector& x, bool transpose) {
    System sys{A, M, transpose};
    const int m = restart_;
    const int n = x.size();
    sys.ScaleIn(b);
    w_.ReSize(b.size());
    r_.ReSize(n);
    sys.Prec(x, b);
    // x is inverse(M) b at this point, so normb measures the preconditioned right-hand side,
    // matching the preconditioned residuals divided by it.
    double normb = Norm(x);
    auto residual = [&]() {  // r = inverse(M) (b - A x)
        sys.Mult(x, r_);
        w_ = r_;
        w_.aypx(b, -1.0);
        sys.Prec(r_, w_);
        return Norm(r_);
    };
    double beta = residual();
    if (normb == 0.0) normb = 1.0;
    double resid = beta / normb;
    if (resid <= tolerance_) {
        sys.ScaleOut(x);
        return resid;
    }
    for (int i = 0; i <= m; ++i) v_[i].ReSize(n);
    z_.ReSize(n);
    // j counts steps across restarts: a limit of 50 with restart 6 allows eight full cycles and a
    // ninth of two steps.
    int j = 1;
    while (j <= maxIter_) {
        v_[0] = r_;
        v_[0] *= 1.0 / beta;
        s_ = 0.0;
        s_[0] = beta;
        int i = 0;
        for (; i < m && j <= maxIter_; ++i, ++j) {
            sys.Mult(v_[i], w_);
            sys.Prec(z_, w_);
            // Each projection is taken from the z_ already reduced by the previous ones (modified
            // Gram-Schmidt), which keeps the basis closer to orthogonal in rounded arithmetic.
            for (int k = 0; k <= i; ++k) {
                H(k, i) = Dot(z_, v_[k]);
                blas::axpy(n, -H(k, i), v_[k].data(), z_.data());
            }
            H(i + 1, i) = Norm(z_);
            v_[i + 1] = z_;
            v_[i + 1] *= 1.0 / H(i + 1, i);
            // The new column first goes through the earlier rotations, in their order; only then
            // can a new one be chosen that zeroes its subdiagonal entry.
            for (int k = 0; k < i; ++k) ApplyPlaneRotation(H(k, i), H(k + 1, i), cs_[k], sn_[k]);
            GeneratePlaneRotation(H(i, i), H(i + 1, i), cs_[i], sn_[i]);
            ApplyPlaneRotation(H(i, i), H(i + 1, i), cs_[i], sn_[i]);
            ApplyPlaneRotation(s_[i], s_[i + 1], cs_[i], sn_[i]);
            // The last entry of the rotated right-hand side is the least-squares residual, so
            // progress is known without forming x.
            resid = std::fabs(s_[i + 1]) / normb;
            if (resid < tolerance_) {
                Update(x, i);
                sys.ScaleOut(x);
                return resid;
            }
        }
        // The loop left i one past the last finished column.
        Update(x, i - 1);
        // The residual is computed afresh from x, replacing the estimate, and its norm scales the
        // first basis vector of the next cycle.
        beta = residual();
        resid = beta / normb;
        if (resid < tolerance_) break;
    }
    sys.ScaleOut(x);
    return resid;
}

double GMRes::Solve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) { return Run(A, M, b, x, false); }

double GMRes::TranSolve(Matrix& A, Preconditioner& M, Vector& b, Vector& x) { return Run(A, M, b, x, true); }
