/*
 * Finds the gas nodes along the solid interface by walking shared edges, then works out which
 * directions reach them past the rest of the surface. The constructor fills surface_ through
 * OrderedSurface and, in parallel to it, the local opening angle and the window limits, so one
 * index serves all four arrays. Queries turn a node into that index with Find and read the stored
 * numbers. IsCovered also asks the current mask.
 */
#include "levelset/Visibility.h"

#include <algorithm>
#include <cmath>

#include "doping/SurfaceMask.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"

namespace {

const std::vector<std::string> kCode = {"TERVAN", "VISIBILITY"};

bool Shared(const Node& n) { return n.point() != nullptr && n.point()->nodes().count() > 1; }

// Whether the edge coincides with an edge of another mesh.
bool Coincides(const Edge& e) {
    ElementSeq same(4);
    e.ElementMatch(same);
    return same.count() > 1;
}

// A zero-length v falls back to +y, the direction also assumed beyond both ends of the surface, so
// no division by zero occurs.
Location Unit(const Location& v) {
    const double l = v.Length();
    return l > 0 ? v / l : Location(0, 1, 0);
}

// The direction angle of v: 0 toward -x, pi/2 toward +y, pi toward +x,
// 3pi/2 toward -y.
double DirectionAngle(const Location& v) {
    // The clamp stops a quotient rounded just past 1 from turning acos into NaN. With v = (0, 1) c
    // is 0 and the result pi/2; with (0, -1) it is 3pi/2. The length of v is the divisor, so it
    // must not be zero.
    const double c = std::clamp(v.x / v.Length(), -1.0, 1.0);
    return v.y >= 0 ? M_PI - std::acos(c) : M_PI + std::acos(c);
}

}  // namespace

NodeSeq OrderedSurface(Mesh& gas) {
    NodeSeq out(std::max(2, gas.Nodes().count()));
    Node* s = nullptr;
    Node* e = nullptr;
    Element* shell = gas.Boundary();
    if (shell != nullptr) {
        NodeSeq candidates;
        shell->nodes(candidates);
        for (Node* n : candidates) {
            if (n == nullptr || !Shared(*n)) continue;
            if (s == nullptr) {
                s = e = n;
            } else if (n->position().y < s->position().y) {
                s = n;
            } else if (n->position().y > e->position().y) {
                e = n;
            }
        }
    }
    // s also stays null when the gas has no boundary element, so both cases end here.
    if (s == nullptr) throw TervanError("No Gas to Surface Interface?", kCode);
    out.append(s);
    Node* prev = s;
    Node* cur = s;
    // The first step has no previous node to exclude, so it is taken apart from the walk. Leaving
    // prev at s keeps the walk from turning straight back.
    for (const OEdge& oe : s->edgeList()) {
        Node* o = oe.edge->head() == s ? oe.edge->tail() : oe.edge->head();
        if (Shared(*o) && Coincides(*oe.edge)) {
            out.append(o);
            cur = o;
        }
    }
    // Each step takes a new node; a walk longer than the mesh's node count
    // has gone round in a loop.
    const int bound = gas.Nodes().count() + 1;
    for (int steps = 0; cur != e; ++steps) {
        Node* next = nullptr;
        // Standing on s here means that the first step found no edge or that the walk came back
        // round. next then stays null and the error below is thrown.
        if (cur != s) {
            for (const OEdge& oe : cur->edgeList()) {
                Node* o = oe.edge->head() == cur ? oe.edge->tail() : oe.edge->head();
                if (o != prev && Coincides(*oe.edge)) {
                    next = o;
                    break;
                }
            }
        }
        if (next == nullptr || steps > bound) {
            throw TervanError("the gas surface cannot be followed from y = " + std::to_string(s->position().y) +
                                  " to y = " + std::to_string(e->position().y),
                              kCode);
        }
        out.append(next);
        prev = cur;
        cur = next;
    }
    return out;
}

Visibility::Visibility(Mesh& gas) {
    if (gas.kind() != Mesh::kGas) throw TervanError("Not a Gas Mesh", kCode);
    const int dim = gas.server().dimension();
    // In one dimension the first non-null gas node stands for the whole surface, with a flat
    // opening of pi and the full window from -pi/2 to pi/2.
    if (dim == 1) {
        for (Node* n : gas.Nodes()) {
            if (n == nullptr) continue;
            surface_.append(n);
            break;
        }
        local_ = {M_PI, M_PI};
        min_ = {-M_PI / 2, -M_PI / 2};
        max_ = {M_PI / 2, M_PI / 2};
        return;
    }
    // With surface_ left empty, Find returns -1 for any node and IsCovered answers false.
    if (dim != 2) return;
    masked_ = CurrentMask() != nullptr;
    surface_ = OrderedSurface(gas);
    const int n = surface_.count();
    local_.assign(static_cast<size_t>(n) + 1, M_PI);
    min_.assign(static_cast<size_t>(n) + 1, -M_PI / 2);
    max_.assign(static_cast<size_t>(n) + 1, M_PI / 2);
    std::vector<Location> p;
    for (Node* q : surface_) p.push_back(q->position());

    // The opening is measured on the -x side from the turn between the incoming and outgoing
    // segments. Going +y and then +x gives k = -1 and an opening of 3pi/2, a protruding corner;
    // going +y and then -x gives k = 1 and pi/2.
    for (int i = 0; i < n; ++i) {
        const Location u1 = i == 0 ? Location(0, 1, 0) : Unit(p[i] - p[i - 1]);
        const Location u2 = i == n - 1 ? Location(0, 1, 0) : Unit(p[i + 1] - p[i]);
        const double theta = std::acos(std::clamp(u1.Dot(u2), -1.0, 1.0));
        const double k = u1.x * u2.y - u1.y * u2.x;
        local_[i] = k < 0 ? M_PI + theta : M_PI - theta;
    }
    // The carried angle r keeps each scan from accepting a direction that
    // jumps by pi or more from the one accepted before it.
    auto carry = [](double& r, double j) {
        if (std::fabs(r - j) < M_PI) r = j;
    };
    for (int i = 0; i < n; ++i) {
        double m = -M_PI / 2, r = -M_PI / 2;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            double a = DirectionAngle(p[j] - p[i]);
            if (j > i) {
                carry(r, a);
                continue;
            }
            // Earlier nodes raise the lower limit, so angles past pi/2 are moved down a full turn
            // to compare with -pi/2. A node toward (-1, -1) has angle 7pi/4, becomes -pi/4 and
            // lifts m from -pi/2 to -pi/4.
            if (a > M_PI / 2 && a <= 2 * M_PI) a -= 2 * M_PI;
            if (a > m && std::fabs(r - a) < M_PI) {
                m = r = a;
            } else {
                carry(r, a);
            }
        }
        min_[i] = m;
        double mx = M_PI / 2;
        r = M_PI / 2;
        for (int j = n - 1; j >= 0; --j) {
            if (j == i) continue;
            double a = DirectionAngle(p[j] - p[i]);
            if (j < i) {
                carry(r, a);
                continue;
            }
            // The mirror case: later nodes lower the upper limit, scanned from the far end toward
            // i. A node toward (-1, 1) has angle pi/4 and pulls mx down from pi/2.
            if (a >= 3 * M_PI / 2 && a <= 2 * M_PI) a -= 2 * M_PI;
            if (a < mx && std::fabs(r - a) < M_PI) {
                mx = r = a;
            } else {
                carry(r, a);
            }
        }
        max_[i] = mx;
    }
}

// Compares points, not node pointers, so a different node on the same point finds the entry too.
// The loop runs on after a match, which is why the last entry wins.
int Visibility::Find(const Node& n) const {
    int found = -1;
    if (n.point() == nullptr) return found;
    for (int i = 0; i < surface_.count(); ++i)
        if (surface_[i]->point() != nullptr && *surface_[i]->point() == *n.point()) found = i;
    return found;
}

double Visibility::MinAngle(const Node& n) const {
    const int i = Find(n);
    return i < 0 ? -M_PI : min_[static_cast<size_t>(i)];
}

double Visibility::MaxAngle(const Node& n) const {
    const int i = Find(n);
    return i < 0 ? M_PI : max_[static_cast<size_t>(i)];
}

double Visibility::OpeningSize(const Node& n) const {
    const int i = Find(n);
    // A window whose limits have crossed counts as closed, not as negative.
    return i < 0 ? 0.0 : std::max(0.0, max_[static_cast<size_t>(i)] - min_[static_cast<size_t>(i)]);
}

double Visibility::LocalVisibility(const Node& n) const {
    const int i = Find(n);
    return i < 0 ? 0.0 : local_[static_cast<size_t>(i)];
}

bool Visibility::IsCovered(const Node& n, const Location& w) const {
    // The node is reached from the side opposite to the travel, hence -w. Travel along (1, 1)
    // gives 7pi/4, brought to -pi/4 to match the stored limits, and is covered if the lower limit
    // is 0. Limits themselves count as visible.
    double g = DirectionAngle(-w);
    if (g > M_PI) g -= 2 * M_PI;
    if (g < MinAngle(n) || g > MaxAngle(n)) return true;
    if (masked_ && CurrentMask() != nullptr && n.point() != nullptr) return CurrentMask()->Masked(*n.point());
    return false;
}
