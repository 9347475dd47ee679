#include "pde/CouplingClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/MeshContainers.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"

namespace {

using NodePair = std::pair<const Node*, const Node*>;

NodePair Ordered(const Node* a, const Node* b) { return a < b ? NodePair(a, b) : NodePair(b, a); }

// A sum whose magnitude is below this share of the summed magnitudes of
// its terms is zero up to rounding (the diagonals of tensor-product
// tetrahedra cancel exactly in exact arithmetic): it is kept.
constexpr double kCancelled = 1e-9;

// The coupling terms of corner pairs, in the order they are added (at most
// the count given at the start, so that the table, larger than that count,
// always has an empty entry; the pairs of a mesh's cells, most of them
// shared by two cells, fill a quarter to a half of it):
// each pair's terms are summed in that order (the summed coupling and the
// summed magnitudes) in an open-addressed table of the pairs, and every
// term keeps its pair's entry; Count counts the pairs whose sum is negative, after
// which Negative tells of a term whether its pair's sum is.
class Terms {
public:
    explicit Terms(std::size_t terms) {
        std::size_t size = 16;
        while (size <= terms) size *= 2;
        entries_.resize(size);
        mask_ = size - 1;
        slots_.reserve(terms);
    }
    void Add(const Node* a, const Node* b, double c) {
        const NodePair key = Ordered(a, b);
        std::size_t at = Hash(key) & mask_;
        while (entries_[at].key.first != nullptr && entries_[at].key != key) at = (at + 1) & mask_;
        Entry& e = entries_[at];
        e.key = key;
        e.sum += c;
        e.magnitude += std::fabs(c);
        slots_.push_back(static_cast<std::uint32_t>(at));
    }
    int Count() const {
        int count = 0;
        for (const Entry& e : entries_)
            if (e.key.first != nullptr && IsNegative(e)) ++count;
        return count;
    }
    bool Negative(std::size_t term) const { return IsNegative(entries_[slots_[term]]); }

private:
    // A pair's entry; an empty one has no nodes (a cell's corners are
    // never null).
    struct Entry {
        NodePair key{nullptr, nullptr};
        double sum = 0.0, magnitude = 0.0;
    };
    static bool IsNegative(const Entry& e) { return e.sum < -kCancelled * e.magnitude; }
    static std::size_t Hash(const NodePair& p) {
        const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p.first));
        const auto b = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p.second));
        std::uint64_t h = (a >> 3) * 0x9e3779b97f4a7c15ull ^ (b >> 3) * 0xc2b2ae3d27d4eb4full;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

std::size_t Mix(std::size_t h, const void* p) {
    std::size_t v = std::hash<const void*>()(p);
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

}  // namespace

void CouplingClip::Update(Mesh& m) {
    // Stamps are never handed out twice (not even to another mesh at the
    // same address), so an unchanged stamp means unchanged tetrahedra.
    if (&m == mesh_ && layout_ != 0 && m.layoutStamp() == layout_ && m.geomEpoch() == epoch_) return;
    layout_ = m.layoutStamp();
    std::vector<Element*> tets;
    std::size_t digest = 0;
    NodeSeq nodes(8);
    auto take = [&](Element* v) {
        tets.push_back(v);
        digest = Mix(digest, v);
        v->nodes(nodes);
        for (Node* n : nodes) digest = Mix(digest, n);
    };
    if (m.dim() == 3 && m.kind() != Mesh::kInterface) {
        for (Volume* v : m.Volumes())
            if (v != nullptr && v->IsTet()) take(v);
    } else if (m.dim() == 2 && m.kind() != Mesh::kInterface) {
        // Triangles: the coupling of an edge is half the cotangent of the
        // opposite angle, summed over the one or two triangles beside it.
        // Quadrilaterals: the bilinear element's own coupling of each pair
        // of corners.
        for (Face* f : m.Faces())
            if (f != nullptr && (f->IsTriangle() || f->IsQuad())) take(f);
    }
    const int count = static_cast<int>(tets.size());
    if (&m == mesh_ && m.geomEpoch() == epoch_ && count == count_ && digest == digest_) return;
    mesh_ = &m;
    epoch_ = m.geomEpoch();
    count_ = count;
    digest_ = digest;
    masks_.clear();
    pointMasks_.clear();
    edges_ = pointEdges_ = 0;

    // The coupling of every edge summed over its cells, with the sum of the
    // magnitudes beside it: the gradient terms' (a quadrilateral's bilinear
    // couplings) and the two-point terms' (its split's), each pair's terms
    // added in the order the cells give them.
    std::size_t foreseen = 0;
    for (Element* v : tets) {
        const GeomInfoData* g = v->GeomData();
        if (g != nullptr) foreseen += static_cast<std::size_t>(g->NumEdges()) + (IsQuadGeometry(*g) ? 6 : 0);
    }
    Terms terms(foreseen), pointTerms(foreseen);
    for (Element* v : tets) {
        const GeomInfoData* g = v->GeomData();
        if (g == nullptr) continue;
        v->nodes(nodes);
        const bool quad = IsQuadGeometry(*g);
        if (quad)
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b) terms.Add(nodes[a], nodes[b], BilinearCoupling(*g, a, b));
        double measure = 0.0;
        for (int q = 0; q < g->NumQuadPoints(); ++q) measure += g->Weight(q);
        for (int k = 0; k < g->NumEdges(); ++k) {
            int a = 0, b = 0;
            double c = 0.0;
            g->GetCpl(k, a, b, c);
            if (!quad) terms.Add(nodes[a], nodes[b], c * measure);
            pointTerms.Add(nodes[a], nodes[b], c * measure);
        }
    }
    edges_ = terms.Count();
    pointEdges_ = pointTerms.Count();
    // The cells again, in the same order: their terms come in the order
    // they were added.
    std::size_t next = 0, nextPoint = 0;
    for (Element* v : tets) {
        const GeomInfoData* g = v->GeomData();
        if (g == nullptr) continue;
        unsigned mask = 0, pointMask = 0;
        const bool quad = IsQuadGeometry(*g);
        if (quad) {
            for (int pair = 0; pair < 6; ++pair)
                if (edges_ != 0 && terms.Negative(next + static_cast<std::size_t>(pair))) mask = kTwoPoint;
            next += 6;
        }
        for (int k = 0; k < g->NumEdges(); ++k) {
            if (!quad && edges_ != 0 && terms.Negative(next)) mask |= 1u << k;
            if (!quad) ++next;
            if (pointEdges_ != 0 && pointTerms.Negative(nextPoint)) pointMask |= 1u << k;
            ++nextPoint;
        }
        if (mask != 0) masks_[v] = mask;
        if (pointMask != 0) pointMasks_[v] = pointMask;
    }
}

bool CouplingClip::IsQuadGeometry(const GeomInfoData& g) {
    return g.NumNodes() == 4 && g.NumEdges() == 5 && g.NumQuadPoints() == 4;
}

double CouplingClip::BilinearCoupling(const GeomInfoData& g, int a, int b) {
    double sum = 0.0;
    for (int q = 0; q < g.NumQuadPoints(); ++q) sum -= g.Weight(q) * g.ShapeDerivs(a, q).Dot(g.ShapeDerivs(b, q));
    return sum;
}
