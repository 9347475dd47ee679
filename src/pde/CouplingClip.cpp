#include "pde/CouplingClip.h"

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

struct PairHash {
    std::size_t operator()(const NodePair& p) const {
        std::size_t a = std::hash<const Node*>()(p.first), b = std::hash<const Node*>()(p.second);
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

NodePair Ordered(const Node* a, const Node* b) { return a < b ? NodePair(a, b) : NodePair(b, a); }

// Per edge: the summed coupling and the summed magnitudes of its terms.
using Sums = std::unordered_map<NodePair, std::pair<double, double>, PairHash>;

// A sum whose magnitude is below this share of the summed magnitudes of
// its terms is zero up to rounding (the diagonals of tensor-product
// tetrahedra cancel exactly in exact arithmetic): it is kept.
constexpr double kCancelled = 1e-9;

bool Negative(const std::pair<double, double>& s) { return s.first < -kCancelled * s.second; }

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
    // couplings) and the two-point terms' (its split's).
    Sums sums, pointSums;
    sums.reserve(tets.size() * 2);
    pointSums.reserve(tets.size() * 2);
    auto add = [](Sums& to, const Node* a, const Node* b, double c) {
        auto& s = to[Ordered(a, b)];
        s.first += c;
        s.second += std::fabs(c);
    };
    for (Element* v : tets) {
        const GeomInfoData* g = v->GeomData();
        if (g == nullptr) continue;
        v->nodes(nodes);
        const bool quad = IsQuadGeometry(*g);
        if (quad)
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b) add(sums, nodes[a], nodes[b], BilinearCoupling(*g, a, b));
        double measure = 0.0;
        for (int q = 0; q < g->NumQuadPoints(); ++q) measure += g->Weight(q);
        for (int k = 0; k < g->NumEdges(); ++k) {
            int a = 0, b = 0;
            double c = 0.0;
            g->GetCpl(k, a, b, c);
            if (!quad) add(sums, nodes[a], nodes[b], c * measure);
            add(pointSums, nodes[a], nodes[b], c * measure);
        }
    }
    for (const auto& [edge, s] : sums)
        if (Negative(s)) ++edges_;
    for (const auto& [edge, s] : pointSums)
        if (Negative(s)) ++pointEdges_;
    for (Element* v : tets) {
        const GeomInfoData* g = v->GeomData();
        if (g == nullptr) continue;
        v->nodes(nodes);
        unsigned mask = 0, pointMask = 0;
        const bool quad = IsQuadGeometry(*g);
        for (int k = 0; k < g->NumEdges(); ++k) {
            int a = 0, b = 0;
            double c = 0.0;
            g->GetCpl(k, a, b, c);
            if (!quad && edges_ != 0 && Negative(sums[Ordered(nodes[a], nodes[b])])) mask |= 1u << k;
            if (pointEdges_ != 0 && Negative(pointSums[Ordered(nodes[a], nodes[b])])) pointMask |= 1u << k;
        }
        if (quad && edges_ != 0)
            for (int a = 0; a < 4 && mask == 0; ++a)
                for (int b = a + 1; b < 4; ++b)
                    if (Negative(sums[Ordered(nodes[a], nodes[b])])) mask = kTwoPoint;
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
