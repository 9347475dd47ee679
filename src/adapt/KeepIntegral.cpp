#include "adapt/KeepIntegral.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

namespace {

// The node's share of the piecewise-linear integral of a field over its
// mesh: the measure of its cells over their corner counts.
double NodeWeight(Node& n) {
    ElementSeq cells;
    n.elements(cells);
    NodeSeq corners;
    double w = 0.0;
    for (Element* c : cells) {
        if (c->mesh() != n.mesh() || c->dimension() != n.mesh()->dim() || c->HasMark(Element::kShell)) continue;
        c->nodes(corners);
        w += std::fabs(c->Size()) / corners.count();
    }
    return w;
}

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
    NodeSeq nodes;
    double total = 0.0;
    for (Element* cell : cells) {
        cell->nodes(nodes);
        double sum = 0.0;
        for (Node* k : nodes) sum += field[*k];
        total += std::fabs(cell->Size()) * sum / nodes.count();
    }
    return total;
}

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

void KeepIntegral(RealData& field, const std::vector<Node*>& nodes, double change) {
    if (change == 0.0 || !std::isfinite(change)) return;
    double weight = 0.0, magnitude = 0.0;
    bool positive = true, negative = true;
    for (Node* k : nodes) {
        const double v = field[*k];
        positive = positive && v >= 0.0;
        negative = negative && v <= 0.0;
        const double w = v * NodeWeight(*k);
        weight += w;
        magnitude += std::fabs(w);
    }
    if (!(positive || negative) || weight == 0.0) return;
    if (std::fabs(change) <= kRounding * magnitude) return;
    const double factor = 1.0 - change / weight;
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    for (Node* k : nodes) field[*k] *= factor;
}
