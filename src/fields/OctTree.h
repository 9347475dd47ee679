// The box tree that locates points: each node covers an axis-aligned box and
// either holds the elements whose bounding boxes meet it or has children
// halving it on one or more of its axes (2, 4 or 8; see SplitAxes). It holds
// the elements of each mesh's own dimension, of every mesh of one structure
// whose box meets the root's; the structure builds it over its whole box on
// demand and rebuilds it after its meshes change or their points move
// (FieldServer::MaterNames builds one over part of the box). The root also keeps a copy of the tree made for queries
// (boxes and triangle corners included), which is why a moved point must
// mark the tree stale like a changed mesh.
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
    // the first held on a tie. The root answers from its query copy (see
    // Flat): the same descent over boxes stored side by side, and elements
    // whose bounding box lies so far from p that their measure cannot come
    // below epsilon passed over without asking them; the answer is the
    // same as asking every one.
    Element* GetElementAt(const Location& p, const Mesh* m = nullptr) const;
    // Box measure: 0 inside or on the box, growing outside (twice the
    // distance outside relative to the box length, on the worst axis).
    double Contains(const Location& p) const;
    // The same for the box [lo, hi] over the first `axes` axes.
    static double BoxMeasure(const double* lo, const double* hi, const double* p, int axes);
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
    // The query copy of the whole tree, made by the root when the build
    // ends: the nodes breadth first, the children of a node side by side
    // with their boxes (so a step down reads one block, not one object per
    // child), and the elements of every leaf in the order the leaf holds
    // them.
    struct FlatNode {
        double lo[3], hi[3];  // the node's box, as lo_ and hi_
        int first;            // divided: the first child; leaf: the first of entries_
        int count;            // children or entries
        bool leaf;
    };
    // A held element with its bounding box rounded outward to float, for
    // the cheap test before its containment measure. Only the cells of the
    // structure's own dimension get a box (edges in 1D; triangles,
    // quadrilaterals and five-node faces in 2D; tetrahedra and bricks in
    // 3D): their measure is at least 2/3 of the distance from the cell over
    // its size, so a point farther than the margin outside the box cannot
    // come below epsilon. Other elements (interface cells, whose measure
    // grows only with the square of the distance off their line or plane)
    // get an unbounded box and are always asked. A triangle of a 2D
    // structure also has its corners copied (corners: the first of three
    // in corners_, else -1), so that its measure is computed without
    // reaching into the mesh (Tri::Measure, the same bits as Contains).
    // Each element is described once, however many leaves hold it; a leaf
    // holds the positions of its elements' descriptions (a long thin cell
    // may sit in thousands of leaves).
    struct FlatEntry {
        float lo[3], hi[3];
        int corners;
        Element* element;
    };
    // Bounding boxes of every element during the build, by mesh position
    // and element position.
    using WorkTables = std::vector<std::vector<Box>>;

    void BuildOctTree();
    // b: the element's bounding box from the work tables, looked up once
    // for the whole descent.
    int AddElement(Element& e, const Box& b);
    int AddElements(ElementIter it);
    bool Overlap(const Box& b) const;
    void TrySplit();
    // The axes TrySplit halves, as bits (1: x, 2: y, 4: z).
    int SplitAxes() const;
    // Forgets the build's work tables in the whole tree.
    void DropWork();
    // Makes the query copy (the root, while the work tables exist).
    void Flatten();
    bool Bounded(const Element& e) const;
    Element* FlatSearch(const Location& p, const Mesh* m) const;
    const Box& BoxOf(const Element& e) const;

    FieldServer& fs_;
    IntData& elementIndex_;
    IntData& matIndex_;
    int dim_;
    OctTreeList children_;
    ElementSeq elements_;
    // The query copy, root only.
    std::vector<FlatNode> flat_;
    std::vector<FlatEntry> held_;
    std::vector<int> entries_;  // each leaf's elements, as positions in held_
    std::vector<Location> corners_;
    bool split_ = false;
    int level_;
    Location lo_, hi_;
    double scale_ = 4.0;
    int capacity_ = 4;
    // Shared by the whole tree while the root is being built.
    const WorkTables* work_ = nullptr;
};

#endif
