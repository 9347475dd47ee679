// One replacement of a cell by its refined children, shared by the Reduce
// operations of faces and tetrahedra: the children are queued as they are
// made, new nodes get their values from the cell, and the cell is deleted
// at the end. A refinement left without Finish (a child refused on the way)
// takes its children and new nodes out again, so the mesh is as before.
#ifndef TERVAN_MESH_REFINEMENT_H
#define TERVAN_MESH_REFINEMENT_H

#include <vector>

#include "mesh/Location.h"

class Element;
class ElementQueue;
class Node;

class Refinement {
public:
    Refinement(Element& cell, ElementQueue& q) : cell_(cell), queue_(q) {}
    ~Refinement();
    Refinement(const Refinement&) = delete;
    Refinement& operator=(const Refinement&) = delete;

    // A node of the cell's mesh on a new point of the structure at x, its
    // values interpolated from the cell.
    Node& NewNode(const Location& x);
    // Records and queues a child just made.
    void Child(Element* e);
    // Deletes the cell from its mesh; the children stay. The caller must
    // not use the cell afterwards.
    void Finish();

    const std::vector<Element*>& children() const { return children_; }

private:
    Element& cell_;
    ElementQueue& queue_;
    std::vector<Element*> children_;
    std::vector<Node*> nodes_;
    bool finished_ = false;
};

#endif
