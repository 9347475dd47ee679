#include "mesh/Tri.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "mesh/CellShapeError.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

double Area(const Location& a, const Location& b, const Location& c) { return 0.5 * (b - a).Cross(c - a).Length(); }

// The node of mesh m on n's point: the existing one, or a new one (copied
// from n when `copy` is set).
Node& NodeIn(Mesh& m, const Node& n, bool copy) {
    Node* found = n.point()->NodeofRegion(m);
    if (found != nullptr) return *found;
    return copy ? *new Node(m, n) : *new Node(m, *n.point());
}

}  // namespace

// Everything is checked before the first edge is made, so that a refused
// triangle leaves the mesh as it was.
Tri::Tri(Mesh& m, Node& a, Node& b, Node& c) : Face(m, 2) {
    Edge::CheckEnds(m, a, b);
    Edge::CheckEnds(m, b, c);
    Edge::CheckEnds(m, c, a);
    const Location& pa = *a.point();
    const Location& pb = *b.point();
    const Location& pc = *c.point();
    Location n = (pb - pa).Cross(pc - pa);
    Node* second = &b;
    Node* third = &c;
    // The other order of the corners negates n exactly, so a normal whose
    // components sum to exactly 0 (a face in a plane such as y = z) takes
    // the sign of its first nonzero component: either order gives the
    // same loop, and a face read back from its loop keeps it.
    const double sum = n.x + n.y + n.z;
    const double first = n.x != 0.0 ? n.x : n.y != 0.0 ? n.y : n.z;
    if (!(sum > 0.0 || (sum == 0.0 && first > 0.0))) {
        second = &c;
        third = &b;
    }
    // The area as Size() computes it, from the corners end(E0), end(E1),
    // end(E2) = second, third, a.
    Location corners[3] = {*second->point(), *third->point(), pa};
    if (FanArea(corners, 3) == 0.0)
        throw CellShapeError("creating zero area face", CellShapeError::kFlat,
                             m.region() != nullptr ? m.region()->pdbName() : std::string(), pa);
    try {
        Attach(0, a, *second);
        Attach(1, *second, *third);
        Attach(2, *third, a);
        Enter();
    } catch (...) {
        AbandonLoop(e_, 3);
        throw;
    }
}

void Tri::Attach(int i, Node& a, Node& b) {
    Edge* e = a.EdgeMatch(b);
    if (e == nullptr) e = new Edge(*mesh_, a, b);
    e_[i] = OEdge(e, e->head() == &a ? 1 : 0);
    e->FaceAppend(*this);
}

Tri::~Tri() { ReleaseLoop(); }

double Tri::Contains(const Location& p) const {
    return Measure(*Corner(0)->point(), *Corner(1)->point(), *Corner(2)->point(), p);
}

// Never inlined: a copy inlined into a caller could be contracted
// differently (fused multiply-adds) and give other last bits.
[[gnu::noinline]] double Tri::Measure(const Location& a, const Location& b, const Location& c, const Location& p) {
    double t = Area(a, b, c);
    return std::fabs(Area(a, b, p) + Area(a, p, c) + Area(p, b, c) - t) / t;
}

int Tri::InCircum(const Location& p) const {
    const Location& a = *Corner(0)->point();
    const Location& b3 = *Corner(1)->point();
    const Location& c3 = *Corner(2)->point();
    double bx = b3.x - a.x, by = b3.y - a.y;
    double cx = c3.x - a.x, cy = c3.y - a.y;
    double d = bx * cy - by * cx;
    double eps = Location::epsilon;
    if (eps * eps > std::fabs(d)) return 2;
    double b2 = bx * bx + by * by;
    double c2 = cx * cx + cy * cy;
    double ox = (cy * b2 - by * c2) / (2.0 * d);
    double oy = (bx * c2 - cx * b2) / (2.0 * d);
    double r2 = ox * ox + oy * oy;
    double dx = p.x - a.x - ox;
    double dy = p.y - a.y - oy;
    double t = dx * dx + dy * dy - r2;
    double w = 0.001 * r2;
    if (t < -w) return 1;
    if (t > w) return -1;
    return 0;
}

void Tri::Glue(const Element&) {
    VESK_panic("Tri::Glue can't glue something to a triangle and have it be a triangle!");
}

Element* Tri::Transfer(Mesh& m) {
    Node* n[3];
    for (int i = 0; i < 3; ++i) {
        n[i] = &NodeIn(m, *Corner(i), false);
        n[i]->CopyData(*Corner(i));
    }
    Tri* t = new Tri(m, *n[0], *n[1], *n[2]);
    t->CopyData(*this);
    mesh_->FaceDelete(*this);
    return t;
}

Element* Tri::Copy() const {
    Tri* t = new Tri(*mesh_, *Corner(0), *Corner(1), *Corner(2));
    t->CopyData(*this);
    return t;
}

Element* Tri::CopyInto(Mesh& m) const {
    Node& a = NodeIn(m, *Corner(0), true);
    Node& b = NodeIn(m, *Corner(1), true);
    Node& c = NodeIn(m, *Corner(2), true);
    Tri* t = new Tri(m, a, b, c);
    t->CopyData(*this);
    return t;
}

Face* Tri::Shorten(const Node&) {
    mesh_->FaceDelete(*this);
    return nullptr;
}

Face* Tri::Shorten(const Node&, const Node&) {
    mesh_->FaceDelete(*this);
    return nullptr;
}

// The new loop is attached before the old edges are let go: an edge kept by
// both loops, and the nodes of the edges that go, must not be deleted in
// between.
void Tri::Replace(Node& old, Node& n) {
    if (n.mesh() != mesh_) VESK_panic("Tri::Replace creating an face mesh mismatch");
    if (&n == &old) VESK_panic("Tri::Replace same node in replace");
    if (Contains(n)) VESK_panic("Tri::Replace creating flat element");
    int d = 0;
    while (d < 3 && Corner(d) != &old) ++d;
    if (d == 3) VESK_panic("Tri::Replace replacing a node not present");
    Node* c1 = Corner((d + 1) % 3);
    Node* c2 = Corner((d + 2) % 3);
    ForgetGeom();
    OEdge old3[3] = {e_[0], e_[1], e_[2]};
    Attach(0, n, *c1);
    Attach(1, *c1, *c2);
    Attach(2, *c2, n);
    for (const OEdge& o : old3) DropEdge(*o.edge);
}

void Tri::Replace(Edge& old, Edge& n) {
    if (n.mesh() != mesh_) VESK_panic("creating an face mesh mismatch");
    int i = LoopIndexOf(old);
    if (i < 0) VESK_panic("Tri::Replace couldn't find edge to be replaced");
    Node* start = e_[i].Start();
    e_[i] = OEdge(&n, n.head() == start ? 1 : 0);
    n.FaceAppend(*this);
    DropEdge(old);
    ForgetGeom();
}

Location Tri::ccenter() const { return CCenter(*Corner(0)->point(), *Corner(1)->point(), *Corner(2)->point()); }

void Polynomial::Trim() {
    while (degree > 0) {
        double limit = std::max(std::pow(10.0, -9.0 * degree), 1e-9 * std::fabs(coeff[degree - 1]));
        if (std::fabs(coeff[degree]) >= limit) break;
        --degree;
    }
}

int Polynomial::SingleRoot(double& root) {
    int n = degree;
    double* a = coeff;
    if (n == 0) return 0;
    if (n == 1) {
        if (a[1] == 0.0) return 0;
        root = -a[0] / a[1];
        degree = 0;
    } else if (a[0] == 0.0) {
        root = 0.0;
        for (int i = 0; i < n; ++i) a[i] = a[i + 1];
        degree = n - 1;
    } else if (n == 2) {
        double disc = a[1] * a[1] - 4.0 * a[2] * a[0];
        if (disc < 0.0) return 0;
        double s = std::sqrt(disc);
        root = -2.0 * a[0] / (a[1] + s);
        double other = -2.0 * a[0] / (a[1] - s);
        a[1] = 1.0;
        a[0] = -other;
        degree = 1;
    } else {
        // Newton's method from a guess scaled by the coefficients.
        double f = a[1];
        int k = 1;
        for (int i = 2; i <= n; ++i)
            if (a[0] > 0.0 ? a[i] < f : a[i] > f) {
                f = a[i];
                k = i;
            }
        double x;
        if (a[0] * f < 0.0) x = std::pow(-a[0] / f, 1.0 / k);
        else if (a[1] != 0.0) x = -a[0] / a[1];
        else x = 0.1;

        double q[kMaxDegree + 1];
        for (int i = 0; i < n; ++i) q[i] = a[i + 1];  // division by x - 0
        double p = a[0];
        int steps = 0;
        while (std::fabs(p) > 1e-6) {
            if (steps == 100) {
                root = x;
                return 0;
            }
            // Horner: b_i = a_i + x b_{i+1}; p = b_0, quotient b_1 .. b_n,
            // whose value at x is p'.
            double b = a[n];
            double c = b;
            q[n - 1] = b;
            for (int i = n - 1; i >= 1; --i) {
                b = a[i] + x * b;
                q[i - 1] = b;
                c = b + x * c;
            }
            double dp = c;
            p = a[0] + x * b;
            x -= p / dp;
            ++steps;
        }
        root = x;
        for (int i = 0; i < n; ++i) a[i] = q[i];
        degree = n - 1;
    }
    Trim();
    return 1;
}

double CheckTriangle(const Location* p, const Location* d) {
    const double inf = std::numeric_limits<double>::infinity();
    Location du = d[1] - d[0];
    Location dw = d[2] - d[0];
    if (du.x == 0.0 && du.y == 0.0 && du.z == 0.0 && dw.x == 0.0 && dw.y == 0.0 && dw.z == 0.0) return inf;
    Location u = p[1] - p[0];
    Location w = p[2] - p[0];
    Location a0 = u.Cross(w);
    Location a1 = u.Cross(dw) + du.Cross(w);
    Location a2 = du.Cross(dw);
    double b = a0.Dot(a0);
    if (b == 0.0) {
        std::ostringstream m;
        m << "zero area triangle in Face::Distance: corners " << p[0] << ", " << p[1] << ", " << p[2];
        throw TervanError(m.str(), {"TERVAN", "MESH"});
    }
    double e2 = Location::epsilon * Location::epsilon;
    // |A(t)|^2 = b - h: the area is down to 5 % when h is the b term.
    double h = std::max(std::fabs(e2 * e2), std::fabs(b * 0.9974999999999999));
    Polynomial poly;
    poly.degree = 4;
    poly.coeff[0] = 1.0;
    poly.coeff[1] = 2.0 * a0.Dot(a1) / h;
    poly.coeff[2] = (2.0 * a0.Dot(a2) + a1.Dot(a1)) / h;
    poly.coeff[3] = 2.0 * a1.Dot(a2) / h;
    poly.coeff[4] = a2.Dot(a2) / h;
    poly.Trim();
    double best = inf;
    double r;
    while (poly.SingleRoot(r))
        if (r > 0.0 && r < best) best = r;
    return best;
}
