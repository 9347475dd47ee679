#include "levelset/Sper.h"

#include <cmath>
#include <limits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "mesh/Element.h"
#include "mesh/Node.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

void SPER::Initializer(const RealData*, float) {
    throw LevelSetError("Need to rewrite the initializer to find the data value indicated as the zero contour");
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
