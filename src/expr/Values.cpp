/*
 * Does entry-wise arithmetic on batches of element values and on their derivative blocks, one
 * vector per component or component pair. Dimension sets the counts and vector sizes; the
 * operations then loop over the receiver's counts. A component of a Values is made when it is
 * first reached for writing, while reading an unmade one through a const reference yields one
 * shared zero vector. The MultSum forms run to the stored batch length, but the relation,
 * selection and finiteness helpers run to each vector's own size, so the two should agree.
 */
#include "expr/Values.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "math/MagnitudeBits.h"
#include "shell/Error.h"

namespace values {

// The -1 for an unknown operator is nonzero, so a caller that uses the result as a truth value
// must rule that case out first, as RelOpVector does.
int Relation(char op, double x, double y) {
    switch (op) {
        case '<': return x < y;
        case '>': return x > y;
        case 'g': return x >= y;
        case 'l': return x <= y;
        case '=': return x == y;
        case '!': return !(x == y);
        case '&': return x != 0.0 && y != 0.0;  // NaN != 0 holds
        case '|': return x != 0.0 || y != 0.0;
        default: return -1;
    }
}

void CopyWhole(VectorStatic& dst, const VectorStatic& src) {
    dst.ReSize(src.size());
    // Copies up to the capacity, whatever the size, so data() must always have room for kCapacity
    // doubles.
    std::memcpy(dst.data(), src.data(), sizeof(double) * VectorStatic::kCapacity);
}

// The sum of the norms of the used vectors can only be NaN or overflow when
// an entry is; testing the entries directly also avoids a false alarm when
// huge but finite entries overflow the norm.
void TestFinite(const Vector& v) {
    // The test runs on every computed block: a bound on all entries at
    // once first, entry by entry only when that cannot tell.
    const double* d = v.data();
    if (magnitude::SurelyFinite(d, v.size())) return;
    bool finite = true;
    // A NaN fails every comparison, so it is caught by the same test as the two infinities. The
    // results are gathered without an early exit, and the throw waits for the end of the loop.
    for (int i = 0, n = v.size(); i < n; ++i) finite &= std::fabs(d[i]) <= DBL_MAX;
    if (!finite) throw NumericalError("Values - computed a nan or infinite");
}

}  // namespace values

namespace {

void Zero(VectorStatic& v) {
    v.ReSize(VectorStatic::kCapacity);
    std::memset(v.data(), 0, sizeof(double) * VectorStatic::kCapacity);
}

void RelOpVector(char op, VectorStatic& out, const Vector& a, const Vector& b) {
    // Every known operator gives 0 or 1 for two zeros, so a negative answer means an unknown
    // character. Without this exit the -1 would count as true and fill out with ones.
    if (values::Relation(op, 0.0, 0.0) < 0) return;
    double* d = out.data();
    for (int e = 0, n = out.size(); e < n; ++e) d[e] = values::Relation(op, a[e], b[e]) ? 1.0 : 0.0;
}

void IfteVector(VectorStatic& out, const Vector& c, const Vector& t, const Vector& f) {
    double* d = out.data();
    // The operands are read at e before entry e is written, so out may be one of them. With c =
    // {0, 2} the result is {f[0], t[1]}.
    for (int e = 0, n = out.size(); e < n; ++e) d[e] = c[e] != 0.0 ? t[e] : f[e];
}

}  // namespace

Values::Values() = default;

Values::Values(const Values& o) : length_(o.length_), components_(o.components_) {
    // Walks all three components, not just the used ones, so data beyond the count is copied too.
    // What the source never made stays unmade here.
    for (int c = 0; c < kComponents; ++c)
        if (o.comp_[c]) values::CopyWhole((*this)[c], *o.comp_[c]);
}

// The counts are not taken from o, so a receiver with count 0 copies nothing. Each copied vector
// does take its source's size, which may then differ from length_.
Values& Values::operator=(const Values& o) {
    if (this != &o)
        for (int c = 0; c < components_; ++c) values::CopyWhole((*this)[c], o[c]);
    return *this;
}

// The new component has size 256 whatever length_ is. After Dimension(1, 100), component 0 has
// size 100, but writing to component 1 makes it with size 256.
VectorStatic& Values::Make(int c) {
    comp_[c].reset(new VectorStatic());
    Zero(*comp_[c]);
    return *comp_[c];
}

const VectorStatic& Values::Zeros() {
    // Built once and never deleted, so the reference stays valid even while other static objects
    // are destroyed at exit.
    static const VectorStatic* zeros = [] {
        auto* v = new VectorStatic();
        Zero(*v);
        return v;
    }();
    return *zeros;
}

void Values::Dimension(int components, int length) {
    components_ = components;
    length_ = length;
    // The non-const operator[] makes each used component here. The index is not checked, so
    // components must not exceed kComponents.
    for (int c = 0; c < components; ++c) (*this)[c].ReSize(length);
}

void Values::Set(double v) {
    for (int c = 0; c < components_; ++c) (*this)[c] = v;
}

void Values::Unary() {
    for (int c = 0; c < components_; ++c) (*this)[c] *= -1.0;
}

void Values::Scale(double s) {
    for (int c = 0; c < components_; ++c) (*this)[c] *= s;
}

Values& Values::operator+=(const Values& a) {
    for (int c = 0; c < components_; ++c) (*this)[c] += a[c];
    return *this;
}

Values& Values::operator-=(const Values& a) {
    for (int c = 0; c < components_; ++c) (*this)[c] -= a[c];
    return *this;
}

Values& Values::operator*=(const Values& a) {
    for (int c = 0; c < components_; ++c) (*this)[c] *= a[c];
    return *this;
}

Values& Values::operator/=(const Values& a) {
    for (int c = 0; c < components_; ++c) (*this)[c] /= a[c];
    return *this;
}

void Values::pow(const Values& base, const Values& exponent) {
    for (int c = 0; c < components_; ++c) (*this)[c].pow(base[c], exponent[c]);
}

void Values::MultSum(const Values& a, const VectorStatic& w, double x) {
    for (int c = 0; c < components_; ++c) {
        double* d = (*this)[c].data();
        const double* ac = a[c].data();
        // Adds to what is already there, so a sum over several calls needs zeroed entries before
        // the first. With a = 2, w = 0.5 and x = 3 the entry grows by 3.
        for (int e = 0; e < length_; ++e) d[e] += ac[e] * w[e] * x;
    }
}

void Values::MultSum(const Values& a, const Values& b, const VectorStatic& w, double x) {
    for (int c = 0; c < components_; ++c) {
        double* d = (*this)[c].data();
        const double* ac = a[c].data();
        const double* bc = b[c].data();
        for (int e = 0; e < length_; ++e) d[e] += ac[e] * bc[e] * w[e] * x;
    }
}

void Values::RelOp(char op, const Values& a, const Values& b) {
    for (int c = 0; c < components_; ++c) RelOpVector(op, (*this)[c], a[c], b[c]);
}

void Values::IFTE(const Values& cond, const Values& thenV, const Values& elseV) {
    for (int c = 0; c < components_; ++c) IfteVector((*this)[c], cond[c], thenV[c], elseV[c]);
}

void Values::TestProb() const {
    for (int c = 0; c < components_; ++c) values::TestFinite((*this)[c]);
}

Derivs::Derivs() {
    for (VectorStatic& v : vec_) Zero(v);
}

Derivs::Derivs(const Derivs& o) : length_(o.length_), components_(o.components_), used_(o.used_) {
    for (int i = 0; i < kVectors; ++i) values::CopyWhole(vec_[i], o.vec_[i]);
}

// Copies only the receiver's used vectors, while the copy constructor takes all nine. They are
// matched by flat index, so both sides need the same component count: index 2 is (1, 0) with 2
// components but (0, 2) with 3.
Derivs& Derivs::operator=(const Derivs& o) {
    if (this != &o)
        for (int i = 0; i < used_; ++i) values::CopyWhole(vec_[i], o.vec_[i]);
    return *this;
}

void Derivs::Dimension(int components, int length) {
    components_ = components;
    used_ = components * components;
    length_ = length;
    for (int i = 0; i < used_; ++i) vec_[i].ReSize(length);
}

void Derivs::Set(double v) {
    for (int i = 0; i < used_; ++i) vec_[i] = v;
}

Derivs& Derivs::operator+=(const Derivs& a) {
    for (int i = 0; i < used_; ++i) vec_[i] += a.vec_[i];
    return *this;
}

Derivs& Derivs::operator-=(const Derivs& a) {
    for (int i = 0; i < used_; ++i) vec_[i] -= a.vec_[i];
    return *this;
}

void Derivs::MultSum(const Values& a, const VectorStatic& w, double x) {
    for (int c = 0; c < components_; ++c) {
        // With 3 components this reaches the flat vectors 0, 4 and 8; the off-diagonal ones keep
        // their values.
        double* d = at(c, c).data();
        for (int e = 0; e < length_; ++e) d[e] += a[c][e] * w[e] * x;
    }
}

void Derivs::MultSum(const Values& a, const Values& b, const VectorStatic& w, double x) {
    for (int c = 0; c < components_; ++c) {
        double* d = at(c, c).data();
        for (int e = 0; e < length_; ++e) d[e] += a[c][e] * b[c][e] * w[e] * x;
    }
}

void Derivs::MultSum(const Values& a, const Derivs& dv, const VectorStatic& w, double x) {
    for (int i = 0; i < components_; ++i)
        for (int j = 0; j < components_; ++j) {
            double* d = at(i, j).data();
            const VectorStatic& s = dv.at(i, j);
            // Row i of dv is scaled by component i of a, as in the derivative of a component-wise
            // product whose factor a is held fixed.
            for (int e = 0; e < length_; ++e) d[e] += a[i][e] * s[e] * w[e] * x;
        }
}

void Derivs::RelOp(char op, const Derivs& a, const Derivs& b) {
    for (int i = 0; i < used_; ++i) RelOpVector(op, vec_[i], a.vec_[i], b.vec_[i]);
}

void Derivs::IFTE(const Derivs& cond, const Derivs& thenD, const Derivs& elseD) {
    for (int i = 0; i < used_; ++i) IfteVector(vec_[i], cond.vec_[i], thenD.vec_[i], elseD.vec_[i]);
}

void Derivs::TestProb() const {
    for (int i = 0; i < used_; ++i) values::TestFinite(vec_[i]);
}
