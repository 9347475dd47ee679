/*
 * Does whole-array arithmetic by handing each operation, one node position at a time, to the
 * `Values` stored there. The receiver's own node count bounds the loops, so an array has to be
 * dimensioned before anything is written into it, and a larger operand is read only in part. The
 * entry-by-entry functions go one level deeper through EachVector, which pairs the used vectors of
 * receiver and operand.
 */
#include "expr/NodeValues.h"

NodeValues::NodeValues(int nodes, int components, int length) {
    Dimension(nodes, components, length);
}

// Dimensions first, because the assignment walks this array's counts: with nodes_ still 0 it would
// copy nothing.
NodeValues::NodeValues(const NodeValues& o) : NodeValues(o.nodes_, o.components_, o.length_) {
    *this = o;
}

NodeValues& NodeValues::operator=(const NodeValues& o) {
    if (this != &o)
        for (int p = 0; p < nodes_; ++p) node_[p] = o.node_[p];
    return *this;
}

// `nodes` must be at most kNodes, the fixed size of node_. Positions past the new count are left
// as they were.
void NodeValues::Dimension(int nodes, int components, int length) {
    nodes_ = nodes;
    components_ = components;
    length_ = length;
    for (int p = 0; p < nodes; ++p) node_[p].Dimension(components, length);
}

void NodeValues::Set(double v) {
    for (int p = 0; p < nodes_; ++p) node_[p].Set(v);
}

void NodeValues::Unary() {
    for (int p = 0; p < nodes_; ++p) node_[p].Unary();
}

NodeValues& NodeValues::operator*=(double s) {
    for (int p = 0; p < nodes_; ++p) node_[p].Scale(s);
    return *this;
}

NodeValues& NodeValues::operator+=(const NodeValues& a) {
    for (int p = 0; p < nodes_; ++p) node_[p] += a.node_[p];
    return *this;
}

NodeValues& NodeValues::operator-=(const NodeValues& a) {
    for (int p = 0; p < nodes_; ++p) node_[p] -= a.node_[p];
    return *this;
}

NodeValues& NodeValues::operator*=(const NodeValues& a) {
    for (int p = 0; p < nodes_; ++p) node_[p] *= a.node_[p];
    return *this;
}

NodeValues& NodeValues::operator/=(const NodeValues& a) {
    for (int p = 0; p < nodes_; ++p) node_[p] /= a.node_[p];
    return *this;
}

// `name` is used twice, for the member defined here and for the VectorStatic member it calls, so a
// function added to the list must exist under one name in both classes.
#define TERVAN_NODEVALUES_FN(name)                                                   \
    void NodeValues::name(const NodeValues& x) {                                     \
        EachVector(x, [](VectorStatic& d, const VectorStatic& s) { d.name(s); });    \
    }
TERVAN_NODEVALUES_FN(log)
TERVAN_NODEVALUES_FN(exp)
TERVAN_NODEVALUES_FN(sin)
TERVAN_NODEVALUES_FN(cos)
TERVAN_NODEVALUES_FN(tan)
TERVAN_NODEVALUES_FN(asin)
TERVAN_NODEVALUES_FN(acos)
TERVAN_NODEVALUES_FN(atan)
TERVAN_NODEVALUES_FN(sqrt)
TERVAN_NODEVALUES_FN(log10)
TERVAN_NODEVALUES_FN(erf)
TERVAN_NODEVALUES_FN(erfc)
TERVAN_NODEVALUES_FN(abs)
TERVAN_NODEVALUES_FN(sign)
#undef TERVAN_NODEVALUES_FN

void NodeValues::pow(const NodeValues& base, const NodeValues& exponent) {
    for (int p = 0; p < nodes_; ++p) node_[p].pow(base.node_[p], exponent.node_[p]);
}

void NodeValues::RelOp(char op, const NodeValues& a, const NodeValues& b) {
    for (int p = 0; p < nodes_; ++p) node_[p].RelOp(op, a.node_[p], b.node_[p]);
}

void NodeValues::IFTE(const NodeValues& cond, const NodeValues& thenV, const NodeValues& elseV) {
    for (int p = 0; p < nodes_; ++p) node_[p].IFTE(cond.node_[p], thenV.node_[p], elseV.node_[p]);
}

void NodeValues::TestProb() const {
    for (int p = 0; p < nodes_; ++p) node_[p].TestProb();
}
