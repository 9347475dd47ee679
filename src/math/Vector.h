// The value vector of the solver side: right-hand sides, Newton updates,
// Krylov work vectors and the per-batch value arrays of the expression
// language. Two storage kinds share one interface: VectorStatic keeps its
// 256 values inside the object (a batch evaluation never touches the heap),
// VectorDynamic keeps any number of values on the heap.
//
// All arithmetic runs element-wise over this vector's current size; every
// argument must hold at least that many values (sizes are not checked).
#ifndef TERVAN_MATH_VECTOR_H
#define TERVAN_MATH_VECTOR_H

#include <iosfwd>

class Vector {
public:
    virtual ~Vector() = default;

    // Sets each of the size values to s.
    virtual Vector& operator=(double s);
    // Changes the number of values in use; see each kind.
    virtual void ReSize(int n);
    // Takes other's size (through ReSize) and copies its values.
    Vector& operator=(const Vector& other);

    int size() const { return size_; }
    int capacity() const { return capacity_; }
    double* data() { return data_; }
    const double* data() const { return data_; }
    double& operator[](int i) { return data_[i]; }
    double operator[](int i) const { return data_[i]; }

    void Clear();

    Vector& operator+=(const Vector& a);
    Vector& operator-=(const Vector& a);
    Vector& operator*=(const Vector& a);
    Vector& operator/=(const Vector& a);
    Vector& operator*=(double s);
    void MultSum(const Vector& a, const Vector& b);                   // this += a b
    void MultSum(const Vector& a, const Vector& b, const Vector& c);  // this += (a b) c
    void Mult(const Vector& a, const Vector& b);                      // this = a b
    void Div(const Vector& a, const Vector& b);                       // this = a / b
    void MultScale(const Vector& a, const Vector& b, double s);       // this = (a b) s
    void aypx(const Vector& y, double s);                             // this = this s + y
    void wpax(const Vector& w, const Vector& x, double s);            // this = x s + w
    void Average(const Vector& a, const Vector& b);                   // this = (a + b) / 2

    // The largest absolute value (a NaN never wins); 0 when empty.
    double normI() const;

    // Element-wise functions in place.
    void log();
    void log10();
    void exp();
    void sin();
    void cos();
    void tan();
    void asin();
    void acos();
    void atan();
    void sqrt();
    void erf();
    void erfc();
    void abs();
    void rexp();   // exp(x) where x < 0, else 1
    void rexp2();  // exp(x) where x < 3, else exp(3)
    void sign();   // 1 where x > 0, 0 where x is zero, else -1 (NaN included)
    void randn();  // a normal deviate with standard deviation x

    // From another vector, taking a's size: the storage is grown through
    // ReSize when it is too small, so nothing is written past it.
    void sin(const Vector& a);
    void cos(const Vector& a);
    void tan(const Vector& a);
    void asin(const Vector& a);
    void acos(const Vector& a);
    void atan(const Vector& a);
    void exp(const Vector& a);
    // Normal deviates with the standard deviations of a; takes a's size.
    void randn(const Vector& a);

    // From other vectors, keeping this vector's size.
    void log(const Vector& a);
    void log10(const Vector& a);
    void sqrt(const Vector& a);
    void erf(const Vector& a);
    void erfc(const Vector& a);
    void abs(const Vector& a);
    void sign(const Vector& a);
    void rexp(const Vector& a);
    void rexp2(const Vector& a);
    void pow(const Vector& a, const Vector& b);

    // Fermi-Dirac integrals of order 1/2, -1/2 and 3/2 of a.
    void f12(const Vector& a);
    void fn12(const Vector& a);
    void f32(const Vector& a);
    // Superconductor quasiparticle count (x the energy over the gap, t the
    // gap over the thermal energy), its derivative in x and its companion.
    void fsc(const Vector& x, const Vector& t);
    void d1fsc(const Vector& x, const Vector& t);
    void d2fsc(const Vector& x, const Vector& t);
    // Quasiparticle tunnelling current between two superconductors.
    void tsc(const Vector& v, const Vector& delta1, const Vector& delta2, const Vector& vt1,
             const Vector& vt2);
    // Zeroes the vector; the arguments are not read.
    void dtsc(const Vector& v, const Vector& delta1, const Vector& delta2, const Vector& vt1,
              const Vector& vt2, int which);

protected:
    Vector(int capacity, int size, double* data) : capacity_(capacity), size_(size), data_(data) {}
    Vector(const Vector&) = default;

    int capacity_;
    int size_;
    double* data_;
};

// One line "Vector[i] = value" per value.
std::ostream& operator<<(std::ostream& os, const Vector& v);

// A vector of at most 256 values held inside the object.
class VectorStatic : public Vector {
public:
    static constexpr int kCapacity = 256;

    // n values, not initialised; more than 256 throws TervanError.
    explicit VectorStatic(int n = 0);
    VectorStatic(const double* values, int n);
    VectorStatic(const VectorStatic& other);
    VectorStatic& operator=(const VectorStatic& other);
    using Vector::operator=;

    Vector& operator=(double s) override;
    // Sets the size; the values stay. Above 256 throws TervanError.
    void ReSize(int n) override;

private:
    double store_[kCapacity];
};

// A vector whose values live on the heap, owned by it.
class VectorDynamic : public Vector {
public:
    // n values, not initialised; nothing allocated for n <= 0.
    explicit VectorDynamic(int n = 0);
    VectorDynamic(const double* values, int n);
    VectorDynamic(const Vector& other);
    VectorDynamic(const VectorDynamic& other);
    VectorDynamic(VectorDynamic&& other) noexcept;
    ~VectorDynamic() override;
    VectorDynamic& operator=(const VectorDynamic& other);
    VectorDynamic& operator=(const Vector& other);
    using Vector::operator=;

    // Above the capacity: a fresh array of n values (old values lost).
    // Otherwise only the size changes; the storage never shrinks.
    void ReSize(int n) override;
};

#endif
