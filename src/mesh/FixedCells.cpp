#include "mesh/FixedCells.h"

#include <algorithm>
#include <unordered_map>

#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

FixedCells* FixedCells::innermost_ = nullptr;

FixedCells::FixedCells(const std::vector<Mesh*>& meshes) : outer_(innermost_) {
    std::vector<Mesh*> held;
    size_t count = 0;
    for (Mesh* m : meshes) {
        if (m == nullptr || m->dim() != 2 || m->server().dimension() != 2) continue;
        held.push_back(m);
        count += static_cast<size_t>(m->Faces().count());
    }
    faces_.reserve(count);
    corners_.Reserve(static_cast<int>(std::min<size_t>(count, 1u << 30)));
    // The number of each structure point met so far whose position the
    // index holds exactly: a point is shared by several faces, and its
    // number can no longer change (a position added later lies farther
    // than the tolerance from every one added before it). A point that
    // fell within the tolerance of another is looked up each time.
    std::unordered_map<const Coordinate*, int> known;
    known.reserve(count);
    NodeSeq corners;
    for (Mesh* m : held) {
        for (Face* f : m->Faces()) {
            if (f == nullptr) continue;
            f->nodes(corners);
            std::vector<int> key;
            key.reserve(static_cast<size_t>(corners.count()));
            for (Node* n : corners) {
                auto seen = known.find(n->point());
                if (seen != known.end()) {
                    key.push_back(seen->second);
                    continue;
                }
                const Location p = n->position();
                int k = corners_.FindNumber(p);
                if (k < 0) k = corners_.Add(p);
                if (k >= 0 && corners_.at(k).x == p.x && corners_.at(k).y == p.y && corners_.at(k).z == p.z)
                    known.emplace(n->point(), k);
                key.push_back(k);
            }
            // A face with a corner no index can hold (not finite) is left
            // to the pass.
            if (std::find(key.begin(), key.end(), -1) != key.end()) continue;
            std::sort(key.begin(), key.end());
            faces_.push_back(std::move(key));
        }
    }
    std::sort(faces_.begin(), faces_.end());
    faces_.erase(std::unique(faces_.begin(), faces_.end()), faces_.end());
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
    return std::binary_search(faces_.begin(), faces_.end(), key);
}
