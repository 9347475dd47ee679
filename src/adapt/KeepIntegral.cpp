/*
 * Keeps the integral of node fields steady while a mesh is edited. A cell's measure is split among
 * its corners, which makes an integral a sum of value times weight over nodes; the cell sums and
 * the node weights use the same split, so a change measured by one can be undone through the
 * other. The integral is taken before the edit and again after it, and the difference, after minus
 * before, is handed to a routine that moves node values the opposite way. MeshDoses packages that
 * sequence for a list of meshes: construct it before the edit, give back after it.
 */
#include "adapt/KeepIntegral.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/BoxPair.h"
#include "mesh/Element.h"
#include "mesh/MeshHost.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

namespace {

// The corner at which the cell is the right-angled half of a rectangle
// whose other half is present, or -1: the cell's shares follow from it.
int RightCorner(const Element& cell, const NodeSeq& corners) {
    // Only plane triangles of a two-dimensional, non-cylindrical mesh can be such halves; for any
    // other cell the corners share equally.
    if (corners.count() == 3 && cell.Type() == Element::kFace && cell.mesh()->dim() == 2 &&
        cell.mesh()->server().cylindrical() == 0)
        return BoxPairRightAngle(cell);
    return -1;
}

// The shares of a cell sum to 1: 0.5 + 0.25 + 0.25 for a half rectangle. In a rectangle of area A
// each half has A/2, so a right-angled corner gets A/4 from its one triangle and a diagonal end
// gets A/8 from each of two. All four corners thus weigh A/4, whichever way the diagonal runs.
double ShareOf(int right, int count, int k) {
    if (right >= 0) return k == right ? 0.5 : 0.25;
    return 1.0 / count;
}

}  // namespace

double CornerShare(const Element& cell, const NodeSeq& corners, int k) {
    return ShareOf(RightCorner(cell, corners), corners.count(), k);
}

// The factor by which the mesh's integral changes when this node's value changes by one: the
// node's share of each full-dimensional, unmarked cell of its own mesh. CellsAt filters cells by
// the same test, so weights and cell sums agree.
double NodeWeight(Node& n) {
    ElementSeq cells;
    n.elements(cells);
    NodeSeq corners;
    double w = 0.0;
    for (Element* c : cells) {
        if (c->mesh() != n.mesh() || c->dimension() != n.mesh()->dim() || c->HasMark(Element::kShell)) continue;
        c->nodes(corners);
        for (int k = 0; k < corners.count(); ++k)
            if (corners[k] == &n) w += std::fabs(c->Size()) * CornerShare(*c, corners, k);
    }
    return w;
}

namespace {

// NodeWeight of each of `nodes`, in their order: the pairing and the
// measure of a cell that several of them share are found once (the nodes
// of a patch share most of their cells); the sums are NodeWeight's, term
// by term.
std::vector<double> NodeWeights(const std::vector<Node*>& nodes) {
    // What is remembered of a cell belongs to the cell and not to the asking node, so it serves
    // whichever corner is met next.
    struct Known {
        const Element* cell;
        int right;
        double measure;
    };
    std::vector<Known> known;
    std::vector<double> out;
    out.reserve(nodes.size());
    ElementSeq cells;
    NodeSeq corners;
    for (Node* n : nodes) {
        n->elements(cells);
        double w = 0.0;
        for (Element* c : cells) {
            if (c->mesh() != n->mesh() || c->dimension() != n->mesh()->dim() || c->HasMark(Element::kShell)) continue;
            c->nodes(corners);
            for (int k = 0; k < corners.count(); ++k) {
                if (corners[k] != n) continue;
                auto at = std::find_if(known.begin(), known.end(), [c](const Known& h) { return h.cell == c; });
                // The insertion may reallocate the vector, so the iterator is taken anew from its
                // result.
                if (at == known.end()) at = known.insert(known.end(), {c, RightCorner(*c, corners), std::fabs(c->Size())});
                w += at->measure * ShareOf(at->right, corners.count(), k);
            }
        }
        out.push_back(w);
    }
    return out;
}

}  // namespace

std::vector<double> MeshNodeWeights(Mesh& m) {
    // The sums by node slot where every node of the mesh has its own, by
    // node otherwise; each node's terms are added in the cells' order
    // either way.
    std::size_t span = 0;
    // One node without a slot sends the whole mesh to the map. Otherwise span is the highest slot
    // plus one: slots 0, 1 and 4 give 5, with unused entries staying 0.
    for (Node* n : m.Nodes()) {
        if (n->Slot() < 0) {
            span = 0;
            break;
        }
        span = std::max(span, static_cast<std::size_t>(n->Slot()) + 1);
    }
    std::vector<double> bySlot(span, 0.0);
    std::unordered_map<const Node*, double> byNode;
    // A node first met in the map starts from 0.0, the value operator[] creates.
    auto sum = [&](const Node& n) -> double& {
        const int s = n.Slot();
        if (span > 0 && s >= 0 && static_cast<std::size_t>(s) < span) return bySlot[static_cast<std::size_t>(s)];
        return byNode[&n];
    };
    // The pairs of rectangle halves of a plane mesh found for all its cells
    // at once.
    const bool plane = m.dim() == 2 && m.server().cylindrical() == 0;
    // Indexed by the cell's list index; left empty for meshes that are not plane, whose cells then
    // go through RightCorner.
    const std::vector<signed char> pairs = plane ? BoxPairRightAngles(m) : std::vector<signed char>();
    NodeSeq corners;
    ElementIter it = m.elements();
    while (++it) {
        const Element& c = *it.current();
        if (c.dimension() != m.dim() || c.HasMark(Element::kShell)) continue;
        c.nodes(corners);
        const std::size_t at = static_cast<std::size_t>(c.ListIndex());
        // An index outside the table falls back to the single search, which gives the same kind of
        // answer.
        const int right = plane && corners.count() == 3 && c.Type() == Element::kFace && at < pairs.size()
                              ? pairs[at]
                              : RightCorner(c, corners);
        const double size = std::fabs(c.Size());
        for (int k = 0; k < corners.count(); ++k)
            if (corners[k]->mesh() == &m) sum(*corners[k]) += size * ShareOf(right, corners.count(), k);
    }
    std::vector<double> weights;
    weights.reserve(static_cast<std::size_t>(m.Nodes().count()));
    // The result follows the order of m.Nodes(), on which GiveBackOverMesh relies when it walks
    // nodes and weights in step. A node without a counted cell gets 0.
    for (Node* n : m.Nodes()) {
        const int s = n->Slot();
        if (span > 0 && s >= 0 && static_cast<std::size_t>(s) < span) {
            weights.push_back(bySlot[static_cast<std::size_t>(s)]);
        } else {
            auto found = byNode.find(n);
            weights.push_back(found != byNode.end() ? found->second : 0.0);
        }
    }
    return weights;
}

namespace {

// Changes below this fraction of the nodes' share are rounding.
const double kRounding = 1e-13;

}  // namespace

std::vector<RealData*> StoredNodeFields(FieldServer& f) {
    std::vector<RealData*> out;
    for (BaseData* d : f.fields()) {
        auto* field = dynamic_cast<RealData*>(d);
        if (field != nullptr && field->Store(Element::kNode)) out.push_back(field);
    }
    return out;
}

double CellIntegral(const std::vector<Element*>& cells, RealData& field) {
    return CellIntegrals(cells, {&field})[0];
}

// Totals come back in the order of fields. A triangle of area 2 with 4 at its right-angled corner
// and 2 at the others gives 2 * (2 + 0.5 + 0.5) = 6 when paired, and 2 * 8/3 when not. A cell
// listed twice counts twice, so the list must hold no duplicates.
std::vector<double> CellIntegrals(const std::vector<Element*>& cells, const std::vector<RealData*>& fields) {
    NodeSeq nodes;
    std::vector<double> totals(fields.size(), 0.0);
    std::vector<double> shares;
    for (Element* cell : cells) {
        cell->nodes(nodes);
        // The pair's search looks at the cells round the diagonal: once
        // per cell, not once per corner and field.
        const int right = RightCorner(*cell, nodes);
        shares.resize(static_cast<size_t>(nodes.count()));
        for (int k = 0; k < nodes.count(); ++k) shares[static_cast<size_t>(k)] = ShareOf(right, nodes.count(), k);
        const double size = std::fabs(cell->Size());
        for (size_t i = 0; i < fields.size(); ++i) {
            RealData& field = *fields[i];
            double sum = 0.0;
            for (int k = 0; k < nodes.count(); ++k) sum += field[*nodes[k]] * shares[static_cast<size_t>(k)];
            totals[i] += size * sum;
        }
    }
    return totals;
}

// Cells shared by several of the nodes are listed once, in the order first met, which makes the
// list fit for CellIntegrals.
std::vector<Element*> CellsAt(const std::vector<Node*>& nodes) {
    std::vector<Element*> out;
    std::unordered_set<const Element*> seen;
    ElementSeq around;
    for (Node* n : nodes) {
        n->elements(around);
        for (Element* c : around)
            if (!c->HasMark(Element::kShell) && c->mesh() == n->mesh() && c->dimension() == n->mesh()->dim() &&
                seen.insert(c).second)
                out.push_back(c);
    }
    return out;
}

// The result reaches beyond the nodes the cells were gathered from: it also holds their neighbours
// across those cells.
std::vector<Node*> CornersOf(const std::vector<Element*>& cells) {
    std::vector<Node*> out;
    std::unordered_set<const Node*> seen;
    NodeSeq corners;
    for (Element* c : cells) {
        c->nodes(corners);
        for (Node* k : corners)
            if (seen.insert(k).second) out.push_back(k);
    }
    return out;
}

// Moves the values towards their own maximum (add positive) or minimum (add negative) until the
// weighted sum has changed by add, and returns what did not fit. Values 1 and 3 with weights 1 and
// add 1 have room 2, so share is 0.5, the values become 2 and 3, and 0 is left. With add 5 both
// become 3 and 3 is left.
double RangeBoundShift(std::vector<double>& values, const std::vector<double>& weights, double add) {
    if (add == 0.0 || values.empty()) return add;
    const double end = add > 0.0 ? *std::max_element(values.begin(), values.end())
                                 : *std::min_element(values.begin(), values.end());
    double room = 0.0;
    for (size_t i = 0; i < values.size(); ++i) room += weights[i] * (end - values[i]);
    // Equal values leave no room: nothing moves and the full amount is returned.
    if (room == 0.0 || !std::isfinite(room)) return add;
    // The share of each value's distance to the end that is used.
    const double share = std::min(1.0, add / room);
    if (!(share > 0.0)) return add;
    for (size_t i = 0; i < values.size(); ++i) values[i] += share * (end - values[i]);
    return add - share * room;
}

// Spreads the correction over the whole mesh, change being the integral after minus before. False
// means the field is untouched: its values have mixed signs, are all zero, or cannot take the
// amount. An empty weights is filled here and can serve further fields while the mesh stays the
// same.
bool GiveBackOverMesh(Mesh& m, RealData& f, double change, std::vector<double>& weights) {
    if (change == 0.0 || !std::isfinite(change)) return true;
    double total = 0.0, room = 0.0, top = 0.0;
    bool positive = true, negative = true;
    for (Node* n : m.Nodes()) {
        const double v = f[*n];
        positive = positive && v >= 0.0;
        negative = negative && v <= 0.0;
        top = std::max(top, std::fabs(v));
    }
    if (!(positive || negative) || !(top > 0.0)) return false;
    if (weights.empty()) weights = MeshNodeWeights(m);
    size_t k = 0;
    for (Node* n : m.Nodes()) {
        const double v = std::fabs(f[*n]), w = weights[k++];
        total += v * w;
        room += v * (1.0 - v / top) * w;
    }
    if (std::fabs(change) <= kRounding * total) return true;
    const double amount = std::fabs(change);
    // For a field of negative values a positive change means lost magnitude, so the comparison
    // with the sign flips the test.
    const bool add = (change < 0.0) == positive;  // the magnitude must grow
    // Requiring amount below total keeps the factor above 0, so no value changes sign: total 10
    // and amount 2 scale by 0.8.
    if (!add && amount < total) {
        const double scale = 1.0 - amount / total;
        for (Node* n : m.Nodes()) f[*n] *= scale;
        return true;
    }
    // Each value grows in proportion to v * (1 - |v| / top), so zeros and the peak stay put.
    // Values 1, 2, 4 with weights 1 have room 1.75; an amount of 0.875 gives rate 0.5 and 1.375,
    // 2.5, 4. A rate of at most 1 keeps every value within the peak.
    if (add && room > 0.0 && amount / room <= 1.0) {
        const double rate = amount / room;
        for (Node* n : m.Nodes()) {
            const double v = f[*n];
            f[*n] = v + rate * v * (1.0 - std::fabs(v) / top);
        }
        return true;
    }
    return false;
}

void KeepIntegral(RealData& field, const std::vector<Node*>& nodes, double change) {
    std::vector<double> weights;
    KeepIntegral(field, nodes, change, weights);
}

void KeepIntegral(RealData& field, const std::vector<Node*>& nodes, double change, std::vector<double>& weights) {
    if (change == 0.0 || !std::isfinite(change)) return;
    // Only the length is compared, so weights passed in again must belong to the same nodes in the
    // same order, with their cells unchanged.
    if (weights.size() != nodes.size()) weights = NodeWeights(nodes);
    double magnitude = 0.0;
    bool positive = true, negative = true;
    std::vector<double> values;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const double v = field[*nodes[i]];
        positive = positive && v >= 0.0;
        negative = negative && v <= 0.0;
        values.push_back(v);
        magnitude += std::fabs(v * weights[i]);
    }
    // A field of mixed sign, or one without weight here, is left as it is.
    if (!(positive || negative) || magnitude == 0.0) return;
    if (std::fabs(change) <= kRounding * magnitude) return;
    // Values stay within the range the nodes already span; a remainder that does not fit is not
    // applied.
    RangeBoundShift(values, weights, -change);
    for (size_t i = 0; i < nodes.size(); ++i) field[*nodes[i]] = values[i];
}

// Must run before the edit: it records each mesh's integrals, in the order of fields_, and the
// exact positions of its nodes, by which Give later tells new nodes from old.
MeshDoses::MeshDoses(FieldServer& s, const std::vector<Mesh*>& meshes) : fields_(StoredNodeFields(s)) {
    for (Mesh* m : meshes) {
        if (m == nullptr) continue;
        Held h{m, {}, {}};
        std::vector<Node*> nodes;
        for (Node* n : m->Nodes())
            if (n != nullptr) {
                nodes.push_back(n);
                const Location& p = n->position();
                h.points.insert({p.x, p.y, p.z});
            }
        h.doses = CellIntegrals(CellsAt(nodes), fields_);
        held_.push_back(std::move(h));
    }
}

// Spreads the correction over the corners of all cells that touch a new node, old nodes included.
void MeshDoses::GiveBack(FieldServer& s) { Give(s, false); }

// Tries the new nodes alone first, field by field, and falls back to the wider spread where
// scaling them is refused.
void MeshDoses::GiveBackOnMade(FieldServer& s) { Give(s, true); }

namespace {

// Scales the new nodes' values so that the field's integral moves by
// -change, when each scaled value stays within the span of the other
// corners of its cells; false (nothing changed) otherwise.
bool ScaleMade(RealData& field, const std::vector<Node*>& made, const std::vector<double>& weights, double change) {
    double part = 0.0;
    for (size_t k = 0; k < made.size(); ++k) part += weights[k] * field[*made[k]];
    if (part == 0.0 || !std::isfinite(part)) return false;
    if (std::fabs(change) <= kRounding * std::fabs(part)) return true;
    // With a part of 4 and a change of 1 the new nodes are scaled by 0.75, which takes exactly 1
    // off the integral.
    const double scale = 1.0 - change / part;
    if (!(scale > 0.0)) return false;
    std::vector<double> values;
    for (Node* n : made) {
        const double v = field[*n] * scale;
        double lo = 0.0, hi = 0.0;
        bool any = false;
        // The span is read from the field before any scaling, neighbouring new nodes included,
        // since results are written only once every node has passed.
        for (Node* k : CornersOf(CellsAt(std::vector<Node*>{n}))) {
            if (k == n) continue;
            const double w = field[*k];
            lo = any ? std::min(lo, w) : w;
            hi = any ? std::max(hi, w) : w;
            any = true;
        }
        if (!any || v < lo || v > hi) return false;
        values.push_back(v);
    }
    for (size_t k = 0; k < made.size(); ++k) field[*made[k]] = values[k];
    return true;
}

}  // namespace

void MeshDoses::Give(FieldServer& s, bool madeFirst) {
    for (Held& h : held_) {
        // The edit may have dropped the mesh, so its pointer is looked up among the current ones
        // before it is used.
        if (std::find(s.bulkMeshes().begin(), s.bulkMeshes().end(), h.mesh) == s.bulkMeshes().end()) continue;
        std::vector<Node*> nodes, made;
        for (Node* n : h.mesh->Nodes()) {
            if (n == nullptr) continue;
            nodes.push_back(n);
            const Location& p = n->position();
            // Positions are compared exactly, so a node that moved counts as new too.
            if (h.points.count({p.x, p.y, p.z}) == 0) made.push_back(n);
        }
        // Without a node at a new position the mesh gets no correction, even if its integral
        // changed.
        if (made.empty()) continue;
        const std::vector<double> doses = CellIntegrals(CellsAt(nodes), fields_);
        const std::vector<Node*> around = CornersOf(CellsAt(made));
        std::vector<double> weights;
        if (madeFirst) weights = NodeWeights(made);
        for (size_t i = 0; i < fields_.size(); ++i) {
            const double change = doses[i] - h.doses[i];
            if (change == 0.0 || !std::isfinite(change)) continue;
            if (madeFirst && ScaleMade(*fields_[i], made, weights, change)) continue;
            KeepIntegral(*fields_[i], around, change);
        }
    }
}
