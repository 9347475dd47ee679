/*
 * Wraps LAPACK drivers for eigenproblems and least squares behind vectors that own their
 * workspace. Each solver calls its driver twice with the same matrix arguments: first with a
 * length of -1, which only asks for the best workspace size, then for the solution. The matrix
 * passed in is overwritten by the solution or by factors, so a caller who still needs it must keep
 * a copy. A nonzero status of the second call ends in an exception.
 */
#include "device/Lapack.h"

#include <algorithm>
#include <cmath>

#include "shell/Error.h"
#include "shell/Output.h"

namespace lapack {

namespace {

[[noreturn]] void Failed(int info) {
    throw TervanError("Eigensolver error! (LAPACK status " + std::to_string(info) + ")", {"TERVAN", "EIGEN"});
}

}  // namespace

// A negative info is the number of an illegal argument, a positive one the count of eigenvectors
// that did not converge. ifail is read only in the second case: info = 2 with ifail 3, 5 lists "3
// 5 ".
std::string EigenFailureReport(int found, int asked, int info, const int* ifail) {
    std::string text = "Found " + std::to_string(found) + " eigenvalues of " + std::to_string(asked) + "\n";
    if (info < 0) text += std::to_string(-info) + "-th argument had an illegal value\n";
    if (info > 0) {
        text += std::to_string(info) + " eigenvectors failed to converge with indicies:\n";
        for (int k = 0; k < info; ++k) text += std::to_string(ifail[k]) + " ";
        text += "\n";
    }
    return text;
}

std::vector<double> SymmetricEigen(std::vector<double>& a, int n) {
    std::vector<double> w(n);
    // LAPACK demands a leading dimension of at least 1, so an empty matrix is answered without
    // calling it.
    if (n == 0) return w;
    int info = 0, lwork = -1;
    double query = 0.0;
    dsyev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info);
    // 3n - 1 is the least dsyev accepts; the maximum guards against a smaller answer from the
    // query.
    lwork = std::max(3 * n - 1, static_cast<int>(query));
    std::vector<double> work(lwork);
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    if (info != 0) Failed(info);
    return w;
}

// Needs 1 <= m <= n. The returned vector has n entries, as dsyevx requires, but only the first m
// are eigenvalues.
std::vector<double> SymmetricEigenLowest(std::vector<double>& a, int n, int m) {
    std::vector<double> w(n, 0.0), z(static_cast<size_t>(n) * m, 0.0);
    std::vector<int> iwork(5 * static_cast<size_t>(n)), ifail(n);
    // vl and vu are ignored when selecting by index, and a negative abstol selects the default
    // tolerance.
    const double vl = 0.0, vu = 0.0, abstol = -1.0;
    const int il = 1, iu = m;
    int found = 0, info = 0, lwork = -1;
    double query = 0.0;
    dsyevx_("V", "I", "U", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &n, &query,
            &lwork, iwork.data(), ifail.data(), &info);
    lwork = std::max(8 * n, static_cast<int>(query));
    std::vector<double> work(lwork);
    dsyevx_("V", "I", "U", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &n,
            work.data(), &lwork, iwork.data(), ifail.data(), &info);
    if (info != 0 || found != m) {
        // Printed before the throw because the exception carries only the status number.
        out::Write(EigenFailureReport(found, m, info, ifail.data()));
        Failed(info);
    }
    // z holds n * m values, so only the first m columns of a are replaced; the others keep what
    // dsyevx left there and are not eigenvectors.
    std::copy(z.begin(), z.end(), a.begin());
    return w;
}

void HermitianEigen(std::vector<std::complex<double>>& a, int n, std::vector<double>& w) {
    w.assign(n, 0.0);
    if (n == 0) return;
    int info = 0, lwork = -1, lrwork = -1, liwork = -1, iquery = 0;
    std::complex<double> query;
    double rquery = 0.0;
    zheevd_("V", "L", &n, a.data(), &n, w.data(), &query, &lwork, &rquery, &lrwork, &iquery, &liwork, &info);
    // The lower bounds are the minimum sizes for zheevd with eigenvectors; for n = 6 they are 48
    // complex, 103 real and 33 integer entries.
    lwork = std::max(n * n + 2 * n, static_cast<int>(query.real()));
    lrwork = std::max(2 * n * n + 5 * n + 1, static_cast<int>(rquery));
    liwork = std::max(5 * n + 3, iquery);
    std::vector<std::complex<double>> work(lwork);
    std::vector<double> rwork(lrwork);
    std::vector<int> iwork(liwork);
    zheevd_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &lrwork, iwork.data(),
            &liwork, &info);
    if (info != 0) Failed(info);
}

void LeastSquares(std::vector<double>& A, int m, int n, std::vector<double>& b, int nrhs, const char* message) {
    int info = 0, lwork = -1;
    double query = 0.0;
    dgels_("N", &m, &n, &nrhs, A.data(), &m, b.data(), &m, &query, &lwork, &info);
    // For m >= n the sum covers the minimum of dgels, n + max(n, nrhs).
    lwork = std::max(m + n + nrhs, static_cast<int>(query));
    std::vector<double> work(lwork);
    dgels_("N", &m, &n, &nrhs, A.data(), &m, b.data(), &m, work.data(), &lwork, &info);
    // A positive status means a zero on the diagonal of the triangular factor, the sign of a
    // rank-deficient A.
    if (info != 0) throw TervanError(message, {"TERVAN", "FIT"});
    // NaN or infinity can pass through dgels with status 0. The whole of b is checked, including
    // the residual rows below the first n.
    for (double v : b)
        if (!std::isfinite(v)) throw TervanError(message, {"TERVAN", "FIT"});
}

}  // namespace lapack
