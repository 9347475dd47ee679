// One assembly batch: up to 256 elements of one shape (the entries) with,
// for every entry, its nodes by node position, the integration weights,
// shape values and shape-function gradients at every quadrature point and
// the box-method couplings. Every per-entry quantity is a 256-long vector
// over the batch, so that expressions and terms work on whole vectors.
//
// This header holds the layout and the queries that expression evaluation
// reads; it lies below the expression library, which evaluates on batches
// without knowing the solver. The variants and the fills from an element
// queue (`Set`, `SetGeom`), the B-matrix and the weight sums come with the
// assembly (src/pde), which derives from ElementInfo.
//
// Capacities: 256 entries, 12 node positions, 8 quadrature points, 28
// couplings. An ElementInfo is large (about 750 KB): make it on the heap.
#ifndef TERVAN_BATCH_ELEMENTINFO_H
#define TERVAN_BATCH_ELEMENTINFO_H

#include "math/IntBlock.h"
#include "math/Vector.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"

// The nodes at one node position of every entry of a batch (not owned).
class NodeBlock {
public:
    static constexpr int kCapacity = 256;

    NodeBlock() {
        for (Node*& n : node) n = nullptr;
    }
    virtual void set(Node& n, int i) {
        node[i] = &n;
        marker = 0;
    }
    virtual void set(int i, Node& n) { set(n, i); }

    // Entries in use.
    int length = kCapacity;
    int marker = 0;
    // Entry i's node at this position; null where a side of an interface
    // has no node at the point.
    Node* node[kCapacity];
};

// x, y and z over the entries of a batch.
class LocationVector {
public:
    LocationVector() : x(VectorStatic::kCapacity), y(VectorStatic::kCapacity), z(VectorStatic::kCapacity) {}
    void ReSize(int n) {
        x.ReSize(n);
        y.ReSize(n);
        z.ReSize(n);
    }
    VectorStatic& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    const VectorStatic& operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

    VectorStatic x, y, z;
};

// The batch length and the number of value components the equation being
// assembled evaluates (set by the equation before it evaluates); expression
// caches are sized from these two.
class AssembleInfo {
public:
    int length = 0;
    int components = 0;
};

class ElementInfo : public AssembleInfo {
public:
    static constexpr int kEntries = 256;
    static constexpr int kNodes = 12;
    static constexpr int kQuadPoints = 8;
    static constexpr int kCouplings = 28;

    ElementInfo() {
        for (int q = 0; q < kQuadPoints; ++q) {
            weights[q].ReSize(0);
            shape[q].ReSize(0);
        }
        for (Element*& e : elements) e = nullptr;
    }
    virtual ~ElementInfo() = default;
    ElementInfo(const ElementInfo&) = delete;
    ElementInfo& operator=(const ElementInfo&) = delete;

    virtual void Clear() { length = 0; }
    virtual int NumQuadPoints() const { return quadPoints; }
    virtual int NumEdges() const { return couplings; }
    // The nodes of node position j.
    virtual NodeBlock& nb(int j) { return nodes[j]; }
    // Entry i.
    virtual Element* element(int i) { return elements[i]; }
    virtual int isInterface() const { return interfaceFlag; }
    virtual int isLevel() const { return 0; }
    // The data index of the node at position j of entry i: the position of
    // its value in the per-node vectors of the batch's mesh (its nodal
    // index, set by Mesh::SetNodalIndices).
    virtual int GlobalIndex(int j, int i) const { return nodes[j].node[i]->nodalIndex(); }
    // The data indices of position j of every entry in use, in entry order:
    // one call per position, so that loops over the entries make no
    // virtual call per node. A variant that overrides GlobalIndex overrides
    // this alike.
    virtual void GlobalIndices(int j, int (&out)[kEntries]) const {
        const NodeBlock& b = nodes[j];
        for (int i = 0; i < length; ++i) out[i] = b.node[i]->nodalIndex();
    }
    // The length the per-node vectors must cover.
    virtual int DataSize() const { return mesh != nullptr ? mesh->DataSize() : 0; }

    // out = sum over node positions j of (first component of v at j) times
    // the shape-function gradient of j at point q, entry by entry. `v` is
    // the expression library's per-node-position array (NodeValues): v[j][0]
    // is the first component of position j over the entries.
    template <class PerNode>
    void Gradient(int q, const PerNode& v, LocationVector& out) const {
        out.ReSize(length);
        for (int a = 0; a < 3; ++a) out[a] = 0.0;
        for (int j = 0; j < nodesPerElement; ++j) {
            const VectorStatic& vj = v[j][0];
            const LocationVector& d = derivs[j][q];
            for (int e = 0, n = vj.size(); e < n; ++e) {
                out.x[e] += vj[e] * d.x[e];
                out.y[e] += vj[e] * d.y[e];
                out.z[e] += vj[e] * d.z[e];
            }
        }
    }
    // The same for node position j alone.
    template <class PerNode>
    void Gradient(int q, int j, const PerNode& v, LocationVector& out) const {
        out.ReSize(length);
        const VectorStatic& vj = v[j][0];
        const LocationVector& d = derivs[j][q];
        for (int e = 0; e < length; ++e) {
            out.x[e] = vj[e] * d.x[e];
            out.y[e] = vj[e] * d.y[e];
            out.z[e] = vj[e] * d.z[e];
        }
    }
    // The shape-function gradient of node position j at point q.
    virtual void Gradient(int q, int j, LocationVector& out) const { out = derivs[j][q]; }
    virtual LocationVector& ShapeDerivs(int j, int q) { return derivs[j][q]; }
    virtual VectorStatic& Weights(int q) { return weights[q]; }

    // Coupling k of every entry: the two node positions and the coefficient.
    void GetCpl(int k, IntBlock& a, IntBlock& b, VectorStatic& c) const {
        a = cplFirst[k];
        b = cplSecond[k];
        c = cplValue[k];
    }

    // The dimension of the structure the batch belongs to (3 when the batch
    // has neither a mesh nor an entry).
    int StructureDimension() const {
        const Mesh* m = mesh;
        if (m == nullptr && length > 0 && elements[0] != nullptr) m = elements[0]->mesh();
        return m != nullptr ? m->server().dimension() : 3;
    }
    // The shape value of node position j at quadrature point q.
    double ShapeValue(int q, int j) const { return shape[q][j]; }
    // The factor of entry e's weight at point q that node position j takes
    // in a term weighted node by node: the shape value there, or, in a
    // batch of one-point shapes with shares of their own, entry e's share.
    double NodeShare(int q, int j, int e) const { return shared != 0 ? share[j][e] : shape[q][j]; }

    int nodesPerElement = 0;
    // The batch's mesh (not owned); null for batches taken from a bound.
    Mesh* mesh = nullptr;
    // Incremented at every fill.
    int serial = -1;
    // The stored copy solution leaves read: 2 the value, 1 "Old", 0 "Beg".
    int timePoint = 2;
    int timeDisc = 1;
    int quadPoints = 0;
    int couplings = 0;
    // 0 nodes, 1 edges, 2 faces.
    int elementType = 0;
    Element* elements[kEntries];
    NodeBlock nodes[kNodes];
    IntBlock cplFirst[kCouplings];
    IntBlock cplSecond[kCouplings];
    VectorStatic cplValue[kCouplings];
    // weights[q][i]: the integration weight of point q in entry i.
    VectorStatic weights[kQuadPoints];
    // shape[q][j]: the shape value of node position j at point q, the same
    // for every entry.
    VectorStatic shape[kQuadPoints];
    // derivs[j][q]: the shape-function gradient of position j at point q,
    // per entry.
    LocationVector derivs[kNodes][kQuadPoints];
    // 1 when some entry's shape shares its volume among the nodes otherwise
    // than by its shape values (GeomInfoData::NodeShares; one point only):
    // share[j][i] is then the share of position j in entry i.
    int shared = 0;
    VectorStatic share[kNodes];
    // 1 for a batch of an interface mesh: node positions then come in
    // groups of three (the interface node, the node of the first material,
    // the node of the second).
    int interfaceFlag = 0;
    // The nodal pre-computation pass whose stored node values this batch
    // may gather (ExprStore::NewNodalPass); 0: none, every node value is
    // computed afresh.
    int nodalPass = 0;
    // 1 while an equation that must hold node by node assembles (a fixed
    // bound's "U - g"): its terms weight nodally whatever LumpedElements.
    int forceLumped = 0;
};

#endif
