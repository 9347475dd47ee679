// The element batches of bulk meshes kept between loads. A load of a mesh
// walks its cells in queue order, 256 at a time, and fills each batch with
// the entries' nodes, integration weights, shape values, shape-function
// gradients and box-method couplings; all of that depends on the mesh's
// layout alone, not on the values being solved for. A BatchCache records
// those fills once per layout (Mesh::layoutStamp: a node moved, an entity
// added or removed, an element's corners changed) and hands them back to
// later loads, which then only evaluate the equations.
//
// The record holds the numbers the fill produced, copied bit for bit, so a
// batch refilled from it is the batch the queue walk would give. It lives
// with its solver (never in a static), one record per mesh.
#ifndef TERVAN_PDE_BATCHCACHE_H
#define TERVAN_PDE_BATCHCACHE_H

#include <cstddef>
#include <vector>

class AssemblyInfo;
class Element;
class Mesh;
class Node;

class BatchCache {
public:
    // One stored batch: its counts and where its numbers start in the
    // record's arrays.
    struct Batch {
        int length = 0;
        int nodesPerElement = 0;
        int quadPoints = 0;
        int couplings = 0;
        int elementType = 0;
        // Bit a set: component a of every shape-function gradient of the
        // batch is +0.0 and is not stored (the third one of a planar mesh).
        unsigned zeroAxes = 0;
        // The entries' node shares follow the couplings in Record::reals.
        int shared = 0;
        size_t elements = 0;  // into Record::elements: length entries
        size_t nodes = 0;     // into Record::nodes: positions x length
        size_t reals = 0;     // into Record::reals
        size_t ints = 0;      // into Record::ints
    };

    // The batches of one mesh, in the order the queues give them, and the
    // layout they were made for.
    struct Record {
        const Mesh* mesh = nullptr;
        unsigned long stamp = 0;
        int dim = 0;
        int cylindrical = 0;
        std::vector<Batch> batches;
        std::vector<Element*> elements;
        std::vector<Node*> nodes;
        std::vector<double> reals;
        std::vector<int> ints;
    };

    BatchCache() = default;
    BatchCache(const BatchCache&) = delete;
    BatchCache& operator=(const BatchCache&) = delete;

    // The record of bulk mesh m, made afresh when there is none or m's
    // layout changed since: the cells are queued as QueueCells does and
    // every batch is filled through `scratch` (which is left holding the
    // last one) and stored.
    const Record& For(Mesh& m, AssemblyInfo& scratch);
    // Fills `info` with batch k of the record (without the start of a fill:
    // the caller's Set does that).
    static void Load(const Record& r, size_t k, AssemblyInfo& info);
    // Forgets every record.
    void Clear() { records_.clear(); }
    // Records made since construction (for tests: a load on an unchanged
    // mesh makes none).
    long builds() const { return builds_; }

private:
    static void Store(const AssemblyInfo& info, Record& r);
    // Room for `cells` entries shaped like the first stored batch.
    static void Reserve(Record& r, size_t cells);
    bool Current(const Record& r, const Mesh& m) const;

    std::vector<Record> records_;
    long builds_ = 0;
};

#endif
