// The element batches of assembly: fills of an ElementInfo from a work
// queue of one mesh, for every kind of batch the solver assembles.
//
//   AssemblyInfo   edges, faces or volumes of a bulk mesh
//   NodeInfo       nodes of a mesh (node passes, `newton`)
//   IntNodeInfo    nodes of an interface mesh
//   IntEdgeInfo    edges of an interface mesh
//   IntTriInfo     triangles of an interface mesh
//   IntQuadInfo    quadrilaterals of an interface mesh
//
// On an interface mesh every node position comes in a group of three: the
// interface node, the node of the first side at its point and that of the
// second side; the data index of position j is 3 x (nodal index of the
// interface node of the group) + (j mod 3).
//
// Every fill first clears the cached values of the expression nodes the
// assembly evaluates (the whole store when it names none), so that no
// value cached for one batch is read for another.
#ifndef TERVAN_PDE_ASSEMBLYINFO_H
#define TERVAN_PDE_ASSEMBLYINFO_H

#include <cstddef>
#include <utility>
#include <vector>

#include "batch/ElementInfo.h"
#include "pde/BatchCache.h"

class Bound;
class CouplingClip;
class ElementQueue;
class ExprNodeSet;
class Expr;
class InterfaceMesh;
class Mesh;
class RealData;

class AssemblyInfo : public ElementInfo {
public:
    // Fills the batch from the queue (at most 256 entries, taken off the
    // queue) for the time discretisation state `timeDisc`; returns the
    // number taken, 0 for an empty queue.
    virtual int Set(Mesh& m, ElementQueue& q, int timeDisc);
    // Fills the batch with batch k of a kept record of the bulk mesh m (the
    // same numbers the queue walk gave when the record was made); returns
    // its length.
    int SetKept(Mesh& m, const BatchCache::Record& r, size_t k, int timeDisc);
    // Adds every node's integration weight of the batch into the node
    // field f: lumped, w N_j(q); consistent, w N_j(q) sum_k N_k(q).
    virtual void SumWeights(RealData& f, int lumped);
    // The data indices of a bulk mesh's batch are its nodes' nodal indices:
    // the per-node vectors cover the mesh's node count (not its edge or
    // cell count), so the element batches gather what the nodal pass
    // stored for the mesh's nodes.
    int DataSize() const override;

    // The B-matrix of small-strain mechanics of the batch's shape.
    int BMatSizeRow() const;
    int BMatSizeCol() const;
    // 1 when entry (r, c) is structurally zero.
    int isBMatZero(int r, int c) const;
    // Entry (r, c) at point q over the batch (the all-zero vector for a
    // structural zero).
    const VectorStatic& BMat(int r, int c, int q) const;

    // The expression nodes whose cached values a fill forgets (not owned);
    // null: the whole store's.
    const ExprNodeSet* cacheNodes = nullptr;
    // The couplings the gradient and the two-point flux terms change (not
    // owned); null: none.
    const CouplingClip* clip = nullptr;
    // The kept record (not owned) and batch number of a SetKept fill; null
    // after any other fill.
    const BatchCache::Record* keptRecord = nullptr;
    size_t keptBatch = 0;

protected:
    virtual int SetGeom(Mesh& m, ElementQueue& q);
    // The common start of every fill.
    void Begin(int timeDisc);
    // Counts of the first entry's geometry.
    void TakeCounts();
};

class NodeInfo : public AssemblyInfo {
public:
    using AssemblyInfo::Set;
    // A batch of the nodes of a bound (data index: the bound's).
    int Set(Bound& b, ElementQueue& q, int timeDisc);
    int GlobalIndex(int j, int i) const override;
    void GlobalIndices(int j, int (&out)[kEntries]) const override;
    int DataSize() const override;
    Bound* bound = nullptr;

protected:
    int SetGeom(Mesh& m, ElementQueue& q) override;

private:
    // Takes up to kEntries nodes from the queue as one-node elements with
    // unit weights; `owner`, when given, is the mesh every node must be of.
    int TakeNodes(ElementQueue& q, const Mesh* owner);
};

class BoundBatches;

// The boundary elements of a bound: nodes in one dimension, edges in two,
// faces in three; data index: the node's position in the bound's list.
class RefEleInfo : public AssemblyInfo {
public:
    using AssemblyInfo::Set;
    int Set(Bound& b, ElementQueue& q, int timeDisc);
    // Fills the batch with batch k of the kept batches of b (the numbers
    // Set gave when they were made); returns its length.
    int SetKept(Bound& b, const BoundBatches& kept, size_t k, int timeDisc);
    int GlobalIndex(int j, int i) const override;
    void GlobalIndices(int j, int (&out)[kEntries]) const override;
    int DataSize() const override;
    Bound* bound = nullptr;
};

// The boundary element batches of one bound kept between loads, as
// BatchCache keeps those of bulk meshes: the entries, their nodes, shape
// values and integration weights depend on the bound's element list and
// the geometry alone. They are made again when the element list differs
// from the one they were made from, when the layout stamp of a mesh one of
// those elements lies in changed (a node moved, an entity added or
// removed), or when the structure's cylindrical flag changed.
class BoundBatches {
public:
    struct Batch {
        int length = 0;
        int nodesPerElement = 0;
        int quadPoints = 0;
        int elementType = 0;
        size_t elements = 0;  // into elements: length entries
        size_t nodes = 0;     // into nodes: positions x length
        size_t reals = 0;     // into reals: per point, shape values then weights
    };

    // Brings the batches up to date with bound b (its element list built),
    // filling through `scratch`, which is left holding any batch.
    void Update(Bound& b, RefEleInfo& scratch);
    size_t count() const { return batches_.size(); }
    // Records made since construction (for tests).
    long builds() const { return builds_; }

private:
    friend class RefEleInfo;
    bool Current(Bound& b) const;

    const Bound* bound_ = nullptr;
    int cylindrical_ = -1;
    std::vector<const Element*> list_;
    std::vector<std::pair<const Mesh*, unsigned long>> stamps_;
    std::vector<Batch> batches_;
    std::vector<Element*> elements_;
    std::vector<Node*> nodes_;
    std::vector<double> reals_;
    long builds_ = 0;
};

// The interface variants share the data index rule.
class InterfaceInfo : public AssemblyInfo {
public:
    int GlobalIndex(int j, int i) const override;
    void GlobalIndices(int j, int (&out)[kEntries]) const override;
    int DataSize() const override;
    void SumWeights(RealData& f, int lumped) override;

protected:
    // Puts node n of the interface mesh and its two side nodes at positions
    // 3c, 3c+1, 3c+2 of entry i; a side without a node there is refused.
    void SetGroup(int c, int i, Node& n);
    InterfaceMesh& Interface(Mesh& m) const;
    // Shape values, weights and gradients of entry i from its geometry.
    void TakeGeometry(int i, const GeomInfoData& g, bool first);
};

class IntNodeInfo : public InterfaceInfo {
public:
    void SumWeights(RealData& f, int lumped) override;

protected:
    int SetGeom(Mesh& m, ElementQueue& q) override;
};

class IntEdgeInfo : public InterfaceInfo {
protected:
    int SetGeom(Mesh& m, ElementQueue& q) override;
};

// Triangles and quadrilaterals of an interface mesh.
class IntFaceInfo : public InterfaceInfo {
public:
    explicit IntFaceInfo(int corners) : corners_(corners) {}

protected:
    int SetGeom(Mesh& m, ElementQueue& q) override;

private:
    int corners_;
};

class IntTriInfo : public IntFaceInfo {
public:
    IntTriInfo() : IntFaceInfo(3) {}
};

class IntQuadInfo : public IntFaceInfo {
public:
    IntQuadInfo() : IntFaceInfo(4) {}
};

// Queues the cells of the mesh's own dimension, emptying neither queue
// first: edges into `first`; triangles into `first` and quadrilaterals into
// `second`; tetrahedra into `first` and bricks into `second`. Each queue is
// grown to hold them.
void QueueCells(Mesh& m, ElementQueue& first, ElementQueue& second);

#endif
