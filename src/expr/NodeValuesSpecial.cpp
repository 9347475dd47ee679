// The special functions of the solver library applied to node arrays. Kept
// apart so that code using only the plain arithmetic does not pull them in.
#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"

// The functions of one operand go through EachVector, which takes its bounds from the receiver:
// with 4 node positions of 3 components the lambda runs 12 times.
void NodeValues::randn(const NodeValues& x) {
    EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.randn(s); });
}

void NodeValues::f12(const NodeValues& x) {
    EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.f12(s); });
}

void NodeValues::fn12(const NodeValues& x) {
    EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.fn12(s); });
}

void NodeValues::f32(const NodeValues& x) {
    EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.f32(s); });
}

// EachVector pairs the receiver with a single operand, so the functions of several operands write
// the same two loops out. The bounds are still the receiver's, and x and t are read at the same
// position and component.
void NodeValues::fsc(const NodeValues& x, const NodeValues& t) {
    for (int p = 0; p < nodes_; ++p)
        for (int c = 0; c < node_[p].components(); ++c) node_[p][c].fsc(x[p][c], t[p][c]);
}

void NodeValues::d1fsc(const NodeValues& x, const NodeValues& t) {
    for (int p = 0; p < nodes_; ++p)
        for (int c = 0; c < node_[p].components(); ++c) node_[p][c].d1fsc(x[p][c], t[p][c]);
}

void NodeValues::d2fsc(const NodeValues& x, const NodeValues& t) {
    for (int p = 0; p < nodes_; ++p)
        for (int c = 0; c < node_[p].components(); ++c) node_[p][c].d2fsc(x[p][c], t[p][c]);
}

void NodeValues::tsc(const NodeValues& v, const NodeValues& d1, const NodeValues& d2,
                     const NodeValues& vt1, const NodeValues& vt2) {
    for (int p = 0; p < nodes_; ++p)
        for (int c = 0; c < node_[p].components(); ++c)
            node_[p][c].tsc(v[p][c], d1[p][c], d2[p][c], vt1[p][c], vt2[p][c]);
}

// `which` goes unchanged to each vector, so one call fills the whole array with the same choice.
// Another choice needs another call, with the five operands as before.
void NodeValues::dtsc(const NodeValues& v, const NodeValues& d1, const NodeValues& d2,
                      const NodeValues& vt1, const NodeValues& vt2, int which) {
    for (int p = 0; p < nodes_; ++p)
        for (int c = 0; c < node_[p].components(); ++c)
            node_[p][c].dtsc(v[p][c], d1[p][c], d2[p][c], vt1[p][c], vt2[p][c], which);
}

// A member of StaticMatrix, defined here because it needs the same VectorStatic::randn as the node
// array form above.
void StaticMatrix::randn(const StaticMatrix& x) {
    EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.randn(s); });
}
