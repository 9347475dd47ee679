/*
 * Turns a stored field or a coordinate into values at nodes, at quadrature points and at single
 * places. The batch forms run through At, which checks each value, and GatherBlock, which collects
 * one node position; FillNodes copies these values into a node array, while the quadrature forms
 * weight them with the shape functions. Results land in the caches of the base class, which become
 * valid only through its Done calls. The Compute forms bypass the caches and read the field or
 * position directly.
 */
#include "expr/DataField.h"

#include <cmath>
#include <ostream>
#include <vector>

#include "batch/ElementInfo.h"
#include "expr/ElementGeom.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "fields/DataFields.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"

// For a coordinate the pointer and the name are dropped, so two nodes of the same axis are equal
// whatever the caller passed.
DataField::DataField(DType dtype, const RealData* data, const std::string& name)
    : dtype_(dtype), data_(dtype == kStored ? data : nullptr), name_(dtype == kStored ? name : "") {
    // The refusal comes before Register: a constructor that throws runs no destructor of its
    // class, so a registered node would leave a dangling entry in the store.
    if (dtype == kStored && data == nullptr)
        throw TervanError("making real data field with null field?");
    // Hashes just the two members that operator== compares. The name takes no part, so nodes
    // reading the same data are equal even under different names.
    Register(exprhash::Mix(exprhash::Mix(kDataField, static_cast<size_t>(dtype)),
                           exprhash::OfPointer(data_)));
}

bool DataField::operator==(const Expr& o) const {
    if (o.type() != kDataField) return false;
    const auto& d = static_cast<const DataField&>(o);
    return d.dtype_ == dtype_ && d.data_ == data_;
}

std::ostream& DataField::write(std::ostream& os) const {
    std::string text;
    BuildText(text, 0);
    return os << text;
}

void DataField::BuildText(std::string& out, int) const {
    // Indexed by the kind: kY is 2 and prints "coord_y". Entry 0 only fills the place of kStored,
    // which prints its name instead.
    static const char* const kAxis[] = {"", "_x", "_y", "_z"};
    if (dtype_ == kStored)
        out += name_;
    else
        out += std::string("coord") + kAxis[dtype_];
}

// Leaves the node as a stored field without data, whichever kind it was; At then throws. The name
// is kept for that message.
void DataField::clear() {
    dtype_ = kStored;
    data_ = nullptr;
}

// ---- evaluation -----------------------------------------------------------

namespace {

// With a length scale of 1e-4, a position of 3e-4 reads as 3.
double CoordinateValue(const Location& p, int dtype) {
    double v = dtype == DataField::kX ? p.x : dtype == DataField::kY ? p.y : p.z;
    return v / simopts.lengthScale;
}

}  // namespace

double DataField::At(const Node* n) const {
    if (n == nullptr) return 0.0;
    double v;
    if (dtype_ == kStored) {
        if (data_ == nullptr) throw TervanError("data field " + name_ + " is gone");
        if (!data_->DefinedOn(Element::kNode)) throw TervanError("data field " + name_ + " has no node values");
        v = (*data_)[*n];
    } else {
        v = CoordinateValue(n->position(), dtype_);
    }
    // Covers both branches, so a NaN in the field and a coordinate divided by a zero length scale
    // are both refused.
    if (!std::isfinite(v)) throw TervanError("Gather problem");
    return v;
}

void DataField::GatherBlock(const NodeBlock& block, int length, double* out) const {
    for (int e = 0; e < length; ++e) out[e] = At(block.node[e]);
}

// Gathers component 0 only and copies it to the others, because the value does not depend on the
// component.
void DataField::FillNodes(ElementInfo& info, NodeValues& out) const {
    for (int p = 0; p < info.nodesPerElement; ++p) {
        GatherBlock(info.nb(p), info.length, out[p][0].data());
        for (int c = 1; c < info.components; ++c) out[p][c] = out[p][0];
    }
}

NodeValues& DataField::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    FillNodes(info, out);
    // The test stands before NodeDone, so if it throws, the cache stays invalid and the next
    // request computes again.
    out.TestProb();
    return NodeDone();
}

// Overrides the base form, so this leaf reads the field itself and never gathers from values kept
// by a nodal pass.
NodeValues& DataField::NodeEvaluate(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    FillNodes(info, PrepareNodeCache(info));
    return NodeDone();
}

Values& DataField::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    Values& out = *quadCache_;
    // The loop below adds into this vector, and a reused cache may still hold another point's
    // sums.
    out.Set(0.0);
    double g[VectorStatic::kCapacity];
    for (int p = 0; p < info.nodesPerElement; ++p) {
        GatherBlock(info.nb(p), info.length, g);
        // Shape weights 0.25 and 0.75 with node values 4 and 8 add up to 1 + 6 = 7.
        double w = info.ShapeValue(point, p);
        double* d = out[0].data();
        for (int e = 0; e < info.length; ++e) d[e] += w * g[e];
    }
    for (int c = 1; c < info.components; ++c) out[c] = out[0];
    return QuadDone();
}

NodeValues& DataField::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& out = *derivCache_;
    Values& first = out[0];
    first.Set(0.0);
    double g[VectorStatic::kCapacity];
    for (int p = 0; p < info.nodesPerElement; ++p) {
        GatherBlock(info.nb(p), info.length, g);
        double w = info.ShapeValue(point, p);
        double* d = first[0].data();
        for (int e = 0; e < info.length; ++e) d[e] += w * g[e];
    }
    for (int c = 1; c < info.components; ++c) first[c] = first[0];
    // Starts at 1 because first refers to out[0], which is already filled.
    for (int p = 1; p < info.nodesPerElement; ++p) out[p] = first;
    return DerivDone();
}

SelRet DataField::Compute(Node& node) {
    if (dtype_ == kStored) {
        if (data_ == nullptr || !data_->DefinedOn(Element::kNode))
            throw TervanError("data field " + name_ + " has no node values");
        return SelRet::Scalar((*data_)[node]);
    }
    return SelRet::Scalar(CoordinateValue(node.position(), dtype_));
}

SelRet DataField::Compute(Location& at, Element& element) {
    if (dtype_ != kStored) return SelRet::Scalar(CoordinateValue(at, dtype_));
    if (data_ == nullptr || !data_->DefinedOn(Element::kNode))
        throw TervanError("data field " + name_ + " has no node values");
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> v(static_cast<size_t>(nodes.count()));
    // The values follow the order of element.nodes, the same order in which GeomOf takes its
    // corners; Interpolate pairs the two by position.
    for (int k = 0; k < nodes.count(); ++k) v[static_cast<size_t>(k)] = (*data_)[*nodes[k]];
    return SelRet::Scalar(exprgeom::GeomOf(element)->Interpolate(at, v.data()));
}

Expr* DataField::Derivative(const SolutionID&) { return GlobalExpr.ConstMakeMatch(0.0); }
