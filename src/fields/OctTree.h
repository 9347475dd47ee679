// The box tree that locates points: each node covers an axis-aligned box and
// either holds the elements whose bounding boxes meet it or has 2, 4 or 8
// children (one, two, three dimensions) halving it. It holds the elements of
// each mesh's own dimension, of every mesh of one structure; the structure
// builds it on demand and rebuilds it after its meshes change.
#ifndef TERVAN_FIELDS_OCTTREE_H
#define TERVAN_FIELDS_OCTTREE_H

#include <vector>

#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "shell/Container.h"

class FieldServer;
class IntData;

class OctTree;
TERVAN_CONTAINERS(OctTree);

class OctTree {
public:
    // A box node at the given level; level 0 builds the whole tree from the
    // structure's meshes at once. elementIndex and matIndex are the
    // structure's integer fields "ElementIndex" and "MatIndex".
    OctTree(FieldServer& fs, IntData& elementIndex, IntData& matIndex, const Location& lo, const Location& hi,
            int level);
    // Destroys the children (not the elements).
    ~OctTree();
    OctTree(const OctTree&) = delete;
    OctTree& operator=(const OctTree&) = delete;

    // The element holding p (of mesh m when given), or null: descends to
    // the child with the smallest box measure below epsilon, then takes the
    // leaf element with the smallest containment measure below epsilon,
    // the first held on a tie. Elements whose bounding box lies so far from
    // p that their measure cannot come below epsilon are passed over
    // without asking them (see Held); the answer is the same.
    Element* GetElementAt(const Location& p, const Mesh* m = nullptr) const;
    // Box measure: 0 inside or on the box, growing outside (twice the
    // distance outside relative to the box length, on the worst axis).
    double Contains(const Location& p) const;
    // 1 for a leaf, else 1 plus the deepest child.
    int Depth() const;

    int level() const { return level_; }
    int capacity() const { return capacity_; }
    bool divided() const { return split_; }
    const OctTreeList& children() const { return children_; }
    const ElementSeq& elements() const { return elements_; }
    const Location& low() const { return lo_; }
    const Location& high() const { return hi_; }

private:
    struct Box {
        Location lo, hi;
    };
    // The bounding box of a held element, rounded outward to float, for the
    // cheap test before its containment measure. Only the cells of the
    // structure's own dimension get one (edges in 1D; triangles,
    // quadrilaterals and five-node faces in 2D; tetrahedra and bricks in
    // 3D): their measure is at least 2/3 of the distance from the cell over
    // its size, so a point farther than Margin outside the box cannot come
    // below epsilon. Other elements (interface cells, whose measure grows
    // only with the square of the distance off their line or plane) get
    // an unbounded box and are always asked.
    struct Held {
        float lo[3], hi[3];
    };
    // Bounding boxes of every element during the build, by mesh position
    // and element position.
    using WorkTables = std::vector<std::vector<Box>>;

    void BuildOctTree();
    int AddElement(Element& e);
    int AddElements(ElementIter it);
    bool Overlap(const Element& e) const;
    void TrySplit();
    // Forgets the build's work tables in the whole tree, after giving every
    // leaf the boxes of the elements it holds.
    void DropWork();
    bool Bounded(const Element& e) const;
    const Box& BoxOf(const Element& e) const;

    FieldServer& fs_;
    IntData& elementIndex_;
    IntData& matIndex_;
    int dim_;
    OctTreeList children_;
    ElementSeq elements_;
    std::vector<Held> held_;  // by position in elements_, for a leaf
    bool split_ = false;
    int level_;
    Location lo_, hi_;
    double scale_ = 4.0;
    int capacity_ = 4;
    // Shared by the whole tree while the root is being built.
    const WorkTables* work_ = nullptr;
};

#endif
