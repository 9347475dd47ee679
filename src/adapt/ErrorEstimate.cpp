#include "adapt/ErrorEstimate.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "shell/Error.h"

namespace {

// The cells of the mesh's own dimension around a node, shells left out;
// `all` is room for every cell at the node, kept by a caller that asks
// for many nodes.
void CellsAround(const Node& n, ElementSeq& out, ElementSeq& all) {
    out.clear();
    n.elements(all);
    for (Element* e : all)
        if (!e->HasMark(Element::kShell)) out.append(e);
}

void CellsAround(const Node& n, ElementSeq& out) {
    ElementSeq all;
    CellsAround(n, out, all);
}

// Node slots of a mesh as indices of plain arrays: one past the largest
// slot of its nodes, or 0 when a node has none (the callers then keep
// their values by node).
std::size_t SlotSpan(Mesh& m) {
    std::size_t span = 0;
    for (Node* n : m.Nodes()) {
        if (n->Slot() < 0) return 0;
        span = std::max(span, static_cast<std::size_t>(n->Slot()) + 1);
    }
    return span;
}

// Sums of values kept per node of one mesh, in arrays by slot when every
// node has one (a hash map per cell corner is most of the cost of a
// recovery), by node otherwise. The nodes are listed in the order first
// touched.
class NodeSums {
public:
    explicit NodeSums(Mesh& m) : mesh_(&m), span_(SlotSpan(m)), grad_(span_), weight_(span_), touched_(span_, 0) {}
    void Add(Node* n, const Location& g, double w) {
        const int s = n->Slot();
        if (span_ == 0 || s < 0 || static_cast<std::size_t>(s) >= span_ || n->mesh() != mesh_) {
            auto [at, fresh] = byNode_.try_emplace(n, extraGrad_.size());
            if (fresh) {
                order_.push_back(n);
                extraGrad_.emplace_back();
                extraWeight_.push_back(0.0);
            }
            extraGrad_[at->second] = extraGrad_[at->second] + g;
            extraWeight_[at->second] += w;
            return;
        }
        if (!touched_[s]) {
            touched_[s] = 1;
            order_.push_back(n);
        }
        grad_[s] = grad_[s] + g;
        weight_[s] += w;
    }
    // Each touched node's summed gradient over its summed weight (as summed
    // when the weight is not above 0), into `out`.
    void Means(std::unordered_map<const Node*, Location>& out) const {
        for (Node* n : order_) {
            auto found = byNode_.find(n);
            Location g = found != byNode_.end() ? extraGrad_[found->second] : grad_[n->Slot()];
            const double w = found != byNode_.end() ? extraWeight_[found->second] : weight_[n->Slot()];
            if (w > 0.0) g = g / w;
            out[n] = g;
        }
    }

private:
    const Mesh* mesh_;
    std::size_t span_;
    std::vector<Location> grad_;
    std::vector<double> weight_;
    std::vector<char> touched_;
    std::vector<Node*> order_;
    std::unordered_map<const Node*, std::size_t> byNode_;
    std::vector<Location> extraGrad_;
    std::vector<double> extraWeight_;
};

// One field's nodal values, recovered gradients and scale on one mesh.
struct Recovered {
    std::unordered_map<const Node*, Location> grad;
    double scaleFloor = 0.0;  // 1e-5 max|f|, for one-signed fields
    double range = 0.0;       // max f - min f
    bool oneSigned = true;
    double integral = 0.0;    // integral of |f| over the cells
};

// `needed`, when given, names the nodes whose gradients are wanted: the
// cells without a corner among them are passed over (each node's sum
// still takes its cells in the mesh's order, term by term as without it),
// and the integral is that of the cells taken.
Recovered Recover(Mesh& m, RealData& f, bool extrapolate = true,
                  const std::unordered_set<const Node*>* needed = nullptr) {
    Recovered r;
    double lo = 1e300, hi = -1e300, big = 0.0;
    for (Node* n : m.Nodes()) {
        double v = f[*n];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        big = std::max(big, std::fabs(v));
    }
    if (lo > hi) return r;
    r.range = hi - lo;
    r.oneSigned = lo >= 0.0 || hi <= 0.0;
    // Below this the solver's own rounding, relative to the value, is of
    // the size of the estimate: a region the profile has not reached
    // would be refined in every direction call after call.
    r.scaleFloor = 1e-5 * big;
    r.grad.reserve(m.Nodes().count());
    NodeSums sums(m);
    NodeSeq nodes;
    std::vector<double> values;
    ElementIter it = m.elements();
    while (++it) {
        Element& c = *it.current();
        if (c.HasMark(Element::kShell)) continue;
        c.nodes(nodes);
        if (needed != nullptr &&
            std::none_of(nodes.begin(), nodes.end(), [needed](const Node* n) { return needed->count(n) > 0; }))
            continue;
        values.clear();
        double mean = 0.0;
        for (Node* n : nodes) {
            values.push_back(f[*n]);
            mean += std::fabs(values.back());
        }
        if (values.empty()) continue;
        double size = std::fabs(c.Size());
        r.integral += size * mean / static_cast<double>(values.size());
        Location g;
        if (m.dim() == 1 && nodes.count() == 2) {
            Location d = *nodes[1]->point() - *nodes[0]->point();
            double l2 = d.Dot(d);
            if (l2 <= 0.0) continue;
            g = d * ((values[1] - values[0]) / l2);
        } else {
            try {
                g = c.Gradient(c.position(), values);
            } catch (const TervanError&) {
                continue;  // a cell without shape functions or with a singular map adds nothing
            }
        }
        if (m.dim() == 2 && c.Type() == Element::kFace) {
            // In the plane each cell counts by its angle at the node: a
            // node on a side, or with its cells' diagonals turned the
            // other way, then averages the cells before and behind it in
            // the same shares as a node inside, and a field of one
            // direction gets the same estimate in every column of cells.
            const Face& f = static_cast<const Face&>(c);
            const int k = f.LoopCount();
            for (int i = 0; i < k; ++i) {
                const OEdge& o = f.LoopData()[i];
                const OEdge& before = f.LoopData()[(i + k - 1) % k];
                Node* n = o.Start();
                Location u = *o.End()->point() - *n->point(), v = *before.Start()->point() - *n->point();
                double angle = std::atan2(std::fabs(u.x * v.y - u.y * v.x), u.x * v.x + u.y * v.y);
                sums.Add(n, g * angle, angle);
            }
            continue;
        }
        for (Node* n : nodes) sums.Add(n, g * size, size);
    }
    sums.Means(r.grad);
    // A node on an interface has cells on one side only: their mean
    // gradient is that of the row of cells beside it, half a cell inward,
    // and an edge across that row would read the same gradient at both
    // ends, however sharply the field bends there (an oxide's pile-up of a
    // segregating dopant at its interface, a cell or two thick). Where the
    // field lives on the other side too, the gradient is extrapolated
    // instead, through the nodes off the interface that the node's edges
    // reach (on a reflecting side too: a column one cell wide has no
    // other). The outer sides are left: a field there only meets a
    // reflecting border.
    auto acrossInterface = [&](const Node& n) {
        if (!n.HasMark(Element::kOnBoundary) || n.point() == nullptr) return false;
        for (Node* o : n.point()->nodes()) {
            if (o == &n || o->mesh() == nullptr || o->mesh() == &m) continue;
            const Mesh& other = *o->mesh();
            if (other.dim() == m.dim() && other.kind() == Mesh::kBulk && f[*o] != 0.0) return true;
        }
        return false;
    };
    // In the plane only the component across the interface is
    // extrapolated: the one along it is read well from the cells, and
    // extrapolated it would carry the rounding of the thin rows' gradients
    // into the edges along the interface, which were then split row after
    // row (thousands of nodes where the field varies along the interface
    // too, under a window's edge).
    std::unordered_map<const Node*, Location> extrapolated;
    for (const auto& [n, g] : r.grad) {
        if (!acrossInterface(*n)) continue;
        Location inside, along;
        int count = 0;
        for (OEdge o : n->edgeList()) {
            if (o.edge->HasMark(Element::kShell) || o.edge->mesh() != &m) continue;
            const Node* other = o.Start() == n ? o.End() : o.Start();
            if (acrossInterface(*other)) {
                Location d = *other->point() - *n->point();
                const double l = d.Length();
                if (l > 0.0) along = along + d * ((along.Dot(d) < 0.0 ? -1.0 : 1.0) / l);
                continue;
            }
            auto found = r.grad.find(other);
            if (found == r.grad.end()) continue;
            inside = inside + found->second;
            ++count;
        }
        if (count == 0) continue;
        const Location change = g - inside * (1.0 / count);
        if (m.dim() == 2 && along.Length() > 0.0) {
            const Location normal = Location(-along.y, along.x, 0.0) * (1.0 / along.Length());
            extrapolated[n] = g + normal * normal.Dot(change);
        } else {
            extrapolated[n] = g + change;
        }
    }
    if (extrapolate)
        for (const auto& [n, g] : extrapolated) r.grad[n] = g;
    return r;
}

// The measure of the cells around both ends of the edge, each counted once.
double PatchMeasure(const Edge& e) {
    ElementSeq a, b;
    CellsAround(*e.head(), a);
    CellsAround(*e.tail(), b);
    double m = 0.0;
    for (Element* c : a) m += std::fabs(c->Size());
    for (Element* c : b)
        if (!a.Contains(c)) m += std::fabs(c->Size());
    return m;
}

// PatchMeasure of every edge of m, in the mesh's list order. The cells
// around each node and their measures are found once per node, not once
// per edge end; the sums are those of PatchMeasure, term by term.
std::vector<double> PatchMeasures(Mesh& m) {
    using Cells = std::vector<std::pair<const Element*, double>>;
    const std::size_t span = SlotSpan(m);
    std::vector<Cells> bySlot(span);
    std::vector<char> known(span, 0);
    Cells spare[2];
    ElementSeq cells, all;
    // Each cell's measure, found once by its list index for the cells of m
    // (a cell has a measure at each of its corners).
    std::vector<double> measures;
    auto measure = [&](const Element& c) {
        const std::size_t i = static_cast<std::size_t>(c.ListIndex());
        if (c.mesh() != &m || c.dimension() != m.dim() || c.ListIndex() < 0) return std::fabs(c.Size());
        if (i >= measures.size()) measures.resize(i + 1, -1.0);
        if (measures[i] < 0.0) measures[i] = std::fabs(c.Size());
        return measures[i];
    };
    auto around = [&](const Node& n, int which) -> const Cells& {
        const int s = n.Slot();
        const bool kept = span > 0 && s >= 0 && static_cast<std::size_t>(s) < span && n.mesh() == &m;
        Cells& out = kept ? bySlot[s] : spare[which];
        if (kept && known[s]) return out;
        CellsAround(n, cells, all);
        out.clear();
        for (Element* c : cells) out.emplace_back(c, measure(*c));
        if (kept) known[s] = 1;
        return out;
    };
    std::vector<double> patch;
    patch.reserve(m.Edges().count());
    for (Edge* e : m.Edges()) {
        const Cells& a = around(*e->head(), 0);
        const Cells& b = around(*e->tail(), 1);
        double sum = 0.0;
        for (const auto& [c, size] : a) sum += size;
        for (const auto& [c, size] : b) {
            bool shared = false;
            for (const auto& [other, unused] : a)
                if (other == c) {
                    shared = true;
                    break;
                }
            if (!shared) sum += size;
        }
        patch.push_back(sum);
    }
    return patch;
}

}  // namespace

RealData& AdaptField(FieldServer& f, const char* name) {
    RealData* d = f.RealFindMatch(name);
    if (d == nullptr) {
        d = new RealData(f, Element::kNode, name);
        d->SetStore(0);
    }
    if (!d->DefinedOn(Element::kNode)) d->AddElement(Element::kNode);
    if (!d->DefinedOn(Element::kEdge)) d->AddElement(Element::kEdge);
    *d = 0.0;
    return *d;
}

void PresetError(Mesh& m, RealData& error, RealData& errdose) {
    double p = m.AdaptPreset();
    for (Node* n : m.Nodes()) error[*n] = errdose[*n] = p;
    for (Edge* e : m.Edges()) error[*e] = errdose[*e] = p;
}

void ComputeError(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields, RealData& error,
                  RealData& errdose) {
    for (RealData* d : {&error, &errdose}) {
        if (!d->DefinedOn(Element::kNode)) d->AddElement(Element::kNode);
        if (!d->DefinedOn(Element::kEdge)) d->AddElement(Element::kEdge);
        *d = 0.0;
    }
    for (Mesh* m : f.meshes()) {
        m->InitAdapt(ti);
        PresetError(*m, error, errdose);
    }
    for (Mesh* m : f.meshes()) ErrNode(*m, fields, error, errdose);
}

std::unordered_map<const Node*, Location> RecoveredGradient(Mesh& m, RealData& f,
                                                           const std::unordered_set<const Node*>* needed) {
    return Recover(m, f, false, needed).grad;
}

std::vector<std::unordered_map<const Node*, Location>> RecoveredGradients(
    Mesh& m, const std::vector<RealData*>& fields, const std::unordered_set<const Node*>* needed) {
    std::vector<std::unordered_map<const Node*, Location>> out(fields.size());
    if (fields.empty()) return out;
    std::vector<NodeSums> sums;
    sums.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) sums.emplace_back(m);
    NodeSeq nodes;
    std::vector<double> values;
    std::vector<Location> shape;
    std::vector<double> angles;
    ElementIter it = m.elements();
    while (++it) {
        Element& c = *it.current();
        if (c.HasMark(Element::kShell)) continue;
        c.nodes(nodes);
        if (nodes.count() == 0) continue;
        if (needed != nullptr &&
            std::none_of(nodes.begin(), nodes.end(), [needed](const Node* n) { return needed->count(n) > 0; }))
            continue;
        // What the cell's geometry gives every field alike: the edge of a
        // line, or the shape functions' gradients at the cell's centre
        // (a field's gradient is their sum weighed by its values, in the
        // order Element::Gradient sums them), and the weights of its
        // corners.
        const bool line = m.dim() == 1 && nodes.count() == 2;
        Location d;
        double l2 = 0.0;
        if (line) {
            d = *nodes[1]->point() - *nodes[0]->point();
            l2 = d.Dot(d);
            if (l2 <= 0.0) continue;
        } else {
            try {
                const GeomInfoData* g = c.GeomData();
                if (g == nullptr) continue;
                shape.assign(static_cast<size_t>(std::max(g->NumNodes(), 0)), Location());
                if (!g->GradientsAt(c.position(), shape.data())) continue;
            } catch (const TervanError&) {
                continue;  // a cell without shape functions or with a singular map adds nothing
            }
        }
        const bool plane = m.dim() == 2 && c.Type() == Element::kFace;
        double size = 0.0;
        angles.clear();
        if (plane) {
            const Face& f = static_cast<const Face&>(c);
            const int k = f.LoopCount();
            for (int i = 0; i < k; ++i) {
                const OEdge& o = f.LoopData()[i];
                const OEdge& before = f.LoopData()[(i + k - 1) % k];
                const Node* n = o.Start();
                Location u = *o.End()->point() - *n->point(), v = *before.Start()->point() - *n->point();
                angles.push_back(std::atan2(std::fabs(u.x * v.y - u.y * v.x), u.x * v.x + u.y * v.y));
            }
        } else {
            size = std::fabs(c.Size());
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            const RealData& f = *fields[i];
            values.clear();
            for (Node* n : nodes) values.push_back(f[*n]);
            Location g;
            if (line) {
                g = d * ((values[1] - values[0]) / l2);
            } else {
                for (size_t n = 0; n < shape.size(); ++n) g += shape[n] * values[n];
            }
            if (plane) {
                const Face& face = static_cast<const Face&>(c);
                for (int k = 0; k < face.LoopCount(); ++k)
                    sums[i].Add(face.LoopData()[k].Start(), g * angles[static_cast<size_t>(k)],
                                angles[static_cast<size_t>(k)]);
            } else {
                for (Node* n : nodes) sums[i].Add(n, g * size, size);
            }
        }
    }
    for (size_t i = 0; i < fields.size(); ++i) sums[i].Means(out[i]);
    return out;
}

void ErrNode(Mesh& m, const std::vector<RealData*>& fields, RealData& error, RealData& errdose) {
    if (m.dim() != m.server().dimension() || m.kind() == Mesh::kAni || m.kind() == Mesh::kInterface) return;
    // The edges' largest estimates over the fields, in the mesh's list
    // order.
    std::vector<double> err(m.Edges().count(), 0.0), dose(m.Edges().count(), 0.0);
    // The edges' patch measures, in the mesh's list order: geometry alone,
    // found once for all the fields.
    std::vector<double> patch;
    auto patchOf = [&](const Edge& e, size_t k) {
        if (patch.empty()) patch = PatchMeasures(m);
        return k < patch.size() ? patch[k] : PatchMeasure(e);
    };
    for (RealData* f : fields) {
        if (f == nullptr || !f->DefinedOn(Element::kNode)) continue;
        Recovered r = Recover(m, *f);
        size_t k = 0;
        for (Edge* e : m.Edges()) {
            const size_t at = k++;
            const Node& a = *e->head();
            const Node& b = *e->tail();
            double fa = (*f)[a], fb = (*f)[b];
            double s = r.oneSigned ? std::max({std::fabs(fa), std::fabs(fb), r.scaleFloor}) : r.range;
            double est = 0.0;
            if (s > 0.0) {
                auto ga = r.grad.find(&a), gb = r.grad.find(&b);
                if (ga != r.grad.end() && gb != r.grad.end())
                    est = std::fabs((gb->second - ga->second).Dot(*b.point() - *a.point())) / (8.0 * s);
            }
            double ds = r.integral > 0.0 ? std::fabs(fa - fb) * patchOf(*e, at) / (2.0 * r.integral) : 0.0;
            err[at] = std::max(err[at], est);
            dose[at] = std::max(dose[at], ds);
        }
    }
    // Each node's largest over its edges: by slot where every node of the
    // mesh has one, by node otherwise.
    const std::size_t span = SlotSpan(m);
    std::vector<double> slotErr(span, 0.0), slotDose(span, 0.0);
    std::unordered_map<const Node*, double> nerr, ndose;
    auto bySlot = [&](const Node& n) {
        return span > 0 && n.Slot() >= 0 && static_cast<std::size_t>(n.Slot()) < span && n.mesh() == &m;
    };
    size_t k = 0;
    for (Edge* e : m.Edges()) {
        const double ve = err[k], vd = dose[k];
        ++k;
        error[*e] += ve;
        errdose[*e] += vd;
        for (const Node* n : {static_cast<const Node*>(e->head()), static_cast<const Node*>(e->tail())}) {
            double& ne = bySlot(*n) ? slotErr[n->Slot()] : nerr[n];
            double& nd = bySlot(*n) ? slotDose[n->Slot()] : ndose[n];
            ne = std::max(ne, ve);
            nd = std::max(nd, vd);
        }
    }
    for (Node* n : m.Nodes()) {
        const bool slot = bySlot(*n);
        error[*n] += slot ? slotErr[n->Slot()] : nerr[n];
        errdose[*n] += slot ? slotDose[n->Slot()] : ndose[n];
    }
}
