/*
 * Represents a solution variable as a leaf of an expression and reads its stored values. Array
 * evaluation picks a copy of the data, gathers it per element node and either hands it out or
 * weights it with shape functions; point evaluation reads the fields directly. The modifier
 * selects a component, a small-signal part or a side of an interface, and both paths honour the
 * first two. Values are reached through the storage pointer, which must be set; after clear() or
 * Retire() reading throws.
 */
#include "expr/SolExpr.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "batch/ElementInfo.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ElementGeom.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "expr/SolutionFacts.h"
#include "fields/Region.h"
#include "shell/Error.h"

SolExpr::SolExpr(const SolutionID& s, FieldServer* structure, Solution* storage,
                 const Region& region, ExprModifier modifier)
    : structure_(structure), storage_(storage), modifier_(modifier), region_(&region) {
    // Solution and region are kept as bare pointers, so both must outlive the leaf.
    solution_ = &s;
    size_t h = exprhash::Mix(kSolExpr, exprhash::OfPointer(&s));
    h = exprhash::Mix(h, exprhash::OfPointer(&region));
    h = exprhash::Mix(h, static_cast<size_t>(modifier));
    // The hash covers the same four parts that operator== compares. Storage is left out of both.
    Register(exprhash::Mix(h, exprhash::OfPointer(structure)));
}

void SolExpr::Retire() {
    // From here on the leaf equals only itself, so no new leaf for the same variable can match it,
    // and its values can no longer be read.
    retired_ = true;
    storage_ = nullptr;
    structure_ = nullptr;
}

bool SolExpr::operator==(const Expr& o) const {
    if (o.type() != kSolExpr) return false;
    const auto& l = static_cast<const SolExpr&>(o);
    if (retired_ || l.retired_) return this == &l;
    return l.region_ == region_ && l.modifier_ == modifier_ && l.solution_ == solution_ &&
           l.structure_ == structure_;
}

bool SolExpr::operator<(const Expr& o) const {
    // Orders by type first, which also makes the cast below valid. Leaves of one variable that
    // differ only in region or modifier rank as equal here, though operator== tells them apart.
    if (type() != o.type()) return type() < o.type();
    return solution_->name() < static_cast<const SolExpr&>(o).solution_->name();
}

int SolExpr::isDouble() const { return FactsOf(*solution_).dim ? 0 : 1; }

int SolExpr::isVector() const { return FactsOf(*solution_).dim ? 1 : 0; }

// Compares the solutions themselves, where operator== above compares their addresses.
int SolExpr::NeedDeriv(const SolutionID& s) const { return *solution_ == s ? 1 : 0; }

std::ostream& SolExpr::write(std::ostream& os) const {
    os << solution_->name();
    if (modifier_ == kModRegion && region_ != nullptr) os << "(" << region_->pdbName() << ")";
    return os;
}

void SolExpr::BuildText(std::string& out, int flag) const {
    out += flag != 0 ? GraphicsName(*solution_) : solution_->name();
}

// Only the storage goes; the solution and region stay, so the leaf can still be printed.
void SolExpr::clear() { storage_ = nullptr; }

// ---- evaluation -----------------------------------------------------------

namespace {

// Indexed by the copy number, so the order must match the numbering of the scalar copies in
// Solution.
const char* const kCopyNames[] = {"", "Old", "Beg", "Real", "Imag"};
const char* const kAxisNames[] = {".x", ".y", ".z"};

}  // namespace

Solution& SolExpr::Storage() const {
    if (storage_ == nullptr)
        throw TervanError("solution " + solution_->name() + " has no storage on this structure");
    return *storage_;
}

// Maps a requested component to the one to read. With modifier Y the requests 0, 1 and 2 all read
// component 1, so the chosen component fills each slot; without an axis modifier c is used as it
// is.
int SolExpr::ReadDimension(int c) const {
    if (!isVector()) return 0;
    if (modifier_ == kModX) return 0;
    if (modifier_ == kModY) return 1;
    if (modifier_ == kModZ) return 2;
    return c;
}

int SolExpr::ReadRegion(ElementInfo& info, int p) const {
    if (modifier_ != kModRegion || !info.isInterface() || info.mesh == nullptr) return p;
    const MeshRegion* r = info.mesh->region();
    // Interface nodes come in threes: the interface itself, then its first and its second side.
    // For p = 4 the group starts at 3, so the first side reads node 4, the second node 5, and any
    // other region node 3.
    int group = p - p % 3;
    if (r != nullptr && region_ != nullptr) {
        if (r->SecondSide() == region_) return group + 2;
        if (r->FirstSide() == region_) return group + 1;
    }
    return group;
}

int SolExpr::ArrayCopy(const ElementInfo& info) const {
    // The small-signal parts are tested before the time point and so win over it. An explicit
    // modifier beats part_, which counts only when the leaf has no modifier.
    if (modifier_ == kModReal || (modifier_ == kModNone && part_ == kModReal)) return Solution::kReal;
    if (modifier_ == kModImag || (modifier_ == kModNone && part_ == kModImag)) return Solution::kImag;
    if (info.timePoint == 1) return Solution::kOld;
    if (info.timePoint == 0) return Solution::kBeg;
    return Solution::kValue;
}

// The same choice without a time point, since evaluation at a single place has no ElementInfo to
// take one from.
int SolExpr::PointCopy() const {
    if (modifier_ == kModReal || (modifier_ == kModNone && part_ == kModReal)) return Solution::kReal;
    if (modifier_ == kModImag || (modifier_ == kModNone && part_ == kModImag)) return Solution::kImag;
    return Solution::kValue;
}

// The copy of a vector variable's components that matches a scalar copy:
// the small-signal parts or the value.
static int VectorCopy(int copy) {
    if (copy == Solution::kReal) return Solution::kComponentReal;
    if (copy == Solution::kImag) return Solution::kComponentImag;
    return Solution::kComponent;
}

const Vector& SolExpr::GatherAt(ElementInfo& info, int p, int copy, int component) const {
    Solution& s = Storage();
    // Checked before gathering so that a missing copy is reported by name, for example as the
    // variable's name followed by "Real.y".
    if (s.Field(copy, component) == nullptr) {
        std::string which;
        // Copies numbered below kComponent are the scalar ones, which keeps the table index in
        // range.
        if (copy < Solution::kComponent) {
            which = kCopyNames[copy];
        } else {
            if (copy == Solution::kComponentReal) which = "Real";
            if (copy == Solution::kComponentImag) which = "Imag";
            if (component >= 0 && component < 3) which += kAxisNames[component];
        }
        throw TervanError("solution " + solution_->name() + " has no " + solution_->name() + which +
                          " values on this structure");
    }
    return s.Gather(info.nb(ReadRegion(info, p)), copy, component);
}

void SolExpr::FillNodes(ElementInfo& info, NodeValues& out) const {
    const int n = info.length;
    if (isVector()) {
        // Nodes are the outer index and components the inner; each entry is a run of n values, one
        // per element in the batch.
        for (int p = 0; p < info.nodesPerElement; ++p)
            for (int c = 0; c < info.components; ++c) {
                const Vector& g = GatherAt(info, p, VectorCopy(ArrayCopy(info)), ReadDimension(c));
                std::copy(g.data(), g.data() + n, out[p][c].data());
            }
        return;
    }
    int copy = ArrayCopy(info);
    for (int p = 0; p < info.nodesPerElement; ++p) {
        const Vector& g = GatherAt(info, p, copy, 0);
        // A scalar is repeated in each component, so operators that work by component can mix it
        // with vectors.
        for (int c = 0; c < info.components; ++c) std::copy(g.data(), g.data() + n, out[p][c].data());
    }
}

NodeValues& SolExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    FillNodes(info, out);
    // The only difference from NodeEvaluate. Both share one cache, so this test is skipped when
    // the values are already there.
    out.TestProb();
    return NodeDone();
}

NodeValues& SolExpr::NodeEvaluate(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    FillNodes(info, PrepareNodeCache(info));
    return NodeDone();
}

Values& SolExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (QuadsCached(point, info.length, info.components)) return *quadCache_;
    InterpolateQuad(*quadCache_, point, info);
    return QuadDone();
}

void SolExpr::InterpolateQuad(Values& out, int point, ElementInfo& info) {
    // The loop below adds to the output, so it has to start from zero.
    out.Set(0.0);
    const int n = info.length;
    const bool vec = isVector();
    const int copy = vec ? VectorCopy(ArrayCopy(info)) : ArrayCopy(info);
    for (int p = 0; p < info.nodesPerElement; ++p) {
        // Each node adds its shape-function weight times its value: with two nodes weighted 0.5
        // and holding 2 and 4, the point gets 3.
        double w = info.ShapeValue(point, p);
        for (int c = 0; c < (vec ? info.components : 1); ++c) {
            const Vector& g = GatherAt(info, p, copy, vec ? ReadDimension(c) : 0);
            double* d = out[c].data();
            for (int e = 0; e < n; ++e) d[e] += w * g[e];
        }
    }
    // A scalar is summed once in component 0 and then copied, which saves repeating the node loop.
    if (!vec)
        for (int c = 1; c < info.components; ++c) out[c] = out[0];
}

NodeValues& SolExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    NodeValues& out = *derivCache_;
    Values& first = out[0];
    // Interpolated once into the first node's slot and then copied to the other nodes, since the
    // result is the same for each.
    InterpolateQuad(first, point, info);
    for (int p = 1; p < info.nodesPerElement; ++p) out[p] = first;
    return DerivDone();
}

namespace {

double ValueAt(const RealData* f, const Node& n) { return (*f)[n]; }

}  // namespace

// Returns a field that is known to exist or throws, so the readers need no null test. The axis is
// ignored for a scalar and must be 0 to 2 for a vector.
const RealData& SolExpr::PointField(int axis) const {
    Solution& s = Storage();
    if (!isVector()) {
        const RealData* f = s.Field(PointCopy());
        if (f == nullptr) throw TervanError("solution " + solution_->name() + " has no values on this structure");
        return *f;
    }
    const RealData* f = s.Field(VectorCopy(PointCopy()), axis);
    if (f == nullptr)
        throw TervanError("solution " + solution_->name() + " has no " + solution_->name() + kAxisNames[axis] +
                          " values on this structure");
    return *f;
}

// A vector variable is read in the components its mesh's dimension has;
// with modifier X, Y or Z it is that component alone, a scalar.
template <class Read>
SelRet SolExpr::PointValue(int dim, Read read) const {
    if (!isVector()) return SelRet::Scalar(read(PointField(0)));
    SelRet r;
    r.kind = 1;
    // Components beyond the mesh's dimension are not read and stay 0, so modifier Z on a
    // two-dimensional mesh gives the scalar 0.
    for (int a = 0; a < 3 && a < dim; ++a) r.v[a] = read(PointField(a));
    if (modifier_ == kModX || modifier_ == kModY || modifier_ == kModZ) return SelRet::Scalar(r.v[ReadDimension(0)]);
    return r;
}

SelRet SolExpr::Compute(Node& node) {
    return PointValue(node.dimension(), [&node](const RealData& f) { return ValueAt(&f, node); });
}

SelRet SolExpr::Compute(Location& at, Element& element) {
    // Called only for its check, so a leaf without storage throws before any geometry is built.
    Storage();
    NodeSeq nodes(8);
    element.nodes(nodes);
    // One buffer sized to the element's nodes, refilled for each component that PointValue asks
    // for.
    std::vector<double> v(static_cast<size_t>(nodes.count()));
    std::unique_ptr<GeomInfoData> geom = exprgeom::GeomOf(element);
    return PointValue(element.dimension(), [&](const RealData& f) {
        for (int k = 0; k < nodes.count(); ++k) v[static_cast<size_t>(k)] = ValueAt(&f, *nodes[k]);
        return geom->Interpolate(at, v.data());
    });
}

Expr* SolExpr::Derivative(const SolutionID& s) {
    // The variable's derivative by itself is a place marker that keeps this leaf's modifier and
    // region; by any other variable it is the constant 0.
    if (*solution_ == s) return GlobalExpr.PlaceMakeMatch(modifier_, region_);
    return GlobalExpr.ConstMakeMatch(0.0);
}
