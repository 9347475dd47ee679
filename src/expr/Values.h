// Batch values at one point of every element of a batch (`Values`) and
// their derivatives with respect to the components of a solution variable
// (`Derivs`). A batch holds up to 256 elements; a value has up to 3
// components, a derivative block up to 3 x 3. A `Derivs` keeps its nine
// vectors inline. A `Values` makes each of its three 256-entry component
// vectors on first use and keeps it: every expression node holds several
// of them as caches, and most batches use one component of three, so a
// scalar cache costs 2 KB instead of 6 KB. Nothing is allocated once a
// component exists.
//
// Every operation walks the receiver's used part (its component count, or
// its used vectors) and reads the operands at the same index; operands
// must have at least the receiver's counts, which is not checked.
#ifndef TERVAN_EXPR_VALUES_H
#define TERVAN_EXPR_VALUES_H

#include <memory>

#include "math/Vector.h"

class ElementInfo;
class Expr;

class Values {
public:
    static constexpr int kComponents = 3;
    static constexpr int kBatch = VectorStatic::kCapacity;

    // Length and component count 0; every component reads as 256 zeros
    // until it is first written.
    Values();
    Values(const Values& o);
    // Copies every used vector of this value (this value's counts): the
    // source's size and all 256 entries.
    Values& operator=(const Values& o);

    // Sets the counts and sizes the used vectors to the batch length.
    void Dimension(int components, int length);

    int length() const { return length_; }
    int components() const { return components_; }
    // Component c, made (256 zeros) on first use.
    VectorStatic& operator[](int c) { return comp_[c] ? *comp_[c] : Make(c); }
    // A component never made reads as 256 zeros.
    const VectorStatic& operator[](int c) const { return comp_[c] ? *comp_[c] : Zeros(); }

    // Every entry (below each vector's size) of every used vector.
    void Set(double v);
    void Unary();
    void Scale(double s);
    Values& operator+=(const Values& a);
    Values& operator-=(const Values& a);
    Values& operator*=(const Values& a);
    Values& operator/=(const Values& a);

    // Entry-wise base to the power of exponent.
    void pow(const Values& base, const Values& exponent);
    // this[c][e] += a[c][e] w[e] x, over the component count and length.
    void MultSum(const Values& a, const VectorStatic& w, double x);
    // this[c][e] += a[c][e] b[c][e] w[e] x.
    void MultSum(const Values& a, const Values& b, const VectorStatic& w, double x);
    // Entry becomes 1 where the relation of op holds between a and b, else
    // 0: "<", ">", "g" (>=), "l" (<=), "=" (false with a NaN), "!" (true
    // with a NaN), "&", "|" (NaN counts as not 0). Any other character
    // leaves the receiver unchanged.
    void RelOp(char op, const Values& a, const Values& b);
    // The then-entry where the condition is not 0 (NaN counts as not 0),
    // else the else-entry.
    void IFTE(const Values& cond, const Values& thenV, const Values& elseV);
    // Throws NumericalError "Values - computed a nan or infinite" when an
    // entry of a used component is NaN or infinite.
    void TestProb() const;

    // The spatial operators at quadrature point q of a batch, from the
    // argument's node values (SpatialOps.cpp): the gradient component
    // (0 x, 1 y, 2 z), the gradient's length, the dot product of the
    // gradients of a list of two, the indicator of the element at the
    // point given by a list of three (user length units), and the
    // argument interpolated at q. Scalar results fill every used
    // component.
    void GEval(int q, ElementInfo& info, Expr& arg, int component);
    void MGEval(int q, ElementInfo& info, Expr& arg);
    void DotEval(int q, ElementInfo& info, Expr& arg);
    void DeltaEval(int q, ElementInfo& info, Expr& arg);
    void QuadEval(int q, ElementInfo& info, Expr& arg);

private:
    VectorStatic& Make(int c);
    static const VectorStatic& Zeros();

    std::unique_ptr<VectorStatic> comp_[kComponents];
    int length_ = 0;
    int components_ = 0;
};

class Derivs {
public:
    static constexpr int kVectors = 9;

    // Nine vectors of 256 zeros; every count 0.
    Derivs();
    Derivs(const Derivs& o);
    Derivs& operator=(const Derivs& o);

    // Component count, used vectors = its square, and the batch length.
    void Dimension(int components, int length);

    int length() const { return length_; }
    int components() const { return components_; }
    int used() const { return used_; }
    // The derivative of component a with respect to solution component b.
    VectorStatic& at(int a, int b) { return vec_[a * components_ + b]; }
    const VectorStatic& at(int a, int b) const { return vec_[a * components_ + b]; }
    VectorStatic& operator[](int i) { return vec_[i]; }
    const VectorStatic& operator[](int i) const { return vec_[i]; }

    void Set(double v);
    Derivs& operator+=(const Derivs& a);
    Derivs& operator-=(const Derivs& a);

    // Adds a[c] w x to the diagonal derivative (c, c).
    void MultSum(const Values& a, const VectorStatic& w, double x);
    // Adds a[c] b[c] w x to the diagonal derivative (c, c).
    void MultSum(const Values& a, const Values& b, const VectorStatic& w, double x);
    // Adds a[i] d(i, j) w x to every derivative (i, j); d is read with its
    // own component count.
    void MultSum(const Values& a, const Derivs& d, const VectorStatic& w, double x);
    void RelOp(char op, const Derivs& a, const Derivs& b);
    void IFTE(const Derivs& cond, const Derivs& thenD, const Derivs& elseD);
    void TestProb() const;

private:
    VectorStatic vec_[kVectors];
    int length_ = 0;
    int components_ = 0;
    int used_ = 0;
};

namespace values {
// The relation of op between two entries (1 or 0), as RelOp applies it;
// -1 for an operator character outside the table.
int Relation(char op, double x, double y);
// Copies the size and all 256 entries of src into dst.
void CopyWhole(VectorStatic& dst, const VectorStatic& src);
// Throws the numerical-failure exception when an entry below the size is
// NaN or infinite.
void TestFinite(const Vector& v);
}  // namespace values

#endif
