// The reference BLAS routines the vector kernels and solvers call, in their
// Fortran calling convention: every argument by address, unit strides.
#ifndef TERVAN_MATH_BLAS_H
#define TERVAN_MATH_BLAS_H

extern "C" {
// Arguments are plain addresses, so the compiler cannot check that x and y hold n elements; the
// caller must see to that.
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
void dscal_(const int* n, const double* a, double* x, const int* incx);
}

namespace blas {

// Taking n and a by value gives the call addresses of local copies. A count of zero or less
// returns before the library is reached, leaving y as it was.
inline void axpy(int n, double a, const double* x, double* y) {
    const int one = 1;
    if (n > 0) daxpy_(&n, &a, x, &one, y, &one);
}
inline void copy(int n, const double* x, double* y) {
    const int one = 1;
    if (n > 0) dcopy_(&n, x, &one, y, &one);
}
// An empty product is 0, matching the empty norm below.
inline double dot(int n, const double* x, const double* y) {
    const int one = 1;
    return n > 0 ? ddot_(&n, x, &one, y, &one) : 0.0;
}
inline double nrm2(int n, const double* x) {
    const int one = 1;
    return n > 0 ? dnrm2_(&n, x, &one) : 0.0;
}
inline void scal(int n, double a, double* x) {
    const int one = 1;
    if (n > 0) dscal_(&n, &a, x, &one);
}

}  // namespace blas

#endif
