// The dense LAPACK solves of the quantum and band-structure calculations:
// symmetric and Hermitian eigenproblems and least-squares fits. Every
// routine checks LAPACK's status and throws TervanError
// "Eigensolver error!" (or the fit's message) on a failure, so that no
// command goes on with what a failed solve left in its arrays.
#ifndef TERVAN_DEVICE_LAPACK_H
#define TERVAN_DEVICE_LAPACK_H

#include <complex>
#include <string>
#include <vector>

namespace lapack {

// The largest order of a dense eigenproblem the commands accept.
constexpr int kMaxDenseOrder = 8000;

// All eigenpairs of the symmetric n x n matrix a (column-major, upper
// triangle read; dsyev). Returns the eigenvalues in ascending order; a
// holds the unit eigenvectors, column k for eigenvalue k.
std::vector<double> SymmetricEigen(std::vector<double>& a, int n);
// The m lowest eigenpairs (dsyevx by index, LAPACK's default tolerance);
// the first m columns of a hold their eigenvectors afterwards.
std::vector<double> SymmetricEigenLowest(std::vector<double>& a, int n, int m);
// What a failed partial eigensolve prints before it is refused: how many
// eigenvalues were found of those asked for, then LAPACK's complaint (the
// illegal argument, or the eigenvectors that did not converge with the
// failure indices it reported; `ifail` holds at least `info` entries when
// info > 0).
std::string EigenFailureReport(int found, int asked, int info, const int* ifail);
// All eigenpairs of the Hermitian n x n matrix a (column-major, lower
// triangle read; zheevd). Eigenvalues ascending into w; a holds the
// eigenvectors by column.
void HermitianEigen(std::vector<std::complex<double>>& a, int n, std::vector<double>& w);
// Least squares min |A x - b| for the m x n column-major A (m >= n) and
// nrhs right-hand sides in b (m x nrhs, column-major, leading dimension
// m); the solutions are the first n rows of each column of b afterwards.
// A rank-deficient A is refused with `message`.
void LeastSquares(std::vector<double>& A, int m, int n, std::vector<double>& b, int nrhs, const char* message);

}  // namespace lapack

extern "C" {
void zheev_(const char* jobz, const char* uplo, const int* n, std::complex<double>* a, const int* lda, double* w,
            std::complex<double>* work, const int* lwork, double* rwork, int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
void dsyevx_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, double* work, const int* lwork, int* iwork, int* ifail,
             int* info);
void zheevd_(const char* jobz, const char* uplo, const int* n, std::complex<double>* a, const int* lda, double* w,
             std::complex<double>* work, const int* lwork, double* rwork, const int* lrwork, int* iwork,
             const int* liwork, int* info);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info);
}

#endif
