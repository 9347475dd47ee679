#include "mesh/Refinement.h"

#include "mesh/Coordinate.h"
#include "mesh/Element.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

Node& Refinement::NewNode(const Location& x) {
    Mesh& m = *cell_.mesh();
    Coordinate* c = new Coordinate(m.server(), x);
    Node* n = new Node(m, *c);
    nodes_.push_back(n);
    cell_.Interpolate(*n);
    return *n;
}

void Refinement::Child(Element* e) {
    children_.push_back(e);
    queue_.Add(*e);
}

void Refinement::Finish() {
    finished_ = true;
    cell_.mesh()->ElementDelete(cell_);
}

// A new node that a child uses goes with the child's last edge; one that no
// child used yet is deleted here (its point goes with it).
Refinement::~Refinement() {
    if (finished_) return;
    std::vector<Node*> unused;
    for (Node* n : nodes_)
        if (n->edgeList().count() == 0) unused.push_back(n);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        queue_.Delete(**it);
        (*it)->mesh()->ElementDelete(**it);
    }
    for (Node* n : unused) n->mesh()->NodeDelete(*n);
}
