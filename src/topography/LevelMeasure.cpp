/*
 * Measures the layer surfaces held on the level-set grid and hands the numbers to Tcl. The three
 * commands start alike: they parse their options, then find the grid that belongs to the current
 * structure, and fail with an error if there is none. One lists curvature along the grid's middle
 * line, one subtracts the top level from the bottom level to get a thickness, and one turns the
 * zero contour of the top level into a height profile. Thickness is also stored as a node field on
 * both the structure and its level structure. The two plotting commands can draw a chart, and set
 * their Tcl result only after it.
 */
#include "topography/LevelMeasure.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

#include "fields/AniMesh.h"
#include "fields/BaseData.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "levelset/Contour.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "math/Stats.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/TopoStep.h"

namespace {

// Marks nodes without a thickness. Both fields are filled with it first, so a node the later loops
// skip still holds it.
constexpr double kUnset = 1e20;

// The level structure of the current structure and its grid; refused when
// no level-set step has been made on the structure.
struct LevelOf {
    FieldServer* structure;
    FieldServer* level;
    AniMesh* grid;
};

// No level structure, one without bulk meshes and one whose first bulk mesh is not an AniMesh all
// leave the grid null, and so end in the same error. Callers can use all three pointers unchecked.
LevelOf FindLevel(const std::string& command) {
    const std::vector<std::string> code = {"TERVAN", "LEVELSET"};
    if (fs == nullptr) throw TervanError(command + ": No Grid Defined", code);
    FieldServer* level = GetFSLVL(*fs);
    AniMesh* grid = nullptr;
    if (level != nullptr && level->bulkMeshes().count() > 0) grid = dynamic_cast<AniMesh*>(level->bulkMeshes()[0]);
    if (grid == nullptr) {
        throw TervanError(command + ": no level-set step has been made on the structure " + fs->name(), code);
    }
    return {fs, level, grid};
}

// The echo flag of `options` off for the life of the object.
class EchoOff {
public:
    // The old value is put back by the destructor, so the flag also recovers when a chart call or
    // a field access throws. Copies are barred because each would restore the flag again.
    EchoOff() : saved_(simopts.echo) { simopts.echo = 0; }
    ~EchoOff() { simopts.echo = saved_; }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int saved_;
};

// The node field of that name on the structure, made when missing; a field
// of that name without node values is refused.
RealData* NodeField(FieldServer& f, const std::string& name, bool make) {
    // With `make` false this only checks: a missing field gives null and nothing is created.
    RealData* d = f.RealFindMatch(name);
    if (d != nullptr && !d->DefinedOn(Element::kNode)) {
        throw TervanError("thickness: the field \"" + name + "\" of " + f.name() + " has no node values",
                          {"TERVAN", "LEVELSET"});
    }
    if (d == nullptr && make) d = new RealData(f, Element::kNode, name.c_str());
    return d;
}

// Chart calls: failures of the plot are not failures of the measurement.
void Chart(TclInterp_cl& ti, const std::vector<std::string>& words) { ti.EvalObjv(words); }

bool Given(const UserParam* p) { return p->IsSpecified() != 0; }

}  // namespace

// Heights are measured from the smallest x, which becomes 0, and 1e7 turns cm into nm: x values of
// 2e-6 and 5e-6 give 0 and 30. The order of the points is kept, and no points give an empty
// vector.
std::vector<double> AfmHeights(const LocationSeq& points) {
    double top = std::numeric_limits<double>::infinity();
    for (int i = 0; i < points.count(); ++i) top = std::min(top, points[i].x);
    std::vector<double> h;
    for (int i = 0; i < points.count(); ++i) h.push_back((points[i].x - top) * 1e7);
    return h;
}

int curvature_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "curvature");
    parse.Clear();
    int code = parse.Parser(argc, argv, "curvature");
    if (code != 0) return code;
    LevelOf l = FindLevel("curvature");
    RealData* c = GetLvlRealData(*l.grid, "Curvature", 0);
    std::string text;
    // One value per row j, taken at the middle x index: with nx = 5 that is i = 2.
    for (int j = 0; j < l.grid->ny(); ++j) text += StepNumber((*c)[*l.grid->At(l.grid->nx() / 2, j, 0)]) + " ";
    ti.ResetResult();
    ti.AppendResult(text.c_str());
    return TCL_OK;
}

int thickness_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "thickness");
    UserParamList& list = parse.List();
    auto* plot = new UserParamBool("plot", 1, "plot the thickness of the layer", 0, list);
    auto* name = new UserParamString("name", "thickness", "datafield to store into", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "thickness");
    if (code != 0) return code;

    LevelOf l = FindLevel("thickness");
    const std::string field = name->StringValue() != nullptr ? name->StringValue() : "thickness";
    CheckFieldName(field, "thickness name");
    // Both fields are checked before either is made or written.
    NodeField(*l.structure, field, false);
    // Called for the check alone. A name refused on the level structure thus leaves no new field
    // behind on the other one.
    NodeField(*l.level, field, false);
    RealData* top = GetLvlRealData(*l.grid, "Top", 0);
    RealData* bottom = GetLvlRealData(*l.grid, "Bottom", 0);
    RealData* f = NodeField(*l.structure, field, true);
    RealData* fl = NodeField(*l.level, field, true);
    *f = kUnset;
    *fl = kUnset;

    StructureHold hold(l.structure, l.structure->name(), "thickness");
    StructureHold holdLevel(l.level, l.level->name(), "thickness level");
    EchoOff echo;
    const bool plotting = Given(plot);
    const double scale = simopts.lengthScale;
    if (plotting) {
        Chart(*tcl_interp, {"chart", "graph=", "Thickness", "clear"});
        Chart(*tcl_interp, {"chart", "graph=", "Thickness", "curve=", "Thickness", "title=", "Thickness", "xlab=",
                            "Position (um)", "ylab=", "Thickness (um)"});
    }
    const double eps = Location::epsilon;
    AniMesh& g = *l.grid;
    std::vector<double> values;
    for (int j = 0; j < g.ny(); ++j) {
        for (int i = 0; i < g.nx(); ++i) {
            const Node& n = *g.At(i, j, 0);
            // With b = 2e-5 and t = -3e-5 the thickness is 5e-5. Where the bottom is clearly
            // negative and the top clearly positive, the node is marked unset instead of getting a
            // negative thickness.
            const double b = (*bottom)[n], t = (*top)[n];
            (*fl)[n] = (b < -eps && t >= eps) ? kUnset : b - t;
        }
        const Node& mid = *g.At(g.nx() / 2, j, 0);
        // Taken from the two levels directly, not from the stored field, so the unset mark never
        // enters the statistics. These stay in unscaled lengths, while the chart and the
        // structure's field are divided by the length scale.
        const double d = std::fabs((*bottom)[mid] - (*top)[mid]);
        values.push_back(d);
        if (plotting) {
            Chart(ti, {"chart", "graph=", "Thickness", "curve=", "Thickness", "xval=", StepNumber(mid.position().y / scale),
                       "yval=", StepNumber(d / scale)});
        }
    }
    // The grid field must be complete by now, since each structure node reads its value from it at
    // the node's own position. Nodes outside the grid keep the unset mark.
    for (Mesh* m : l.structure->meshes()) {
        if (m == nullptr) continue;
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            const Location p = n->position();
            if (!g.InBounds(p)) continue;
            (*f)[*n] = Grad(g, *fl, p) / scale;
        }
    }
    // Chart commands may have left their own text as the interpreter's result, so it is cleared
    // before the statistics go in.
    ti.ResetResult();
    ti.AppendResult(StatsDictFromVectorDouble(values).c_str());
    return TCL_OK;
}

int afm_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "afm");
    UserParamList& list = parse.List();
    auto* plot = new UserParamBool("plot", 1, "plot the thickness of the layer", 0, list);
    auto* dump = new UserParamBool("dump", 1, "return the AFM raw data", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "afm");
    if (code != 0) return code;

    LevelOf l = FindLevel("afm");
    RealData* top = GetLvlRealData(*l.grid, "Top", 0);
    Contour contour(*l.grid, *top, 0.0);
    const LocationSeq& p = contour.points();
    // One height per contour point in the same order, so h[i] belongs to p[i] in the plot below.
    std::vector<double> h = AfmHeights(p);

    StructureHold hold(l.structure, l.structure->name(), "afm");
    {
        EchoOff echo;
        if (Given(plot)) {
            const double scale = simopts.lengthScale;
            Chart(*tcl_interp, {"chart", "graph=", "AFM", "clear"});
            Chart(*tcl_interp, {"chart", "graph=", "AFM", "curve=", "AFM", "title=", "AFM", "xlab=", "Position (um)",
                                "ylab=", "Z distance (nm)"});
            for (int i = 0; i < p.count(); ++i)
                Chart(ti, {"chart", "graph=", "AFM", "curve=", "AFM", "xval=", StepNumber(p[i].y / scale), "yval=",
                           StepNumber(h[static_cast<size_t>(i)])});
        }
    }
    ti.ResetResult();
    if (Given(dump)) {
        std::string text;
        // The raw dump gives x itself in nm, one per line, without the shift to the topmost point
        // that the heights have.
        for (int i = 0; i < p.count(); ++i) text += StepNumber(p[i].x * 1e7) + "\n";
        ti.AppendResult(text.c_str());
    } else {
        ti.AppendResult(StatsDictFromVectorDouble(h).c_str());
    }
    return TCL_OK;
}
