#include "plot/CutLine.h"

#include <algorithm>
#include <memory>

#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/ValueSeq.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "plot/PlotCopy.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

std::optional<double> Given(UserParamFloat* p) {
    if (p == nullptr || !p->IsSpecified()) return std::nullopt;
    return p->FloatValue();
}

void Set(Location& l, int axis, double v) {
    if (axis == 0) l.x = v;
    if (axis == 1) l.y = v;
    if (axis == 2) l.z = v;
}

}  // namespace

CutLine ParseVector(int dim, std::optional<double> x, std::optional<double> y, std::optional<double> z) {
    CutLine c;
    double s = simopts.lengthScale;
    auto line = [&](double ox, double oy, double oz, int axis) {
        c.origin = Location(ox, oy, oz);
        c.direction = Location(0, 0, 0);
        Set(c.direction, axis, 1.0);
        c.axis = axis;
    };
    if (dim == 1) {
        line(0, 0, 0, 0);
    } else if (dim == 2) {
        if (x)
            line(*x * s, 0, 0, 1);
        else if (y)
            line(0, *y * s, 0, 0);
    } else if (dim == 3) {
        if (x && y)
            line(*x * s, *y * s, 0, 2);
        else if (x && z)
            line(*x * s, 0, *z * s, 1);
        else if (y && z)
            line(0, *y * s, *z * s, 0);
    }
    return c;
}

CutLine ParseVector(int dim, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z) {
    return ParseVector(dim, Given(x), Given(y), Given(z));
}

int ParseStep(int dim, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z) {
    int axis = ParseVector(dim, x, y, z).axis;
    return axis < 0 ? 0 : axis;
}

Mesh& CutSamples::MeshOf(int i) const { return *element[i]->mesh(); }

const std::string& CutSamples::Material(int i) const { return FieldServer::RegionOf(MeshOf(i)).pdbName(); }

namespace {

struct Piece {
    double entry;
    double exit;
    Mesh* mesh;
};

}  // namespace

void RequireLine(const CutLine& line, int dim) {
    if (line.axis >= 0) return;
    if (dim == 3)
        throw TervanError("a cut line in 3 dimensions needs two of xvalue, yvalue and zvalue", {"TERVAN", "CUTLINE"});
    throw TervanError("a cut line in 2 dimensions needs xvalue or yvalue", {"TERVAN", "CUTLINE"});
}

namespace {

// The element of m holding p, a point of the line. The line lies on a side
// of the structure, or on an edge where cells meet, only to within the
// rounding of its coordinates; a cell a fraction of a nanometre across
// reads a point an ulp outside it as outside (its containment measure is
// relative to its size), so that the stretch of the line through such
// cells at a side would be lost. A point that no element holds is looked
// for again a tolerance to either side of the line, across each axis but
// the line's and, in 3D, across both at once (a line along an edge of the
// structure has the structure on one quarter only).
Element* Holder(const OctTree& tree, const CutLine& line, int dim, const Location& p, const Mesh* m) {
    if (Element* e = tree.GetElementAt(p, m)) return e;
    int across[2], n = 0;
    for (int a = 0; a < dim && a < 3; ++a)
        if (a != line.axis) across[n++] = a;
    const double d = Location::epsilon;
    for (int k = 0; k < n; ++k)
        for (double s : {d, -d}) {
            Location q = p;
            Set(q, across[k], q.get(across[k]) + s);
            if (Element* e = tree.GetElementAt(q, m)) return e;
        }
    if (n == 2)
        for (double s : {d, -d})
            for (double t : {d, -d}) {
                Location q = p;
                Set(q, across[0], q.get(across[0]) + s);
                Set(q, across[1], q.get(across[1]) + t);
                if (Element* e = tree.GetElementAt(q, m)) return e;
            }
    return nullptr;
}

}  // namespace

CutSamples Parse1D(FieldServer& f, const CutLine& line) {
    RequireLine(line, f.dimension());
    CutSamples s;
    s.line = line;
    const int axis = line.axis;
    const double eps = Location::epsilon;
    const int dim = f.dimension();
    OctTree& tree = f.GetOctTree();
    auto at = [&](double v) {
        Location p = line.origin;
        Set(p, axis, v);
        return p;
    };

    std::vector<Piece> pieces;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr) continue;
        LocationSeq cross(4);
        m->BorderCrossings(line.origin, line.direction, cross);
        // Consecutive crossings bound a piece when the mesh holds the point
        // between them; a corner touched adds a crossing that bounds none.
        for (int k = 0; k + 1 < cross.count(); ++k) {
            double a = cross[k].get(axis), b = cross[k + 1].get(axis);
            if (b - a <= eps) continue;
            if (Holder(tree, line, dim, at(0.5 * (a + b)), m) == nullptr) continue;
            pieces.push_back({a, b, m});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& p, const Piece& q) { return p.entry < q.entry; });

    const std::vector<double>& grid = PlotGridLines(f, axis);
    int number = 0;
    auto add = [&](double pos, double probe, Mesh* m) {
        Element* e = Holder(tree, line, dim, at(probe), m);
        if (e == nullptr) return;
        s.position.push_back(pos);
        s.element.push_back(e);
        s.piece.push_back(number);
    };
    for (const Piece& p : pieces) {
        add(p.entry, p.entry + 2 * eps, p.mesh);
        auto g = std::upper_bound(grid.begin(), grid.end(), p.entry + eps);
        for (; g != grid.end() && *g < p.exit - eps; ++g) add(*g, *g, p.mesh);
        add(p.exit, p.exit - 2 * eps, p.mesh);
        ++number;
    }
    s.value.assign(s.position.size(), 0.0);
    return s;
}

CutSamples Parse1D(FieldServer& f, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z) {
    return Parse1D(f, ParseVector(f.dimension(), x, y, z));
}

void BuildData1D(TclInterp_cl& interp, FieldServer& f, const std::string& text, CutSamples& s) {
    RequireSelection();
    s.value.assign(s.position.size(), 0.0);
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr) continue;
        std::string before = interp.Result();
        std::unique_ptr<PartialDiffEq> eq = BuildPDE(interp, SelectBuf, *m);
        if (eq == nullptr) {
            std::string after = interp.Result();
            std::string reasons = after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
            interp.ResetResult();
            interp.AppendResult(before);
            throw TervanError(reasons + "Error in Building an equation from " + text, {"TERVAN", "EXPRESSION"});
        }
        for (int i = 0; i < s.count(); ++i) {
            if (s.element[i]->mesh() != m) continue;
            Location p = s.line.origin;
            Set(p, s.line.axis, s.position[i]);
            SelRet r = eq->Compute(p, *s.element[i]);
            if (r.kind != 0)
                throw TervanError("Can only handle scalar values and equation is more complex " + text,
                                  {"TERVAN", "EXPRESSION"});
            s.value[i] = r.v[0];
        }
    }
}
