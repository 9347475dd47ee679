/*
 * Arithmetic on arrays of doubles, with two kinds of storage behind one base: a fixed block inside
 * the object, and a heap array that grows on demand. The base works on data_, size_ and capacity_,
 * which the derived constructors set up; assignment goes through the virtual ReSize, so each kind
 * decides how to make room. Apart from assignment and the function forms that take over their
 * argument's size, the arithmetic runs over the destination's own size_ and reads that many values
 * from each operand without comparing sizes. The destination must therefore be sized first.
 */
#include "math/Vector.h"

#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "math/Blas.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// ---- base -----------------------------------------------------------------

Vector& Vector::operator=(double s) {
    // +0 (every bit clear), the common case of clearing scratch blocks.
    if (s == 0.0 && !std::signbit(s)) {
        // The sign test above matters because clearing bytes can only produce +0; a request for
        // -0.0 falls through to the loop, which keeps the sign.
        if (size_ > 0) std::memset(data_, 0, sizeof(double) * static_cast<size_t>(size_));
        return *this;
    }
    for (int i = 0; i < size_; ++i) data_[i] = s;
    return *this;
}

// Reached only when a derived class does not supply its own ReSize; assigning from another Vector
// calls it too.
void Vector::ReSize(int) { VESK_panic("virtual base class Vector::ReSize called"); }

Vector& Vector::operator=(const Vector& other) {
    if (this == &other) return *this;
    // Must come before the copy: it can replace data_ as well as set size_, and both are read on
    // the next line.
    ReSize(other.size_);
    blas::copy(size_, other.data_, data_);
    return *this;
}

void Vector::Clear() {
    for (int i = 0; i < size_; ++i) data_[i] = 0.0;
}

Vector& Vector::operator+=(const Vector& a) {
    blas::axpy(size_, 1.0, a.data_, data_);
    return *this;
}

Vector& Vector::operator-=(const Vector& a) {
    blas::axpy(size_, -1.0, a.data_, data_);
    return *this;
}

Vector& Vector::operator*=(const Vector& a) {
    for (int i = 0; i < size_; ++i) data_[i] *= a.data_[i];
    return *this;
}

Vector& Vector::operator/=(const Vector& a) {
    for (int i = 0; i < size_; ++i) data_[i] /= a.data_[i];
    return *this;
}

Vector& Vector::operator*=(double s) {
    blas::scal(size_, s, data_);
    return *this;
}

void Vector::MultSum(const Vector& a, const Vector& b) {
    // Accumulates onto the present contents, so the destination needs valid values beforehand,
    // unlike in Mult, which overwrites them.
    for (int i = 0; i < size_; ++i) data_[i] = a.data_[i] * b.data_[i] + data_[i];
}

void Vector::MultSum(const Vector& a, const Vector& b, const Vector& c) {
    for (int i = 0; i < size_; ++i) data_[i] = (a.data_[i] * b.data_[i]) * c.data_[i] + data_[i];
}

void Vector::Mult(const Vector& a, const Vector& b) {
    for (int i = 0; i < size_; ++i) data_[i] = a.data_[i] * b.data_[i];
}

void Vector::Div(const Vector& a, const Vector& b) {
    for (int i = 0; i < size_; ++i) data_[i] = a.data_[i] / b.data_[i];
}

void Vector::MultScale(const Vector& a, const Vector& b, double s) {
    for (int i = 0; i < size_; ++i) data_[i] = (a.data_[i] * b.data_[i]) * s;
}

// Scales the vector itself and then adds y: with s = 2, an element 3 and y = 1 give 7.
void Vector::aypx(const Vector& y, double s) {
    for (int i = 0; i < size_; ++i) data_[i] = data_[i] * s + y.data_[i];
}

void Vector::wpax(const Vector& w, const Vector& x, double s) {
    for (int i = 0; i < size_; ++i) data_[i] = x.data_[i] * s + w.data_[i];
}

void Vector::Average(const Vector& a, const Vector& b) {
    for (int i = 0; i < size_; ++i) data_[i] = (a.data_[i] + b.data_[i]) * 0.5;
}

// Largest magnitude, 0 for an empty vector. A NaN element fails the comparison and so leaves the
// maximum unchanged.
double Vector::normI() const {
    double m = 0.0;
    for (int i = 0; i < size_; ++i) {
        double a = std::fabs(data_[i]);
        if (a > m) m = a;
    }
    return m;
}

// ---- element-wise functions -----------------------------------------------

namespace {

// Exponential held at 1 from x = 0 upwards, so large arguments cannot overflow.
double Rexp(double x) { return x < 0.0 ? std::exp(x) : 1.0; }
// The same idea with the ceiling at x = 3; the constant is e cubed, so the curve joins without a
// jump.
double Rexp2(double x) { return x < 3.0 ? std::exp(x) : 20.085536923187668; }
double Sign(double x) {
    if (x > 0.0) return 1.0;
    if (x == 0.0) return 0.0;
    return -1.0;
}

}  // namespace

// The three macros each generate a member that evaluates expr in terms of the local x. This one
// overwrites the vector with the function of its own elements.
#define TERVAN_INPLACE(name, expr)                                 \
    void Vector::name() {                                          \
        for (int i = 0; i < size_; ++i) {                          \
            double x = data_[i];                                   \
            data_[i] = (expr);                                     \
        }                                                          \
    }
// Keeps the destination's size: a must hold at least size_ values, and any beyond that are
// ignored.
#define TERVAN_FROM_KEEP(name, expr)                               \
    void Vector::name(const Vector& a) {                           \
        for (int i = 0; i < size_; ++i) {                          \
            double x = a.data_[i];                                 \
            data_[i] = (expr);                                     \
        }                                                          \
    }
// Takes over a's size. ReSize is called only when capacity is short; with capacity 8 and size 3,
// an argument of 5 values is written directly and size_ becomes 5 at the end. Old contents need
// not survive, as every element up to the new size is overwritten.
#define TERVAN_FROM_TAKE(name, expr)                               \
    void Vector::name(const Vector& a) {                           \
        if (a.size_ > capacity_) ReSize(a.size_);                  \
        for (int i = 0; i < a.size_; ++i) {                        \
            double x = a.data_[i];                                 \
            data_[i] = (expr);                                     \
        }                                                          \
        size_ = a.size_;                                           \
    }

// The std:: qualifiers are needed: inside a member, a plain log or sin would find the Vector
// member of that name instead of the library function.
TERVAN_INPLACE(log, std::log(x))
TERVAN_INPLACE(log10, std::log10(x))
TERVAN_INPLACE(exp, std::exp(x))
TERVAN_INPLACE(sin, std::sin(x))
TERVAN_INPLACE(cos, std::cos(x))
TERVAN_INPLACE(tan, std::tan(x))
TERVAN_INPLACE(asin, std::asin(x))
TERVAN_INPLACE(acos, std::acos(x))
TERVAN_INPLACE(atan, std::atan(x))
TERVAN_INPLACE(sqrt, std::sqrt(x))
TERVAN_INPLACE(erf, std::erf(x))
TERVAN_INPLACE(erfc, std::erfc(x))
TERVAN_INPLACE(abs, std::fabs(x))
TERVAN_INPLACE(rexp, Rexp(x))
TERVAN_INPLACE(rexp2, Rexp2(x))
TERVAN_INPLACE(sign, Sign(x))

TERVAN_FROM_TAKE(sin, std::sin(x))
TERVAN_FROM_TAKE(cos, std::cos(x))
TERVAN_FROM_TAKE(tan, std::tan(x))
TERVAN_FROM_TAKE(asin, std::asin(x))
TERVAN_FROM_TAKE(acos, std::acos(x))
TERVAN_FROM_TAKE(atan, std::atan(x))
TERVAN_FROM_TAKE(exp, std::exp(x))

TERVAN_FROM_KEEP(log, std::log(x))
TERVAN_FROM_KEEP(log10, std::log10(x))
TERVAN_FROM_KEEP(sqrt, std::sqrt(x))
TERVAN_FROM_KEEP(erf, std::erf(x))
TERVAN_FROM_KEEP(erfc, std::erfc(x))
TERVAN_FROM_KEEP(abs, std::fabs(x))
TERVAN_FROM_KEEP(sign, Sign(x))
TERVAN_FROM_KEEP(rexp, Rexp(x))
TERVAN_FROM_KEEP(rexp2, Rexp2(x))

#undef TERVAN_INPLACE
#undef TERVAN_FROM_KEEP
#undef TERVAN_FROM_TAKE

void Vector::pow(const Vector& a, const Vector& b) {
    for (int i = 0; i < size_; ++i) data_[i] = std::pow(a.data_[i], b.data_[i]);
}

std::ostream& operator<<(std::ostream& os, const Vector& v) {
    for (int i = 0; i < v.size(); ++i) os << "Vector[" << i << "] = " << v[i] << "\n";
    return os;
}

// ---- VectorStatic ---------------------------------------------------------

namespace {

// Exactly kCapacity values still fit; one more throws.
void CheckStatic(int n) {
    if (n > VectorStatic::kCapacity)
        throw TervanError("static vector created too large: " + std::to_string(n) +
                              " values asked for, a batch vector holds " + std::to_string(VectorStatic::kCapacity),
                          {"TERVAN", "SIZE"});
}

}  // namespace

VectorStatic::VectorStatic(int n) : Vector(kCapacity, n, store_) { CheckStatic(n); }

// The check precedes the copy, so too large an n throws before anything is written to store_.
VectorStatic::VectorStatic(const double* values, int n) : Vector(kCapacity, n, store_) {
    CheckStatic(n);
    blas::copy(n, values, store_);
}

// The base must point at this object's own store_; a memberwise copy would leave data_ aimed at
// the other object's block. No size check is needed, since other already passed one.
VectorStatic::VectorStatic(const VectorStatic& other) : Vector(kCapacity, other.size_, store_) {
    blas::copy(size_, other.data_, store_);
}

VectorStatic& VectorStatic::operator=(const VectorStatic& other) {
    Vector::operator=(other);
    return *this;
}

Vector& VectorStatic::operator=(double s) { return Vector::operator=(s); }

// Only the count changes: existing values stay in place, and elements gained by growing hold
// whatever the block held before.
void VectorStatic::ReSize(int n) {
    CheckStatic(n);
    size_ = n;
}

// ---- VectorDynamic --------------------------------------------------------

VectorDynamic::VectorDynamic(int n) : Vector(n, n, nullptr) {
    // The new elements are uninitialised. For n = 0 data_ stays null, which the destructor's
    // delete[] accepts.
    if (n > 0) data_ = new double[static_cast<size_t>(n)];
}

VectorDynamic::VectorDynamic(const double* values, int n) : Vector(n, n, nullptr) {
    // Tested before the cast, which would turn a negative count into an enormous unsigned one.
    if (n < 0) throw std::bad_array_new_length();
    data_ = new double[static_cast<size_t>(n)];
    blas::copy(n, values, data_);
}

VectorDynamic::VectorDynamic(const Vector& other) : VectorDynamic(other.data(), other.size()) {}

// Needed beside the constructor above, because one taking the base type does not count as a copy
// constructor. The copy's capacity is other's size, not its capacity.
VectorDynamic::VectorDynamic(const VectorDynamic& other)
    : VectorDynamic(other.data(), other.size()) {}

VectorDynamic::VectorDynamic(VectorDynamic&& other) noexcept
    : Vector(other.capacity_, other.size_, other.data_) {
    // Ownership has passed to the new object, so other must let go or the array would be deleted
    // twice. With capacity 0 it can still be resized and used again.
    other.data_ = nullptr;
    other.capacity_ = other.size_ = 0;
}

VectorDynamic::~VectorDynamic() { delete[] data_; }

VectorDynamic& VectorDynamic::operator=(const VectorDynamic& other) {
    Vector::operator=(other);
    return *this;
}

VectorDynamic& VectorDynamic::operator=(const Vector& other) {
    Vector::operator=(other);
    return *this;
}

// Never shrinks the allocation: from capacity 8, ReSize(3) and then ReSize(6) keep the same array,
// while ReSize(9) allocates exactly 9. Values are not carried over to a new array, so callers must
// refill it.
void VectorDynamic::ReSize(int n) {
    if (n > capacity_) {
        if (n < 0) throw std::bad_array_new_length();
        // Allocated before the old array is released, so a failed allocation leaves the vector as
        // it was.
        double* fresh = new double[static_cast<size_t>(n)];
        delete[] data_;
        data_ = fresh;
        capacity_ = n;
    }
    size_ = n;
}
