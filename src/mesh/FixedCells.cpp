#include "mesh/FixedCells.h"

#include <algorithm>

#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

FixedCells* FixedCells::innermost_ = nullptr;

FixedCells::FixedCells(const std::vector<Mesh*>& meshes) : outer_(innermost_) {
    NodeSeq corners;
    for (Mesh* m : meshes) {
        if (m == nullptr || m->dim() != 2 || m->server().dimension() != 2) continue;
        for (Face* f : m->Faces()) {
            if (f == nullptr) continue;
            f->nodes(corners);
            std::vector<int> key;
            for (Node* n : corners) {
                int k = corners_.FindNumber(n->position());
                key.push_back(k >= 0 ? k : corners_.Add(n->position()));
            }
            // A face with a corner no index can hold (not finite) is left
            // to the pass.
            if (std::find(key.begin(), key.end(), -1) != key.end()) continue;
            std::sort(key.begin(), key.end());
            faces_.insert(std::move(key));
        }
    }
    innermost_ = this;
}

FixedCells::~FixedCells() {
    // Guards end in the reverse order of their making (they live on the
    // stack of the steps that make them).
    innermost_ = outer_;
}

bool FixedCells::Holds(const Face& f) {
    for (const FixedCells* g = innermost_; g != nullptr; g = g->outer_)
        if (g->HoldsHere(f)) return true;
    return false;
}

bool FixedCells::HoldsHere(const Face& f) const {
    if (faces_.empty()) return false;
    NodeSeq corners;
    f.nodes(corners);
    std::vector<int> key;
    for (Node* n : corners) {
        const int k = corners_.FindNumber(n->position());
        if (k < 0) return false;
        key.push_back(k);
    }
    std::sort(key.begin(), key.end());
    return faces_.count(key) != 0;
}
