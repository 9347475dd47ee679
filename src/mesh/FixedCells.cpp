#include "mesh/FixedCells.h"

#include <algorithm>
#include <cmath>

#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"

FixedCells* FixedCells::innermost_ = nullptr;

size_t FixedCells::KeyHash::operator()(const Key& k) const {
    return std::hash<int64_t>()(k.i) * 1000003u ^ std::hash<int64_t>()(k.j);
}

FixedCells::FixedCells(const std::vector<Mesh*>& meshes) : cell_(2.0 * Location::epsilon), outer_(innermost_) {
    if (!(cell_ > 0.0)) cell_ = 1e-12;
    NodeSeq corners;
    for (Mesh* m : meshes) {
        if (m == nullptr || m->dim() != 2 || m->server().dimension() != 2) continue;
        for (Face* f : m->Faces()) {
            if (f == nullptr) continue;
            f->nodes(corners);
            std::vector<long> key;
            for (Node* n : corners) key.push_back(Take(n->position()));
            // A face with a corner no index can hold (not finite) is left
            // to the pass.
            if (std::find(key.begin(), key.end(), -1L) != key.end()) continue;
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
    std::vector<long> key;
    for (Node* n : corners) {
        const long k = Find(n->position());
        if (k < 0) return false;
        key.push_back(k);
    }
    std::sort(key.begin(), key.end());
    return faces_.count(key) != 0;
}

FixedCells::Key FixedCells::Cell(const Location& p) const {
    return {static_cast<int64_t>(std::floor(p.x / cell_)), static_cast<int64_t>(std::floor(p.y / cell_))};
}

bool FixedCells::Indexable(const Location& p) const {
    const double limit = 1e15 * cell_;
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < limit && std::fabs(p.y) < limit;
}

long FixedCells::Find(const Location& p) const {
    if (!Indexable(p)) return -1;
    const Key c = Cell(p);
    long best = -1;
    double closest = Location::epsilon;
    for (int64_t a = c.i - 1; a <= c.i + 1; ++a)
        for (int64_t b = c.j - 1; b <= c.j + 1; ++b) {
            auto range = index_.equal_range(Key{a, b});
            for (auto it = range.first; it != range.second; ++it) {
                const double d = corners_[static_cast<size_t>(it->second)].Distance(p);
                if (d < closest) {
                    closest = d;
                    best = it->second;
                }
            }
        }
    return best;
}

long FixedCells::Take(const Location& p) {
    if (!Indexable(p)) return -1;
    const long k = Find(p);
    if (k >= 0) return k;
    corners_.push_back(p);
    const long n = static_cast<long>(corners_.size()) - 1;
    index_.emplace(Cell(p), n);
    return n;
}
