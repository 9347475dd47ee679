#include "doping/ImplantElement.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "doping/ImpFrame.h"
#include "doping/Implant.h"
#include "doping/ImplantTables.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/ReflectInfo.h"
#include "shell/Error.h"

namespace {

// Lateral distances beyond this many spreads contribute below exp(-72);
// depths beyond the model's maximum depth (100 spreads below the range)
// nothing a model normalised over [0, maximum depth] keeps.
constexpr double kWindow = 12.0;
constexpr int kMaxDepth = 16;

struct Linear {
    double v0, dv;  // value at s = 0 and its change over [0, 1]
    double at(double s) const { return v0 + s * dv; }
    void range(double s0, double s1, double& lo, double& hi) const {
        double a = at(s0), b = at(s1);
        lo = std::min(a, b);
        hi = std::max(a, b);
    }
};

bool Outside(double lo, double hi, double cut) { return lo > cut || hi < -cut; }

// Whether p lies in mesh m, its border included. Every piece of the
// border counts: a region in several pieces (two spacers beside a gate)
// holds a point in any of them, and a hole in a region holds none.
bool InMesh(Mesh& m, const Location& p) {
    if (m.dim() == 1) {
        for (Element* s : m.Shell()) {
            if (s == nullptr) continue;
            NodeSeq ends(2);
            s->nodes(ends);
            if (ends.count() < 2) continue;
            const double a = ends[0]->point()->x(), b = ends[ends.count() - 1]->point()->x();
            if (std::min(a, b) <= p.x && p.x < std::max(a, b)) return true;
        }
        return false;
    }
    if (m.dim() != 2) return m.LocInMesh(p) != 0;
    int crossings = 0;
    for (Element* s : m.Shell()) {
        if (s == nullptr) continue;
        const Face* f = static_cast<const Face*>(s);
        const OEdge* l = f->LoopData();
        for (int k = 0; k < f->LoopCount(); ++k) {
            const Location& a = *l[k].edge->head()->point();
            const Location& c = *l[k].edge->tail()->point();
            if (Mesh::PT_ON_SEG(c, a, p)) return true;
            const Location& lo = a.x <= c.x ? a : c;
            const Location& hi = a.x <= c.x ? c : a;
            if (lo.x < p.x && p.x <= hi.x && (hi.y - lo.y) * (p.x - lo.x) < (p.y - lo.y) * (hi.x - lo.x))
                ++crossings;
        }
    }
    return crossings % 2 != 0;
}

}  // namespace

ImplantElement::ImplantElement(std::vector<Location> points, const Location& position, FieldServer& s,
                               const std::vector<std::unique_ptr<Implant>>& models, bool continuedAtSides)
    : points_(std::move(points)), corners_(points_), position_(position), dim_(s.dimension()) {
    double widest = 0.0;
    for (const auto& m : models) {
        models_.push_back(m ? m->Clone() : nullptr);
        if (m) widest = std::max(widest, m->LateralMax());
    }
    offsets_.assign(models_.size(), 0.0);
    doses_.assign(models_.size(), 0.0);
    entries_.assign(models_.size(), 0.0);
    layers_.assign(models_.size(), 0.0);
    vscale_ = ImpDir.Length();
    ComputeOffsets(s);
    for (size_t k = 0; k < models_.size(); ++k)
        if (models_[k]) models_[k]->SetEffective(doses_[k], 0.0);
    if (dim_ > 1 && continuedAtSides) BoundaryRepair(s, widest);
}

ImplantElement::~ImplantElement() = default;

// Dose matching: each layer the beam crosses, nearest first, gets the
// offset at which its own model has already taken the dose of the layers
// above; once a layer stops the beam the deeper ones get nothing. Entries
// are per bulk mesh; where the beam crosses one mesh again below another
// (a buried layer of the material on top, the fill under a wall's foot),
// the nearest crossing places the mesh's profile and the later one adds
// the ions that stop there to the mesh's share: they would otherwise be
// given to a deeper layer, or lost where there is none.
void ImplantElement::ComputeOffsets(FieldServer& s) {
    if (points_.empty()) return;
    struct Crossing {
        int k;
        double dist;
        double thickness;
        bool again;  // the mesh was crossed before, above another
    };
    std::vector<Crossing> crossings;
    const double eps = Location::epsilon;
    // A beam that leaves a layer into the gas and enters the same layer
    // again (from a wall across a trench to its floor) goes on in that
    // layer: the pieces join into one thickness, so the layer takes the
    // dose it would take in one piece. A beam that reaches a reflecting
    // side goes on as if the layers went on beyond it: the trace folds
    // back at the side, which gives the same thicknesses where the layers
    // run across the side.
    struct Piece {
        int k;
        double ta, tb;
    };
    Location from = position_, dir = ImpDir;
    double travelled = 0.0;
    int last = -1;  // the mesh the beam is in where the trace goes on
    for (int fold = 0; fold < 8; ++fold) {
        const double p0 = dir.Dot(from);
        std::vector<Piece> pieces;
        int k = 0;
        for (Mesh* m : s.bulkMeshes()) {
            int index = k++;
            if (index >= static_cast<int>(models_.size()) || !models_[index]) continue;
            LocationSeq out(4);
            m->BorderCrossings(from, dir, out);
            std::vector<Location> pts(out.begin(), out.end());
            std::sort(pts.begin(), pts.end(),
                      [&dir](const Location& a, const Location& b) { return dir.Dot(a) < dir.Dot(b); });
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                double ta = dir.Dot(pts[i]) - p0, tb = dir.Dot(pts[i + 1]) - p0;
                if (tb <= eps * dir.Length()) continue;
                Location mid = (pts[i] + pts[i + 1]) * 0.5;
                bool inside = false;
                try {
                    inside = InMesh(*m, mid);
                } catch (const TervanError&) {
                    inside = false;
                }
                if (!inside) continue;
                pieces.push_back({index, std::max(ta, 0.0), tb});
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.ta < b.ta; });
        for (const Piece& p : pieces) {
            if (p.k == last && !crossings.empty()) {
                crossings.back().thickness += p.tb - p.ta;
            } else {
                const bool again = std::any_of(crossings.begin(), crossings.end(),
                                               [&p](const Crossing& c) { return c.k == p.k; });
                crossings.push_back({p.k, travelled + p.ta, p.tb - p.ta, again});
            }
            last = p.k;
        }
        // Where the line reaches a reflecting side, through a layer or
        // through the gas above one.
        if (dim_ < 2) break;
        const ReflectInfo& r = s.reflect();
        double lambda = INFINITY;
        int axis = 0;
        auto side = [&](ReflectSide lo, ReflectSide hi, double from_, double d, int which) {
            const ReflectSide at = d < 0.0 ? lo : hi;
            if (d == 0.0 || !r.Flagged(at)) return;
            const double l = (r.Position(at) - from_) / d;
            if (l > eps && l < lambda) {
                lambda = l;
                axis = which;
            }
        };
        side(ReflectLeft, ReflectRight, from.y, dir.y, 1);
        if (dim_ > 2) side(ReflectFront, ReflectBack, from.z, dir.z, 2);
        // Beyond the structure's bottom there is nothing more to meet.
        if (!std::isfinite(lambda) || from.x + dir.x * lambda >= r.Position(ReflectBottom)) break;
        travelled += lambda * dir.Dot(dir);
        from = from + dir * lambda;
        if (axis == 1)
            dir.y = -dir.y;
        else
            dir.z = -dir.z;
    }
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const Crossing& a, const Crossing& b) { return a.dist < b.dist; });
    double S = 0.0;
    bool stopped = false;
    // A very dense mask keeps every ion that reaches it, however short the
    // line's stretch through it: its profile is about a hundredth of a
    // nanometre deep, and a line that grazed a mask's corner (down the
    // film on a trench wall beside the mask's edge) crossed it over about
    // that much, left there only a part of the ions and stopped the beam,
    // and the rest were lost.
    auto layerDose = [&S](const Implant& m, double q, double thickness) {
        return m.denseMask() ? std::max(0.0, m.dose() - S) : m.IntegrateDose(q, q + thickness);
    };
    for (const Crossing& c : crossings) {
        Implant& m = *models_[c.k];
        if (c.again) {
            if (stopped || doses_[c.k] == 0.0) continue;
            const double q = S == 0.0 ? 0.0 : m.DepthEquivalent(S);
            const double add = layerDose(m, q, c.thickness);
            layers_[c.k] += add;
            S += add;
            if (m.denseMask() || c.thickness > m.Maxdepth() ||
                (m.PeakDepth() < c.thickness && m.Vertical(q + c.thickness) < 1e5))
                stopped = true;
            continue;
        }
        if (auto* dp = dynamic_cast<DualPearson*>(&m)) dp->SetThickness(c.thickness);
        double q = S == 0.0 ? 0.0 : m.DepthEquivalent(S);
        if (!stopped) {
            doses_[c.k] = m.dose();
            layers_[c.k] = layerDose(m, q, c.thickness);
            S += layers_[c.k];
        } else {
            doses_[c.k] = 0.0;
            layers_[c.k] = 0.0;
        }
        offsets_[c.k] = c.dist - q;
        entries_[c.k] = c.dist;
        // A very dense mask stops the beam wherever it crosses one.
        if (m.denseMask() || c.thickness > m.Maxdepth() ||
            (m.PeakDepth() < c.thickness && m.Vertical(q + c.thickness) < 1e5))
            stopped = true;
    }
}

double ImplantElement::SurfaceMeasure() const {
    double measure = 1.0;
    if (dim_ == 2 && corners_.size() == 2) {
        measure = (corners_[1] - corners_[0]).Length();
    } else if (dim_ > 2) {
        measure = 0.0;
        for (size_t i = 1; i + 1 < corners_.size(); ++i)
            measure += 0.5 * (corners_[i] - corners_[0]).Cross(corners_[i + 1] - corners_[0]).Length();
    }
    return measure;
}

double ImplantElement::SurfaceDose(int k, double flux) const {
    if (corners_.empty() || k < 0 || k >= static_cast<int>(models_.size()) || !models_[k]) return 0.0;
    return layers_[k] * SurfaceMeasure() * flux;
}

std::vector<Location> ImplantElement::EntryCorners(int k) const {
    std::vector<Location> out(corners_);
    if (k < 0 || k >= static_cast<int>(entries_.size())) return out;
    const double l2 = ImpDir.Dot(ImpDir);
    if (entries_[k] > 0.0 && l2 > 0.0)
        for (Location& p : out) p = p + ImpDir * (entries_[k] / l2);
    return out;
}

// A corner on a reflecting side moves out by five lateral spreads: the
// element goes on beyond the side as the surface would, and sends in what
// the sources there would send across the side.
void ImplantElement::BoundaryRepair(FieldServer& s, double width) {
    for (Location& p : points_) {
        const Location q = p;
        if (q.isReflect(ReflectLeft, s)) p.y -= 5.0 * width;
        if (q.isReflect(ReflectRight, s)) p.y += 5.0 * width;
        if (dim_ > 2) {
            if (q.isReflect(ReflectFront, s)) p.z -= 5.0 * width;
            if (q.isReflect(ReflectBack, s)) p.z += 5.0 * width;
        }
        if (p.y != q.y || p.z != q.z) continued_ = true;
    }
}

double ImplantElement::LateralReach(int k) const {
    if (k < 0 || k >= static_cast<int>(models_.size()) || !models_[k]) return 0.0;
    return kWindow * models_[k]->LateralMax();
}

double ImplantElement::DepthReach(int k) const {
    if (k < 0 || k >= static_cast<int>(models_.size()) || !models_[k]) return 0.0;
    return std::fabs(offsets_[k]) + std::fabs(models_[k]->PeakDepth()) + kWindow * models_[k]->Spread();
}

double ImplantElement::PointResponse(const Implant& m, int k, const Location& p, const Location& src) const {
    Location d = p - src;
    double v = m.Response(ImpDir.Dot(d) - offsets_[k], ImpLat.Dot(d), ImpFnt.Dot(d), dim_);
    if (!std::isfinite(v)) throw NumericalError("Vertical computed an invalid result");
    return v;
}

double ImplantElement::Value(int k, const Location& p, bool own) const {
    const std::vector<Location>& pts = own ? corners_ : points_;
    if (pts.empty() || k < 0 || k >= static_cast<int>(models_.size()) || !models_[k] || doses_[k] == 0.0)
        return 0.0;
    const Implant& m = *models_[k];
    double v = 0.0;
    if (dim_ == 1) {
        v = PointResponse(m, k, p, position_);
    } else if (dim_ == 2) {
        if (pts.size() != 2) throw TervanError("Implant Element Fail in 2d", {"TERVAN", "IMPLANT"});
        v = Segment(m, k, p, pts[0], pts[1]);
    } else {
        if (pts.size() < 3) throw TervanError("Implant Element Fail in 3d", {"TERVAN", "IMPLANT"});
        for (size_t i = 1; i + 1 < pts.size(); ++i) v += Triangle(m, k, p, pts[0], pts[i], pts[i + 1]);
    }
    v *= vscale_;
    if (!std::isfinite(v)) throw NumericalError("implant computed an invalid result");
    return v;
}

// The response along the segment: depth, lateral and front distance are
// linear in the segment parameter. Pieces beyond the lateral window are
// dropped, the rest split until they are small against the lateral and
// vertical spreads, then integrated by Gauss-Legendre: a narrow beam under
// a long edge is never missed.
double ImplantElement::Segment(const Implant& m, int k, const Location& p, const Location& a,
                               const Location& b) const {
    Location ab = b - a;
    double L = ab.Length();
    if (L == 0.0) return 0.0;
    Location pa = p - a;
    Linear depth{ImpDir.Dot(pa) - offsets_[k], -ImpDir.Dot(ab)};
    Linear lat{ImpLat.Dot(pa), -ImpLat.Dot(ab)};
    Linear front{ImpFnt.Dot(pa), -ImpFnt.Dot(ab)};
    const double cut = kWindow * m.LateralMax();
    const double vs = m.SpreadMin();
    // An edge across the beam at one depth (a vertical beam on a flat
    // surface): the lateral integral in closed form.
    if (dim_ == 2 && depth.dv == 0.0 && lat.dv != 0.0) {
        double l0 = lat.v0, l1 = lat.v0 + lat.dv;
        if (Outside(std::min(l0, l1), std::max(l0, l1), cut) || std::fabs(depth.v0) > m.Maxdepth()) return 0.0;
        return L * m.LateralIntegral(depth.v0, std::min(l0, l1), std::max(l0, l1)) / std::fabs(lat.dv);
    }
    static const double g3x[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
    static const double g3w[3] = {0.5555555555555556, 0.8888888888888888, 0.5555555555555556};
    static const double g5x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                  0.9061798459386640};
    static const double g5w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                  0.2369268850561891};
    auto f = [&](double s) { return m.Response(depth.at(s), lat.at(s), front.at(s), dim_); };
    std::function<double(double, double, int)> piece = [&](double s0, double s1, int level) -> double {
        double lo, hi;
        lat.range(s0, s1, lo, hi);
        if (Outside(lo, hi, cut)) return 0.0;
        if (dim_ > 2) {
            double flo, fhi;
            front.range(s0, s1, flo, fhi);
            if (Outside(flo, fhi, cut)) return 0.0;
        }
        double dlo, dhi;
        depth.range(s0, s1, dlo, dhi);
        if (dlo > m.Maxdepth() || dhi < -m.Maxdepth()) return 0.0;
        double ls = m.LateralAt(dhi);
        double el = (hi - lo) / ls, ed = (dhi - dlo) / vs;
        if ((el > 0.5 || ed > 0.5) && level < kMaxDepth) {
            double mid = 0.5 * (s0 + s1);
            return piece(s0, mid, level + 1) + piece(mid, s1, level + 1);
        }
        double c = 0.5 * (s0 + s1), h = 0.5 * (s1 - s0), sum = 0.0;
        if (el <= 0.25 && ed <= 0.25)
            for (int i = 0; i < 3; ++i) sum += g3w[i] * f(c + h * g3x[i]);
        else
            for (int i = 0; i < 5; ++i) sum += g5w[i] * f(c + h * g5x[i]);
        return sum * h;
    };
    return L * piece(0.0, 1.0, 0);
}

// The same over a triangle, split in four until small, then a seven-point
// rule of degree five.
double ImplantElement::Triangle(const Implant& m, int k, const Location& p, const Location& a, const Location& b,
                                const Location& c) const {
    double area = 0.5 * (b - a).Cross(c - a).Length();
    if (area == 0.0) return 0.0;
    const double cut = kWindow * m.LateralMax();
    const double vs = m.SpreadMin();
    struct Corner {
        double d, l, f;
    };
    auto at = [&](const Location& q) {
        Location d = p - q;
        return Corner{ImpDir.Dot(d) - offsets_[k], ImpLat.Dot(d), ImpFnt.Dot(d)};
    };
    auto mix = [](const Corner& u, const Corner& v) {
        return Corner{0.5 * (u.d + v.d), 0.5 * (u.l + v.l), 0.5 * (u.f + v.f)};
    };
    static const double w7[7] = {0.225, 0.1323941527885062, 0.1323941527885062, 0.1323941527885062,
                                 0.1259391805448271, 0.1259391805448271, 0.1259391805448271};
    static const double a1 = 0.0597158717897698, b1 = 0.4701420641051151;
    static const double a2 = 0.7974269853530873, b2 = 0.1012865073234563;
    static const double bc[7][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {a1, b1, b1}, {b1, a1, b1}, {b1, b1, a1},
                                    {a2, b2, b2},                {b2, a2, b2}, {b2, b2, a2}};
    std::function<double(const Corner&, const Corner&, const Corner&, double, int)> tri =
        [&](const Corner& u, const Corner& v, const Corner& w, double ar, int level) -> double {
        double llo = std::min({u.l, v.l, w.l}), lhi = std::max({u.l, v.l, w.l});
        double flo = std::min({u.f, v.f, w.f}), fhi = std::max({u.f, v.f, w.f});
        if (Outside(llo, lhi, cut) || Outside(flo, fhi, cut)) return 0.0;
        double dlo = std::min({u.d, v.d, w.d}), dhi = std::max({u.d, v.d, w.d});
        if (dlo > m.Maxdepth() || dhi < -m.Maxdepth()) return 0.0;
        double ls = m.LateralAt(dhi);
        double e = std::max({(lhi - llo) / ls, (fhi - flo) / ls, (dhi - dlo) / vs});
        if (e > 1.0 && level < 12) {
            Corner uv = mix(u, v), vw = mix(v, w), wu = mix(w, u);
            double q = 0.25 * ar;
            return tri(u, uv, wu, q, level + 1) + tri(v, vw, uv, q, level + 1) + tri(w, wu, vw, q, level + 1) +
                   tri(uv, vw, wu, q, level + 1);
        }
        double sum = 0.0;
        for (int i = 0; i < 7; ++i) {
            const double* z = bc[i];
            sum += w7[i] * m.Response(z[0] * u.d + z[1] * v.d + z[2] * w.d, z[0] * u.l + z[1] * v.l + z[2] * w.l,
                                      z[0] * u.f + z[1] * v.f + z[2] * w.f, dim_);
        }
        return sum * ar;
    };
    return tri(at(a), at(b), at(c), area, 0);
}
