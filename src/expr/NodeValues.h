// The value of an expression at every node position of the elements of a
// batch: up to 12 node positions, each a `Values` of up to 3 components of
// up to 256 entries. Expression nodes keep one as their node cache; the PDE
// terms assemble residuals into one. All storage is inline (about 74 KB).
//
// Operations walk the receiver's node positions and, within each, that
// position's used vectors; operands are read at the same place and must be
// at least as large (not checked).
#ifndef TERVAN_EXPR_NODEVALUES_H
#define TERVAN_EXPR_NODEVALUES_H

#include "expr/Values.h"

class ElementInfo;
class Expr;

class NodeValues {
public:
    static constexpr int kNodes = 12;

    // Node count, component count and batch length; every entry 0.
    NodeValues(int nodes, int components, int length);
    NodeValues(const NodeValues& o);
    // Copies every used vector of this array (this array's counts): the
    // source's size and all 256 entries.
    NodeValues& operator=(const NodeValues& o);

    // Re-dimensions in place: counts, and every used vector sized to the
    // batch length; the entries stay.
    void Dimension(int nodes, int components, int length);

    int nodes() const { return nodes_; }
    int components() const { return components_; }
    int length() const { return length_; }
    Values& operator[](int p) { return node_[p]; }
    const Values& operator[](int p) const { return node_[p]; }

    void Set(double v);
    NodeValues& operator=(double v) {
        Set(v);
        return *this;
    }
    void Unary();
    NodeValues& operator*=(double s);
    NodeValues& operator+=(const NodeValues& a);
    NodeValues& operator-=(const NodeValues& a);
    NodeValues& operator*=(const NodeValues& a);
    NodeValues& operator/=(const NodeValues& a);

    // this = f(x) entry by entry.
    void log(const NodeValues& x);
    void exp(const NodeValues& x);
    void sin(const NodeValues& x);
    void cos(const NodeValues& x);
    void tan(const NodeValues& x);
    void asin(const NodeValues& x);
    void acos(const NodeValues& x);
    void atan(const NodeValues& x);
    void sqrt(const NodeValues& x);
    void log10(const NodeValues& x);
    void erf(const NodeValues& x);
    void erfc(const NodeValues& x);
    void abs(const NodeValues& x);
    void sign(const NodeValues& x);
    // The solver library's special functions (NodeValuesSpecial.cpp).
    void randn(const NodeValues& x);
    void f12(const NodeValues& x);
    void fn12(const NodeValues& x);
    void f32(const NodeValues& x);
    void fsc(const NodeValues& x, const NodeValues& t);
    void d1fsc(const NodeValues& x, const NodeValues& t);
    void d2fsc(const NodeValues& x, const NodeValues& t);
    void tsc(const NodeValues& v, const NodeValues& d1, const NodeValues& d2, const NodeValues& vt1,
             const NodeValues& vt2);
    void dtsc(const NodeValues& v, const NodeValues& d1, const NodeValues& d2,
              const NodeValues& vt1, const NodeValues& vt2, int which);

    void pow(const NodeValues& base, const NodeValues& exponent);
    void RelOp(char op, const NodeValues& a, const NodeValues& b);
    void IFTE(const NodeValues& cond, const NodeValues& thenV, const NodeValues& elseV);
    // Throws "Values - computed a nan or infinite" at the first node
    // position holding a NaN or infinite entry in its used part.
    void TestProb() const;

    // The spatial operators at quadrature point q per node position, the
    // form of Jacobian entries (SpatialOps.cpp). An argument holding a
    // place indicator (a derivative with respect to the solution) gives
    // each node position its own contribution; any other argument gives
    // every node position the value at q. delta has no such form.
    void GEval(int q, ElementInfo& info, Expr& arg, int component);
    void MGEval(int q, ElementInfo& info, Expr& arg);
    void DotEval(int q, ElementInfo& info, Expr& arg);
    void DeltaEval(int q, ElementInfo& info, Expr& arg);
    void QuadEval(int q, ElementInfo& info, Expr& arg);

    // Calls fn(receiver vector, operand vector) for every used vector.
    template <class Fn>
    void EachVector(const NodeValues& a, Fn fn) {
        for (int p = 0; p < nodes_; ++p)
            for (int c = 0; c < node_[p].components(); ++c) fn(node_[p][c], a.node_[p][c]);
    }

private:
    Values node_[kNodes];
    int length_ = 0;
    int components_ = 0;
    int nodes_ = 0;
};

#endif
