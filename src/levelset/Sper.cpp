#include "levelset/Sper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The value at p of the node field c of structure s, from the element of a
// material mesh (not the gas) that holds p and carries the field; false
// when there is none.
bool FieldAt(FieldServer& s, const RealData& c, const Location& p, double& v) {
    OctTree& tree = s.GetOctTree();
    auto carries = [&](const Mesh* m) {
        return m != nullptr && m != s.gasMesh() && c.MeshArray(Element::kNode, m->Index()) != nullptr;
    };
    Element* e = tree.GetElementAt(p);
    if (e == nullptr || !carries(e->mesh())) {
        e = nullptr;
        for (Mesh* m : s.bulkMeshes())
            if (carries(m) && (e = tree.GetElementAt(p, m)) != nullptr) break;
    }
    if (e == nullptr) return false;
    NodeSeq ns(8);
    e->nodes(ns);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(ns.count()));
    for (Node* n : ns) values.push_back(c[*n]);
    v = e->Interpolate(p, values);
    return true;
}

std::string Str(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace

void SPER::Initializer(const RealData* concentration, float threshold) {
    CheckAlive();
    if (concentration == nullptr) throw LevelSetError("the regrowth level set needs a concentration field to start from");
    FieldServer& s = concentration->server();
    auto above = [&](const Location& p) {
        double v = 0;
        return FieldAt(s, *concentration, p, v) && static_cast<float>(v) > threshold;
    };
    const long N = nodeCount();
    std::vector<signed char> inside(static_cast<size_t>(N));
    long count = 0;
    for (long i = 0; i < N; ++i) {
        inside[static_cast<size_t>(i)] = above(PositionAt(i)) ? 1 : 0;
        count += inside[static_cast<size_t>(i)];
    }
    if (count == N)
        throw LevelSetError("the field " + concentration->name() + " is above " + Str(threshold) +
                            " at every point of the level-set grid: the regrowth front lies below the grid");
    if (count == 0) {
        const Location diagonal = PositionAt(N - 1) - PositionAt(0);
        const double far = -std::max(diagonal.Length(), grid_->MinGridSpace());
        for (long i = 0; i < N; ++i) phi_[i] = far;
        return;
    }
    // Where the field leaves the region above the threshold along the grid
    // edge from `in` (above) to `out`, as the fraction of the way: the
    // field is read through its own elements, so a steep profile puts the
    // front where the field has it, not where a straight line between the
    // two grid values would.
    auto crossing = [&](long in, long out) {
        const Location a = PositionAt(in), b = PositionAt(out);
        double lo = 0, hi = 1;
        for (int k = 0; k < 52 && hi - lo > 1e-12; ++k) {
            const double mid = 0.5 * (lo + hi);
            if (above(a + (b - a) * mid))
                lo = mid;
            else
                hi = mid;
        }
        return 0.5 * (lo + hi);
    };
    // Nodes beside the front get their distance to the front through the
    // crossings on their own grid lines (the marching's own rule); the
    // rest are marched from them.
    std::vector<double> start(static_cast<size_t>(N), kInf);
    for (long i = 0; i < N; ++i) {
        long nb[6];
        Neighbours(i, nb);
        const bool in = inside[static_cast<size_t>(i)] != 0;
        double inverse = 0;
        bool touches = false, onFront = false;
        for (int axis = 0; axis < 3; ++axis) {
            double d = kInf;
            for (int k = 2 * axis; k < 2 * axis + 2; ++k) {
                const long j = nb[k];
                if (j < 0 || (inside[static_cast<size_t>(j)] != 0) == in) continue;
                const double f = in ? crossing(i, j) : crossing(j, i);
                const double h = PositionAt(i).Distance(PositionAt(j));
                d = std::min(d, (in ? f : 1 - f) * h);
            }
            if (d == kInf) continue;
            touches = true;
            if (d == 0) onFront = true;
            else inverse += 1 / (d * d);
        }
        if (!touches) continue;
        const double dist = onFront ? 0.0 : 1 / std::sqrt(inverse);
        start[static_cast<size_t>(i)] = in ? dist : -dist;
    }
    const Location diagonal = PositionAt(N - 1) - PositionAt(0);
    const double far = 2 * std::max(diagonal.Length(), grid_->MinGridSpace());
    for (long i = 0; i < N; ++i) {
        const double v = start[static_cast<size_t>(i)];
        phi_[i] = v != kInf ? v : inside[static_cast<size_t>(i)] != 0 ? far : -far;
    }
    // Re-distancing over the whole grid; the speeds it extends are not used.
    ExtVelocity(kInf);
    for (long i = 0; i < N; ++i) velv_[i] = 0;
}

bool SPER::AnyPositive() const {
    CheckAlive();
    const long N = nodeCount();
    for (long i = 0; i < N; ++i)
        if (phi_[i] > 0) return true;
    return false;
}

void SPER::SPERNeighHam(const Node& n, Location& back, Location& fwd, double& kappa, Location& central) {
    long i = Index(n);
    Differences(i, phi_, back, fwd);
    kappa = CurvatureAt(i, phi_);
    central = (back + fwd) * 0.5;
}

double SPER::OrientationFactor(double t) {
    double a = std::fabs(t);
    return 5.301e-10 * std::pow(a, 5) - 2.007e-7 * std::pow(t, 4) + 2.444e-5 * std::pow(a, 3) - 8.933e-4 * t * t -
           0.01428 * a + 1.021;
}

void SPER::NodeHamiltonian(const Node& n) {
    long i = Index(n);
    if (std::fabs(phi_[i]) > band) return;
    Location back, fwd, central;
    double kappa = 0;
    SPERNeighHam(n, back, fwd, kappa, central);
    double F = velv_[i];
    double C = 0;
    if (RealData* dop = lvl_->RealFindMatch("Dopant")) {
        if (Element* e = lvl_->GetOctTree().GetElementAt(n.position())) {
            NodeSeq ns(8);
            e->nodes(ns);
            std::vector<double> v;
            for (Node* c : ns) v.push_back((*dop)[*c]);
            C = e->Interpolate(n.position(), v);
        }
    }
    double E = 1 + 8 * C / 1e20;
    Location p = n.position();
    double R = std::numeric_limits<double>::infinity();
    auto factorAt = [&](const Node* corner) {
        if (corner == nullptr) return;
        double v = 0;
        Location g = Grad(*grid_, *values_, *corner, p, v);
        double theta = std::atan(g.y / g.x) * 57.324840764331206;
        R = std::min(R, OrientationFactor(theta));
    };
    factorAt(&n);
    Node* yp = grid_->YPrev(n);
    if (yp != nullptr) factorAt(grid_->XPrev(*yp));
    factorAt(yp);
    factorAt(grid_->XPrev(n));
    hamv_[i] = (std::fabs(fwd.x) + std::fabs(fwd.y)) * R * F * E;
    if (!curvRead_) {
        // Read once: the coefficient does not change during a step.
        curvRead_ = true;
        if (tcl_interp != nullptr) pdbgetDouble(tcl_interp->interp(), curvK_, {"Si", "Curv"});
    }
    double K = curvK_;
    if (hamOnly && E > 1 && E * R > speedFactor) speedFactor = E * R;
    kurvv_[i] = F * K * R * E * kappa * central.Length();
}

std::pair<double, double> Edge2Pt_Sper(const Location& p1, const Location& p0, const Location& q) {
    Location e = p1 - p0;
    double ee = e.Dot(e);
    double t = ee > 0 ? (q - p0).Dot(e) / ee : 0;
    double eps = Location::epsilon / std::sqrt(ee > 0 ? ee : 1);
    if (t < -eps || t > 1 + eps) return {std::numeric_limits<double>::infinity(), t};
    return {(q - (p0 + e * t)).Length(), t};
}
