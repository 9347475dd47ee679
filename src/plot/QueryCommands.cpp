/*
 * Three Tcl commands query the selected plot expression at places in the current structure. Each
 * parses its options, gets the structure through Current, holds it, and builds its answer as text
 * that replaces the interpreter result at the end. Expressions are compiled per mesh by Compile
 * and evaluated with Compute on an element, Scalar refusing non-scalar answers; the search for
 * depths in interpolate_tcl instead uses samples from Parse1D and BuildData1D. Positions given by
 * the user are scaled by simopts.lengthScale before they are compared with mesh positions.
 */
#include "plot/QueryCommands.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/ValueSeq.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "plot/CutLine.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"

namespace {

std::string Num(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

FieldServer& Current() {
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError("No Grid Defined", {"TERVAN", "PLOT"});
    return *fs;
}

// The selection compiled on the mesh; a failure is a TervanError with
// BuildPDE's reasons, the interpreter result left as it was.
std::unique_ptr<PartialDiffEq> Compile(TclInterp_cl& ti, Mesh& m) {
    RequireSelection();
    // The earlier result is saved because BuildPDE reports its reasons through the interpreter
    // result, where they have to be told apart from text already there.
    std::string before = ti.Result();
    std::unique_ptr<PartialDiffEq> eq = BuildPDE(ti, SelectBuf, m);
    if (eq != nullptr) return eq;
    std::string after = ti.Result();
    // If the reasons were appended, the old text is cut off the front: "ab" before and "abcd"
    // after leaves "cd". If the result was replaced instead, all of it is the reason.
    std::string reasons = after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
    ti.ResetResult();
    ti.AppendResult(before);
    throw TervanError(reasons, {"TERVAN", "EXPRESSION"});
}

// Only kind 0 is accepted, and its number is the first entry of v. The selection text is added to
// the message so that the user sees which expression was at fault.
double Scalar(const SelRet& r, const std::string& message) {
    if (r.kind != 0) throw TervanError(message + SelectBuf, {"TERVAN", "EXPRESSION"});
    return r.v[0];
}

// Compares addresses, not names: a mesh matches only when its region is the very same object.
bool OfRegion(const Mesh& m, const Region& r) { return &FieldServer::RegionOf(m) == &r; }

}  // namespace

int interface_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "interface");
    parse.AddAllMaterials(0);
    UserParamList& list = parse.List();
    auto* x = new UserParamFloat("xvalue", 0.0, "x position of the cut line", 0, list);
    auto* y = new UserParamFloat("yvalue", 0.0, "y position of the cut line", 0, list);
    auto* z = new UserParamFloat("zvalue", 0.0, "z position of the cut line", 0, list);
    auto* value = new UserParamBool("value", 0, "solution value instead of position", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Interface", "Post/interface.html");
    if (code != 0) return code;
    if (!parse.MatSpecified())
        throw TervanError("interface requires an interface to be specified mat1 /mat2", {"TERVAN", "INTERFACE"});
    // The material named must resolve to a region of type 2; a bulk material given alone is
    // refused like an unknown one.
    Region* named = parse.MaterParse();
    if (named == nullptr || !named->isType(2))
        throw TervanError("interface requires an interface to be specified ", {"TERVAN", "INTERFACE"});
    FieldServer& f = Current();
    StructureHold hold(&f, f.name(), "interface");
    CutLine line = ParseVector(f.dimension(), x, y, z);
    RequireLine(line, f.dimension());
    const int axis = line.axis;
    const bool values = value->BoolValue() != 0;
    const double eps = Location::epsilon;

    std::string result;
    for (Mesh* m : f.interfaceMeshes()) {
        if (m == nullptr || !OfRegion(*m, *named)) continue;
        auto* im = static_cast<InterfaceMesh*>(m);
        // An interface mesh lacking either side has no pair of borders to match, so it adds
        // nothing to the result.
        if (im->side1() == nullptr || im->side2() == nullptr) continue;
        LocationSeq first(4), second(4);
        im->side1()->BorderCrossings(line.origin, line.direction, first);
        im->side2()->BorderCrossings(line.origin, line.direction, second);
        // Compiled at most once per interface mesh, and only at the first matching crossing when
        // values are asked for. A query for positions therefore works without any selection.
        std::unique_ptr<PartialDiffEq> eq;
        for (Location a : first)
            for (const Location& b : second) {
                // The line may cross each side's border several times, also away from this
                // interface. Only crossings that coincide on both sides count: with 1 and 3 on one
                // side and 1 and 5 on the other, just 1 is answered.
                if (std::fabs(a.get(axis) - b.get(axis)) >= eps) continue;
                if (!values) {
                    result += Num("%e ", a.get(axis));
                    continue;
                }
                if (eq == nullptr) eq = Compile(ti, *m);
                // The search is confined to the interface mesh, since the bulk meshes on both
                // sides also reach this point.
                Element* e = f.GetOctTree().GetElementAt(a, m);
                if (e == nullptr) {
                    std::ostringstream os;
                    os << "no element of the interface at the crossing " << a;
                    throw TervanError(os.str(), {"TERVAN", "INTERFACE"});
                }
                result += Num("%e ", Scalar(eq->Compute(a, *e), "Non scalar return from expression "));
            }
    }
    // Cleared only now, so that nothing compilation left behind is mixed with the numbers. Without
    // any matching crossing the answer is an empty string, not an error.
    ti.ResetResult();
    ti.AppendResult(result);
    return TCL_OK;
}

int interpolate_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "interpolate");
    parse.AddCurrentBulkMaterials(0);
    UserParamList& list = parse.List();
    auto* x = new UserParamFloat("x.value", 0.0, "x position of the cut line", 0, list);
    auto* y = new UserParamFloat("y.value", 0.0, "y position of the cut line", 0, list);
    auto* z = new UserParamFloat("z.value", 0.0, "z position of the cut line", 0, list);
    auto* value = new UserParamFloat("value", 0.0, "data value of the cut line", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Interpolate", "Post/interp.html");
    // Code 1 gives RefuseAbsentMaterial the chance to raise its own error first; if it returns,
    // the parser's code is passed on below.
    if (code == 1) parse.RefuseAbsentMaterial(argc, argv, "interpolate", "INTERPOLATE");
    if (code != 0) return code;
    Region* mat = parse.MatSpecified() ? parse.MaterParse() : nullptr;
    if (mat == nullptr) throw TervanError("Must specify a material for this command", {"TERVAN", "INTERPOLATE"});
    FieldServer& f = Current();
    StructureHold hold(&f, f.name(), "interpolate");
    int dim = f.dimension();
    // The value counts as a coordinate. In two dimensions x and y ask for the value at a point,
    // while y and value ask for the depths along the line at that y; three of them, or one, are
    // refused.
    int given = (x->IsSpecified() ? 1 : 0) + (y->IsSpecified() ? 1 : 0) + (z->IsSpecified() ? 1 : 0) +
                (value->IsSpecified() ? 1 : 0);
    if (given != dim)
        throw TervanError("Must Specify exactly " + std::to_string(dim) + " Coordinates", {"TERVAN", "INTERPOLATE"});
    double unit = simopts.lengthScale;

    if (!value->IsSpecified()) {
        Location p(x->FloatValue() * unit, y->FloatValue() * unit, z->FloatValue() * unit);
        OctTree& tree = f.GetOctTree();
        // The named material's meshes first, so that a point on its border
        // is not refused because a neighbour's element was found first.
        Element* e = nullptr;
        for (Mesh* m : f.bulkMeshes())
            if (m != nullptr && e == nullptr && OfRegion(*m, *mat)) e = tree.GetElementAt(p, m);
        if (e == nullptr) {
            // A second search over all meshes tells the two failures apart: no element anywhere
            // means the point is outside the structure, otherwise it lies in another material.
            if (tree.GetElementAt(p) == nullptr)
                throw TervanError("Location requested outside the simulation space", {"TERVAN", "INTERPOLATE"});
            throw TervanError("The element at the requested location does not match the requested material",
                              {"TERVAN", "INTERPOLATE"});
        }
        // Compiled on the mesh of the element found, so that expression and element belong
        // together.
        std::unique_ptr<PartialDiffEq> eq = Compile(ti, *e->mesh());
        double v = Scalar(eq->Compute(p, *e), "Non Scalar quantity returned from ");
        ti.ResetResult();
        ti.AppendResult(Num(" %e ", v));
        return TCL_OK;
    }

    CutSamples s = Parse1D(f, x, y, z);
    BuildData1D(ti, f, SelectBuf, s);
    double target = value->FloatValue();
    std::string result;
    // Each pair of neighbouring samples is tested for a crossing. Writing the test as i + 1 <
    // count also covers zero or one sample, which give an empty answer.
    for (int i = 0; i + 1 < s.count(); ++i) {
        // Both ends must lie in the material; a jump between two materials is not a depth where
        // the value is reached.
        if (!OfRegion(s.MeshOf(i), *mat) || !OfRegion(s.MeshOf(i + 1), *mat)) continue;
        double a = s.value[i], b = s.value[i + 1];
        // The product is negative only when the target lies strictly between a and b, so b - a
        // cannot be 0 in the division below.
        if ((b - target) * (a - target) < 0.0) {
            // Linear interpolation between the samples: values 10 and 30 at positions 1 and 2 with
            // target 15 give 1 + 1 * 5 / 20 = 1.25. The result is then divided by unit to return
            // to the user's scale.
            double pos = s.position[i] + (s.position[i + 1] - s.position[i]) * (target - a) / (b - a);
            result += Num("%e ", pos / unit);
        }
    }
    ti.ResetResult();
    ti.AppendResult(result);
    return TCL_OK;
}

int peak_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "interpolate");
    parse.AddCurrentBulkMaterials(0);
    UserParamList& list = parse.List();
    const char* names[6] = {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"};
    const char* helps[6] = {"the minimum x position of the box to examine", "the maximum x position of the box to examine",
                            "the minimum y position of the box to examine", "the maximum y position of the box to examine",
                            "the minimum z position of the box to examine", "the maximum z position of the box to examine"};
    UserParamFloat* bound[6];
    for (int i = 0; i < 6; ++i) bound[i] = new UserParamFloat(names[i], 0.0, helps[i], 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "peak", "Post/peak.html");
    if (code == 1) parse.RefuseAbsentMaterial(argc, argv, "peak", "PEAK");
    if (code != 0) return code;
    // Unlike in interpolate_tcl the material is optional; null means that every bulk mesh is
    // searched.
    Region* mat = parse.MatSpecified() ? parse.MaterParse() : nullptr;
    FieldServer& f = Current();
    StructureHold hold(&f, f.name(), "peak");
    double unit = simopts.lengthScale;
    // Bounds lie in pairs, so axis 1 uses bound[2] and bound[3], ymin and ymax. A bound not given
    // does not limit the box, and a point exactly on a bound is inside.
    auto inside = [&](const Location& p) {
        for (int a = 0; a < 3; ++a) {
            double c = p.get(a);
            if (bound[2 * a]->IsSpecified() && c < bound[2 * a]->FloatValue() * unit) return false;
            if (bound[2 * a + 1]->IsSpecified() && c > bound[2 * a + 1]->FloatValue() * unit) return false;
        }
        return true;
    };

    double peak = -std::numeric_limits<double>::infinity();
    Location where(0, 0, 0);
    bool found = false;
    // The box test comes before the evaluation, so points outside cost nothing and cannot raise
    // the non-scalar error. Of equal values the first one met keeps its position.
    auto consider = [&](PartialDiffEq& eq, Location p, Element& e) {
        if (!inside(p)) return;
        double v = Scalar(eq.Compute(p, e), "equation returns non scalar ");
        // The found flag lets the first value in whatever its size, even when it does not exceed
        // the starting -infinity.
        if (!found || v > peak) {
            found = true;
            peak = v;
            where = p;
        }
    };
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || (mat != nullptr && !OfRegion(*m, *mat))) continue;
        std::unique_ptr<PartialDiffEq> eq = Compile(ti, *m);
        // An expression with element values but no node values is evaluated once per element, at
        // the element's position. One with node values or spatial terms takes the node branch
        // instead.
        if (eq->HasQuadArea() && !eq->HasNodeArea()) {
            ElementIter it = m->elements();
            while (++it) consider(*eq, it.current()->position(), *it.current());
        } else if (eq->HasNodeArea() || eq->SpatialCount() > 0) {
            for (Node* n : m->Nodes()) {
                if (n == nullptr) continue;
                // A node is evaluated once for each element around it that is not a shell, because
                // Compute takes the element as well as the point and the largest of the answers is
                // wanted.
                ElementIter it = n->elements();
                while (++it)
                    if (!it.current()->HasMark(Element::kShell)) consider(*eq, n->position(), *it.current());
            }
        }
    }
    // Reached when no candidate passed the box test, for example with xmin above xmax; without
    // this the starting -infinity would be printed as a peak.
    if (!found)
        throw TervanError(std::string("peak: no point of the structure") +
                              (mat != nullptr ? " in " + mat->pdbName() : std::string()) + " lies in the box",
                          {"TERVAN", "PEAK"});
    ti.ResetResult();
    ti.AppendResult("Peak" + Num(" %e ", peak) + "at" + Num(" %e ", where.x) + Num(" %e ", where.y) +
                    Num(" %e ", where.z));
    return TCL_OK;
}
