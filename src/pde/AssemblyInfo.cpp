/*
 * Turns queued elements, or records kept from an earlier fill, into batches laid out entry by
 * entry for assembly. A fill starts with Begin, which forgets cached expression values and the
 * kept record, and then takes elements off the queue up to the batch limit; a caller repeats it
 * until the queue is empty. The index functions, SumWeights and BMat then read the arrays of the
 * latest fill. BoundBatches runs RefEleInfo once over a bound and stores the numbers for SetKept
 * to reload. Counts and shape values come from the first entry, so a batch must hold a single
 * shape, which QueueCells arranges by sorting cells into two queues.
 */
#include "pde/AssemblyInfo.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "batch/SolverTypes.h"
#include "expr/ExprStore.h"
#include "pde/ExprNodes.h"
#include "fields/Bound.h"
#include "fields/FieldServer.h"
#include "fields/DataFields.h"
#include "mesh/BoxPair.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/ValueSeq.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

// BMat returns a reference, so the zeros have to outlive the call; the full capacity lets a caller
// read them at whatever length the batch has.
const VectorStatic& ZeroVector() {
    static VectorStatic zero(VectorStatic::kCapacity);
    return zero;
}

const GeomInfoData& GeomOfEntry(const Element& e) {
    const GeomInfoData* g = e.GeomData();
    if (g == nullptr) throw TervanError("an element without shape functions cannot be assembled", {"TERVAN", "ASSEMBLY"});
    return *g;
}

}  // namespace

// Has to run before anything else in a fill: it resets keptRecord and shared, which the rest of
// the fill may set again. Without cacheNodes the cached values of the whole expression store are
// dropped.
void AssemblyInfo::Begin(int t) {
    keptRecord = nullptr;
    if (cacheNodes != nullptr)
        cacheNodes->ClearCached();
    else
        GlobalExpr.ClearCache();
    ++serial;
    timeDisc = t;
    shared = 0;
}

void AssemblyInfo::TakeCounts() {
    const GeomInfoData& g = GeomOfEntry(*elements[0]);
    nodesPerElement = g.NumNodes();
    quadPoints = g.NumQuadPoints();
    couplings = g.NumEdges();
}

// SetGeom is virtual, so this one entry point serves bulk, node and interface batches; each
// override sets interfaceFlag for its own kind.
int AssemblyInfo::Set(Mesh& m, ElementQueue& q, int t) {
    Begin(t);
    mesh = &m;
    if (m.kind() == Mesh::kInterface) {
        interfaceFlag = 1;
        int n = SetGeom(m, q);
        return n;
    }
    return SetGeom(m, q);
}

int AssemblyInfo::SetKept(Mesh& m, const BatchCache::Record& r, size_t k, int t) {
    Begin(t);
    mesh = &m;
    BatchCache::Load(r, k, *this);
    // Set after Begin, which would otherwise reset it to null.
    keptRecord = &r;
    keptBatch = k;
    return length;
}

// The elements are taken off the queue first, because the arrays below are sized by the final
// length. With 256 entries to a batch, a queue of 600 gives fills of 256, 256 and 88, and the next
// call returns 0.
int AssemblyInfo::SetGeom(Mesh&, ElementQueue& q) {
    length = 0;
    interfaceFlag = 0;
    if (q.Empty()) return 0;
    while (!q.Empty() && length < kEntries) {
        elements[length++] = q.Head();
        q.Delete();
    }
    const GeomInfoData& g0 = GeomOfEntry(*elements[0]);
    nodesPerElement = g0.NumNodes();
    quadPoints = g0.NumQuadPoints();
    couplings = g0.NumEdges();
    // The per-node, per-point and per-coupling arrays have fixed bounds, so this check must come
    // before the first of them is indexed.
    if (nodesPerElement > kNodes || quadPoints > kQuadPoints || couplings > kCouplings)
        VESK_panic("an element shape beyond the batch capacities");
    // 0 stands for nodes and 1 for edges; faces and volumes both get 2.
    elementType = elements[0]->Type() == Element::kNode ? 0 : elements[0]->Type() == Element::kEdge ? 1 : 2;
    for (int qp = 0; qp < quadPoints; ++qp) {
        shape[qp].ReSize(nodesPerElement);
        // Stored once for the whole batch, not per entry: elements of one shape have the same
        // shape values at the same point, while weights and derivatives differ and are stored per
        // entry.
        for (int j = 0; j < nodesPerElement; ++j) shape[qp][j] = g0.ShapeValues(j, qp);
        weights[qp].ReSize(length);
        for (int j = 0; j < nodesPerElement; ++j) derivs[j][qp].ReSize(length);
    }
    for (int j = 0; j < nodesPerElement; ++j) nodes[j].length = length;
    for (int k = 0; k < couplings; ++k) {
        cplFirst[k] = IntBlock(length);
        cplSecond[k] = IntBlock(length);
        cplValue[k].ReSize(length);
    }
    shared = 0;
    if (quadPoints == 1)
        for (int j = 0; j < nodesPerElement; ++j) share[j].ReSize(length);
    // Kept between calls, so its storage is reused; two fills must not run at the same time.
    static NodeSeq scratch(12);
    for (int i = 0; i < length; ++i) {
        Element& e = *elements[i];
        e.nodes(scratch);
        for (int j = 0; j < nodesPerElement; ++j) nodes[j].set(i, *scratch[j]);
        const GeomInfoData& g = GeomOfEntry(e);
        for (int qp = 0; qp < quadPoints; ++qp) {
            weights[qp][i] = g.Weight(qp);
            for (int j = 0; j < nodesPerElement; ++j) {
                Location d = g.ShapeDerivs(j, qp);
                derivs[j][qp].x[i] = d.x;
                derivs[j][qp].y[i] = d.y;
                derivs[j][qp].z[i] = d.z;
            }
        }
        for (int k = 0; k < couplings; ++k) {
            int a = 0, b = 0;
            double c = 0.0;
            g.GetCpl(k, a, b, c);
            // The index blocks count entries from 1 and the values from 0, so entry 0 has its
            // nodes at [1] and its coupling at [0].
            cplFirst[k][i + 1] = a;
            cplSecond[k][i + 1] = b;
            cplValue[k][i] = c;
        }
        if (quadPoints == 1) {
            double own[kNodes];
            const bool has = CellNodeShares(e, g, own);
            // One entry with shares of its own switches the whole batch to shares, so the other
            // entries get their shape values in the same array. If only entry 1 has its own,
            // share[j][0] is shape[0][j] and share[j][1] is own[j].
            if (has) shared = 1;
            for (int j = 0; j < nodesPerElement; ++j) share[j][i] = has ? own[j] : shape[0][j];
        }
    }
    return length;
}

// Consistent weights: w N_j sum_k N_k, the row sum of the consistent mass
// (sum_k N_k = 1 for every shape, so both forms agree point by point);
// lumped: w times the node's share (its shape value, or the shape's own
// share, as the terms weighted node by node take it).
void AssemblyInfo::SumWeights(RealData& f, int lumped) {
    // The field is added to and not cleared, so the batches of a mesh sum up in f. With weight 2
    // and three shape values of 1/3, each node receives 2/3 in either form.
    for (int qp = 0; qp < quadPoints; ++qp) {
        const VectorStatic& w = weights[qp];
        double rowSum = 1.0;
        if (!lumped) {
            rowSum = 0.0;
            for (int k = 0; k < nodesPerElement; ++k) rowSum += shape[qp][k];
        }
        for (int j = 0; j < nodesPerElement; ++j) {
            const NodeBlock& b = nodes[j];
            for (int i = 0; i < length; ++i)
                if (b.node[i] != nullptr) f[*b.node[i]] += w[i] * (lumped ? NodeShare(qp, j, i) : shape[qp][j]) * rowSum;
        }
    }
}

int AssemblyInfo::DataSize() const {
    if (mesh == nullptr) return 0;
    return mesh->kind() == Mesh::kInterface ? ElementInfo::DataSize() : mesh->Nodes().count();
}

int AssemblyInfo::BMatSizeRow() const { return length > 0 ? GeomOfEntry(*elements[0]).BMRow() : 0; }

int AssemblyInfo::BMatSizeCol() const { return length > 0 ? GeomOfEntry(*elements[0]).BMCol() : 0; }

// The batch must not be empty, since entry 0 gives the shape. A direction below 0 marks an entry
// that is zero for every element of it.
int AssemblyInfo::isBMatZero(int r, int c) const {
    int node = 0, dir = -1;
    GeomOfEntry(*elements[0]).BMIndex(r, c, node, dir);
    return dir < 0 ? 1 : 0;
}

// A nonzero entry is one derivative of one node's shape function: node 2 with direction 1 gives
// derivs[2][qp].y, one value per element. The reference points into the batch, so the next fill
// overwrites it.
const VectorStatic& AssemblyInfo::BMat(int r, int c, int qp) const {
    int node = 0, dir = -1;
    GeomOfEntry(*elements[0]).BMIndex(r, c, node, dir);
    if (dir < 0) return ZeroVector();
    const LocationVector& d = derivs[node][qp];
    return dir == 0 ? d.x : dir == 1 ? d.y : d.z;
}

int NodeInfo::SetGeom(Mesh& m, ElementQueue& q) {
    mesh = &m;
    elementType = 0;
    interfaceFlag = m.kind() == Mesh::kInterface ? 1 : 0;
    return TakeNodes(q, &m);
}

int NodeInfo::Set(Bound& b, ElementQueue& q, int t) {
    Begin(t);
    // A null mesh is what makes GlobalIndex and DataSize use the bound's numbering; a mesh left
    // from an earlier fill would take precedence.
    mesh = nullptr;
    bound = &b;
    interfaceFlag = 0;
    elementType = 0;
    return TakeNodes(q, nullptr);
}

// The queue must hold nodes only, as the cast is not checked. Weight and shape value are both 1,
// so a sum over the single point gives a term's plain value at the node. For a bound no owner is
// given and the nodes may lie in different meshes.
int NodeInfo::TakeNodes(ElementQueue& q, const Mesh* owner) {
    length = 0;
    while (!q.Empty() && length < kEntries) {
        Element* e = q.Head();
        q.Delete();
        if (owner != nullptr && e->mesh() != owner)
            VESK_panic("assembly: a batch of mesh nodes was handed an element of another mesh");
        elements[length] = e;
        nodes[0].set(length, *static_cast<Node*>(e));
        ++length;
    }
    nodesPerElement = 1;
    quadPoints = 1;
    couplings = 0;
    nodes[0].length = length;
    weights[0].ReSize(length);
    for (int i = 0; i < length; ++i) weights[0][i] = 1.0;
    derivs[0][0].ReSize(length);
    shape[0].ReSize(1);
    shape[0][0] = 1.0;
    return length;
}

// With a mesh set the index is the ordinary nodal one, even if a bound is still held from an
// earlier fill; DataSize chooses in the same order, so index and size belong together.
int NodeInfo::GlobalIndex(int j, int i) const {
    if (bound == nullptr || mesh != nullptr) return ElementInfo::GlobalIndex(j, i);
    int g = bound->index(*nodes[j].node[i]);
    if (g >= DataSize()) VESK_panic("index overflow");
    return g;
}

void NodeInfo::GlobalIndices(int j, int (&out)[kEntries]) const {
    for (int i = 0; i < length; ++i) out[i] = GlobalIndex(j, i);
}

int NodeInfo::DataSize() const {
    if (mesh != nullptr) return mesh->Nodes().count();
    return bound != nullptr ? bound->nodes().count() : 0;
}

// Gradients and couplings are not filled, so a boundary batch offers shape values and weights
// only.
int RefEleInfo::Set(Bound& b, ElementQueue& q, int t) {
    Begin(t);
    mesh = nullptr;
    bound = &b;
    interfaceFlag = 0;
    length = 0;
    couplings = 0;
    if (q.Empty()) return 0;
    // Only looked at here; it stays in the queue and the loop below takes it as entry 0.
    Element* first = q.Head();
    elementType = first->Type() == Element::kNode ? 0 : first->Type() == Element::kEdge ? 1 : 2;
    const GeomInfoData& g0 = GeomOfEntry(*first);
    nodesPerElement = g0.NumNodes();
    quadPoints = g0.NumQuadPoints();
    for (int qp = 0; qp < quadPoints; ++qp) {
        shape[qp].ReSize(nodesPerElement);
        for (int j = 0; j < nodesPerElement; ++j) shape[qp][j] = g0.ShapeValues(j, qp);
        // The length is not known until the queue has been walked, so the weights get full size
        // here and are cut at the end; this relies on ReSize keeping the leading values.
        weights[qp].ReSize(kEntries);
    }
    static NodeSeq scratch(4);
    while (!q.Empty() && length < kEntries) {
        Element* e = q.Head();
        q.Delete();
        elements[length] = e;
        e->nodes(scratch);
        for (int j = 0; j < nodesPerElement; ++j) nodes[j].set(length, *scratch[j]);
        const GeomInfoData& g = GeomOfEntry(*e);
        for (int qp = 0; qp < quadPoints; ++qp) weights[qp][length] = g.Weight(qp);
        ++length;
    }
    for (int j = 0; j < nodesPerElement; ++j) nodes[j].length = length;
    for (int qp = 0; qp < quadPoints; ++qp) weights[qp].ReSize(length);
    return length;
}

// Reads back the layout that BoundBatches::Update wrote, so the two must change together. The
// caller has to bring kept up to date with b first and pass k below its count; neither is checked
// here.
int RefEleInfo::SetKept(Bound& b, const BoundBatches& kept, size_t k, int t) {
    Begin(t);
    mesh = nullptr;
    bound = &b;
    interfaceFlag = 0;
    couplings = 0;
    const BoundBatches::Batch& r = kept.batches_[k];
    const int n = r.length;
    length = n;
    elementType = r.elementType;
    nodesPerElement = r.nodesPerElement;
    quadPoints = r.quadPoints;
    std::copy(kept.elements_.begin() + static_cast<std::ptrdiff_t>(r.elements),
              kept.elements_.begin() + static_cast<std::ptrdiff_t>(r.elements + static_cast<size_t>(n)), elements);
    const Node* const* nodeAt = kept.nodes_.data() + r.nodes;
    for (int j = 0; j < nodesPerElement; ++j) {
        NodeBlock& nb = nodes[j];
        // Nodes are stored position by position: with 3 entries, position 1 of entry 2 lies at 1 x
        // 3 + 2 = 5 from the start of the batch.
        for (int i = 0; i < n; ++i) nb.node[i] = const_cast<Node*>(nodeAt[static_cast<size_t>(j) * n + i]);
        nb.marker = 0;
        nb.length = n;
    }
    // One pointer runs through the reals in order. With 2 nodes and 3 entries a point takes 5
    // numbers, so the second point's shape values start at 5 and its weights at 7.
    const double* x = kept.reals_.data() + r.reals;
    for (int qp = 0; qp < quadPoints; ++qp) {
        shape[qp].ReSize(nodesPerElement);
        for (int j = 0; j < nodesPerElement; ++j) shape[qp][j] = *x++;
        weights[qp].ReSize(n);
        for (int i = 0; i < n; ++i) weights[qp][i] = *x++;
    }
    return length;
}

// The element list is compared before the stamps, so meshes are asked for their stamp only while
// the bound still lists the same elements. The flag starts at -1, which neither 0 nor 1 equals, so
// the first call reports out of date.
bool BoundBatches::Current(Bound& b) const {
    if (bound_ != &b || cylindrical_ != (b.structure().cylindrical() != 0 ? 1 : 0)) return false;
    const ElementSeq& els = b.elements();
    if (static_cast<size_t>(els.count()) != list_.size()) return false;
    for (int k = 0; k < els.count(); ++k)
        if (els[k] != list_[static_cast<size_t>(k)]) return false;
    for (const auto& [m, stamp] : stamps_)
        if (m->layoutStamp() != stamp) return false;
    return true;
}

void BoundBatches::Update(Bound& b, RefEleInfo& scratch) {
    if (Current(b)) return;
    ++builds_;
    bound_ = &b;
    cylindrical_ = b.structure().cylindrical() != 0 ? 1 : 0;
    list_.clear();
    stamps_.clear();
    batches_.clear();
    elements_.clear();
    nodes_.clear();
    reals_.clear();
    const ElementSeq& els = b.elements();
    ElementQueue q(els.count() + 2);
    for (int k = 0; k < els.count(); ++k) {
        // Null entries are recorded too, though never queued, because Current compares count and
        // position against the bound's full list.
        list_.push_back(els[k]);
        if (els[k] == nullptr) continue;
        q.Build(*els[k]);
        // The stamps are read before the fills: filling builds the
        // entries' geometry, which changes nothing of the layout.
        const Mesh* m = els[k]->mesh();
        if (m == nullptr) continue;
        bool known = false;
        for (const auto& s : stamps_) known = known || s.first == m;
        if (!known) stamps_.emplace_back(m, m->layoutStamp());
    }
    while (!q.Empty()) {
        // The time state is not stored in the batch, so the value passed here does not matter;
        // SetKept gets its own.
        if (scratch.Set(b, q, kSteady) == 0) break;
        Batch r;
        r.length = scratch.length;
        r.nodesPerElement = scratch.nodesPerElement;
        r.quadPoints = scratch.quadPoints;
        r.elementType = scratch.elementType;
        // The offsets are the sizes before this batch is appended. For 300 edges of two nodes and
        // one point, the second batch starts at element 256, node 512 and real 2 + 256 = 258.
        r.elements = elements_.size();
        r.nodes = nodes_.size();
        r.reals = reals_.size();
        const int n = r.length;
        elements_.insert(elements_.end(), scratch.elements, scratch.elements + n);
        for (int j = 0; j < r.nodesPerElement; ++j)
            nodes_.insert(nodes_.end(), scratch.nodes[j].node, scratch.nodes[j].node + n);
        for (int qp = 0; qp < r.quadPoints; ++qp) {
            const double* sh = scratch.shape[qp].data();
            reals_.insert(reals_.end(), sh, sh + r.nodesPerElement);
            const double* w = scratch.weights[qp].data();
            reals_.insert(reals_.end(), w, w + n);
        }
        batches_.push_back(r);
    }
}

int RefEleInfo::GlobalIndex(int j, int i) const {
    int g = bound->index(*nodes[j].node[i]);
    if (g >= DataSize()) VESK_panic("index overflow");
    return g;
}

void RefEleInfo::GlobalIndices(int j, int (&out)[kEntries]) const {
    for (int i = 0; i < length; ++i) out[i] = GlobalIndex(j, i);
}

int RefEleInfo::DataSize() const { return bound != nullptr ? bound->nodes().count() : 0; }

InterfaceMesh& InterfaceInfo::Interface(Mesh& m) const {
    if (m.kind() != Mesh::kInterface) VESK_panic("assembling interface elements on non-interface mesh");
    return static_cast<InterfaceMesh&>(m);
}

// The group's interface node gives the row and j mod 3 the side. Position 4 belongs to group 1,
// whose interface node is at position 3; with nodal index 7 the result is 3 x 7 + 1 = 22.
int InterfaceInfo::GlobalIndex(int j, int i) const {
    int g = 3 * nodes[3 * (j / 3)].node[i]->nodalIndex() + j % 3;
    if (g >= DataSize()) VESK_panic("index overflow");
    return g;
}

// Same rule as GlobalIndex, with the group and side worked out once for all entries; the two must
// stay in step.
void InterfaceInfo::GlobalIndices(int j, int (&out)[kEntries]) const {
    const NodeBlock& b = nodes[3 * (j / 3)];
    const int side = j % 3;
    const int size = DataSize();
    for (int i = 0; i < length; ++i) {
        out[i] = 3 * b.node[i]->nodalIndex() + side;
        if (out[i] >= size) VESK_panic("index overflow");
    }
}

int InterfaceInfo::DataSize() const { return mesh != nullptr ? 3 * mesh->Nodes().count() : 0; }

// The side nodes are found through the structure point that the three share. Corner 1 fills
// positions 3, 4 and 5. The mesh member must already be set to an interface mesh, because the cast
// here is unchecked.
void InterfaceInfo::SetGroup(int c, int i, Node& n) {
    auto& im = static_cast<InterfaceMesh&>(*mesh);
    nodes[3 * c].set(i, n);
    Mesh* sides[2] = {im.side1(), im.side2()};
    for (int s = 0; s < 2; ++s) {
        Node* partner = (sides[s] != nullptr && n.point() != nullptr) ? n.point()->NodeofRegion(*sides[s]) : nullptr;
        if (partner == nullptr)
            throw TervanError("an interface node without a node of side " + std::to_string(s + 1) + " at its point",
                              {"TERVAN", "ASSEMBLY"});
        nodes[3 * c + 1 + s].set(i, *partner);
    }
}

// Weights and derivatives must already be sized beyond i. The geometry is asked for all
// nodesPerElement positions, side nodes included, and the shape values are taken from the first
// entry alone.
void InterfaceInfo::TakeGeometry(int i, const GeomInfoData& g, bool first) {
    for (int qp = 0; qp < quadPoints; ++qp) {
        if (first) {
            shape[qp].ReSize(nodesPerElement);
            for (int j = 0; j < nodesPerElement; ++j) shape[qp][j] = g.ShapeValues(j, qp);
        }
        weights[qp][i] = g.Weight(qp);
        for (int j = 0; j < nodesPerElement; ++j) {
            Location d = g.ShapeDerivs(j, qp);
            derivs[j][qp].x[i] = d.x;
            derivs[j][qp].y[i] = d.y;
            derivs[j][qp].z[i] = d.z;
        }
    }
}

// Weights of an interface batch: w N_c(q) to every corner at every point
// (its side positions carry the same shape values and receive nothing, so
// each point of the interface is weighed once).
void InterfaceInfo::SumWeights(RealData& f, int) {
    for (int qp = 0; qp < quadPoints; ++qp)
        for (int j = 0; j < nodesPerElement; j += 3)
            for (int i = 0; i < length; ++i) f[*nodes[j].node[i]] += weights[qp][i] * shape[qp][j];
}

int IntNodeInfo::SetGeom(Mesh& m, ElementQueue& q) {
    // Called for its check alone: it stops on other kinds of mesh before SetGroup casts.
    Interface(m);
    mesh = &m;
    elementType = 0;
    interfaceFlag = 1;
    length = 0;
    while (!q.Empty() && length < kEntries) {
        Element* e = q.Head();
        q.Delete();
        elements[length] = e;
        SetGroup(0, length, *static_cast<Node*>(e));
        ++length;
    }
    nodesPerElement = 3;
    quadPoints = 1;
    couplings = 0;
    for (int j = 0; j < 3; ++j) {
        nodes[j].length = length;
        derivs[j][0].ReSize(length);
    }
    weights[0].ReSize(length);
    for (int i = 0; i < length; ++i) {
        weights[0][i] = 1.0;
        for (int j = 0; j < 3; ++j) {
            // The derivatives are unit vectors that pick out the group's positions: for values a,
            // b, c at interface, side 1 and side 2, the sum over j of value times derivative is
            // (a, b, c).
            derivs[j][0].x[i] = j == 0 ? 1.0 : 0.0;
            derivs[j][0].y[i] = j == 1 ? 1.0 : 0.0;
            derivs[j][0].z[i] = j == 2 ? 1.0 : 0.0;
        }
    }
    shape[0].ReSize(3);
    for (int j = 0; j < 3; ++j) shape[0][j] = 1.0;
    return length;
}

// Assigned, not added: a node's weight is 1 however many times it is met.
void IntNodeInfo::SumWeights(RealData& f, int) {
    for (int i = 0; i < length; ++i) f[*nodes[0].node[i]] = 1.0;
}

int IntEdgeInfo::SetGeom(Mesh& m, ElementQueue& q) {
    Interface(m);
    mesh = &m;
    elementType = 1;
    interfaceFlag = 1;
    length = 0;
    if (q.Empty()) return 0;
    nodesPerElement = 6;
    quadPoints = 1;
    couplings = 0;
    // Full size up front, since TakeGeometry writes entry by entry while the length is still
    // growing; cut to length after the loop.
    weights[0].ReSize(kEntries);
    for (int j = 0; j < 6; ++j) derivs[j][0].ReSize(kEntries);
    static NodeSeq scratch(4);
    while (!q.Empty() && length < kEntries) {
        Element* e = q.Head();
        q.Delete();
        elements[length] = e;
        e->nodes(scratch);
        SetGroup(0, length, *scratch[0]);
        SetGroup(1, length, *scratch[1]);
        const GeomInfoData& g = GeomOfEntry(*e);
        TakeGeometry(length, g, length == 0);
        ++length;
    }
    for (int j = 0; j < 6; ++j) {
        nodes[j].length = length;
        derivs[j][0].ReSize(length);
    }
    weights[0].ReSize(length);
    return length;
}

int IntFaceInfo::SetGeom(Mesh& m, ElementQueue& q) {
    Interface(m);
    mesh = &m;
    elementType = 2;
    interfaceFlag = 1;
    length = 0;
    if (q.Empty()) return 0;
    m.Faces();
    nodesPerElement = 3 * corners_;
    quadPoints = corners_ == 4 ? 4 : 1;
    couplings = 0;
    for (int qp = 0; qp < quadPoints; ++qp) {
        weights[qp].ReSize(kEntries);
        for (int j = 0; j < nodesPerElement; ++j) derivs[j][qp].ReSize(kEntries);
    }
    static NodeSeq scratch(4);
    while (!q.Empty() && length < kEntries) {
        Element* e = q.Head();
        q.Delete();
        elements[length] = e;
        e->nodes(scratch);
        // Checked before the corners are read, since the loop below takes exactly corners_ nodes
        // from scratch.
        if (scratch.count() != corners_)
            VESK_panic(corners_ == 3 ? "Not a triangle passed into IntTriInfo" : "Non Quad passed to IntQuadInfo");
        for (int c = 0; c < corners_; ++c) SetGroup(c, length, *scratch[c]);
        TakeGeometry(length, GeomOfEntry(*e), length == 0);
        ++length;
    }
    for (int j = 0; j < nodesPerElement; ++j) {
        nodes[j].length = length;
        for (int qp = 0; qp < quadPoints; ++qp) derivs[j][qp].ReSize(length);
    }
    for (int qp = 0; qp < quadPoints; ++qp) weights[qp].ReSize(length);
    return length;
}

namespace {

// Only ever enlarges a queue, leaving two slots beyond the n cells.
void Grow(ElementQueue& q, int n) {
    if (q.size() < n + 2) q.SetSize(n + 2);
}

// Queues a list of cells by shape: those isFirst tells into first, those
// isSecond tells into second.
template <class Cells, class Cell>
void QueueByShape(Cells& cells, ElementQueue& first, ElementQueue& second, bool (Cell::*isFirst)() const,
                  bool (Cell::*isSecond)() const) {
    // How the cells divide is not known yet, so each queue gets room for all of them. A cell that
    // answers no to both tests, such as a GenVol, is left out of both queues.
    Grow(first, cells.count());
    Grow(second, cells.count());
    for (Cell* c : cells) {
        if (c == nullptr) continue;
        if ((c->*isFirst)()) first.Build(*c);
        if ((c->*isSecond)()) second.Build(*c);
    }
}

}  // namespace

// In one dimension the second queue is not touched; a mesh of any dimension other than 1, 2 or 3
// queues nothing.
void QueueCells(Mesh& m, ElementQueue& first, ElementQueue& second) {
    switch (m.dim()) {
        case 1:
            Grow(first, m.Edges().count());
            for (Edge* e : m.Edges())
                if (e != nullptr) first.Build(*reinterpret_cast<Element*>(e));
            break;
        case 2: QueueByShape(m.Faces(), first, second, &Face::IsTriangle, &Face::IsQuad); break;
        case 3: QueueByShape(m.Volumes(), first, second, &Volume::IsTet, &Volume::IsBrick); break;
        default: break;
    }
}
