/*
 * Implements three Tcl commands that act on the current structure, `fs`. Each registers its
 * parameters, clears and runs the parser, and only then looks up the structure, so a parse failure
 * is returned even when no structure exists. The mesh work is passed on to ReportQual, SmoothCmd,
 * RegridCmd, ShiftY, RefineEdges and Simplex. Commands that may run user Tcl midway keep a
 * StructureHold for the whole operation.
 */
#include "adapt/GridCommands.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapt/Adaptation.h"
#include "adapt/GridOps.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"

namespace {

// A switch written with a false value counts the same as one left out.
bool Given(const UserParam* p) { return p->IsSpecified() && p->BoolValue(); }

FieldServer& Current(const char* command) {
    if (fs == nullptr) throw TervanError(std::string(command) + ": there is no current structure", {"TERVAN", "FS"});
    return *fs;
}

// The measures of `vesk_grid quality`, in the order of their report types.
const char* const kMeasures[] = {"obtuse", "min.angle", "max.angle", "reb", "joint", "nodes", "dimension"};
const char* const kMeasureHelp[] = {"number of obtuse triangles", "min angle in a triangle", "max ange in a triangle",
                                    "traingle quality", "joint quality", "number of nodes", "mesh dimension"};

// Equal ignoring case.
bool SameName(const std::string& a, const std::string& b) {
    // The third argument, 1, asks for the match that ignores case.
    return ParamParse::PerfectMatch(a, b, 1) != 0;
}

std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace

// Carries out at most one action per call, in the order quality, smooth, regrid, shift: with both
// `smooth` and `shifty` given, only the smoothing runs. With none of them it returns TCL_OK and
// changes nothing.
int grid_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The switch's choices live here and outlive the parser that holds them.
    UserParamList choices(8);
    ParamParse parse(ti, "vesk_grid");
    UserParamList& list = parse.List();
    // Every bulk material (and alias) restricts the command to its meshes.
    std::vector<std::pair<UserParam*, Region*>> materials;
    Region* gas = MatchMaterial("Gas");
    for (Region* r : RegList()) {
        // Gas gets no switch, so it can't be chosen as a restriction; SmoothCmd smooths the gas
        // mesh only when no material is named.
        if (r == nullptr || !r->isType(kBulkMaterial) || r == gas) continue;
        std::vector<std::string> names{r->pdbName()};
        for (const std::string& a : r->aliases().names())
            if (!SameName(a, r->pdbName())) names.push_back(a);
        // Each name gets its own parameter paired with the same region, so an alias selects
        // exactly what the main name does.
        for (const std::string& n : names) {
            auto* p = new UserParamBool(n, 0, "", 0, list);
            p->SetCaseBlind(1);
            materials.emplace_back(p, r);
        }
    }
    auto* quality = new UserParamBool("quality", 0, "report quality options", 0, list);
    UserParam* measure[7];
    // The order must stay that of kMeasures, because the index becomes the report type below.
    for (int i = 0; i < 7; ++i) measure[i] = new UserParamBool(kMeasures[i], 0, kMeasureHelp[i], 0, choices);
    new UserParamSwitch("varlist", choices, nullptr, 0, list);
    auto* smooth = new UserParamBool("smooth", 0, "make a smoothing pass", 0, list);
    auto* regrid = new UserParamBool("regrid", 0, "make a regrid pass", 0, list);
    auto* err = new UserParamString("err", "Z_Plot_Var", "name of the error field", 0, list);
    auto* remove = new UserParamBool("delete", 0, "perform deletions while regridding", 0, list);
    auto* shifty = new UserParamFloat("shifty", 0.0, "shift in y space", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "vesk_grid");
    if (code != 0) return code;

    FieldServer& f = Current("vesk_grid");
    const Region* mat = nullptr;
    // When several materials are given, the last one registered wins, whatever their order on the
    // command line. With none, `mat` stays null, which ReportQual and SmoothCmd take as every
    // material.
    for (auto& [p, r] : materials)
        if (Given(p)) mat = r;

    if (Given(quality)) {
        // Index i is report type i + 1, so `joint` at index 4 asks for type 5. Only the first
        // measure given, in table order, is returned; without one the full report is printed
        // instead.
        for (int i = 0; i < 7; ++i)
            if (Given(measure[i])) {
                ti.AppendResult(Format("%e", ReportQual(f, i + 1, mat)));
                return TCL_OK;
            }
        ReportQual(f, kReportPrint, mat);
        return TCL_OK;
    }
    // The changing passes read settings (user Tcl) between their changes.
    std::unique_ptr<StructureHold> hold;
    // The hold is declared outside this block so that it lasts until the command returns or
    // throws. Quality reports have already returned and take none.
    if (Given(smooth) || Given(regrid) || shifty->IsSpecified()) {
        StructureHold::Refuse(&f, "vesk_grid");
        hold = std::make_unique<StructureHold>(&f, f.name(), "vesk_grid");
    }
    if (Given(smooth)) {
        SmoothCmd(f, mat);
        return TCL_OK;
    }
    if (Given(regrid)) {
        // A std::string can't be built from a null pointer, hence the test.
        std::string name = err->StringValue() != nullptr ? err->StringValue() : "";
        RealData* field = f.RealFindMatch(name);
        if (field == nullptr) throw TervanError("Can't find Data Set " + name, {"TERVAN", "GRID", "vesk_grid"});
        try {
            RegridCmd(&ti, f, mat, {field}, Given(remove) ? 1 : 0);
        } catch (const AdaptFailed& failed) {
            // The structure is restored before the error is rethrown, and the new error keeps the
            // failure's own code.
            PutBack(f, failed);
            throw TervanError(std::string("vesk_grid: the regrid failed (") + failed.what() +
                                  "); the structure is put back as it was",
                              failed.Code());
        }
        return TCL_OK;
    }
    // Tests for presence, not for a nonzero value. The shift moves every coordinate, whatever
    // material was named.
    if (shifty->IsSpecified()) ShiftY(f, shifty->FloatValue());
    return TCL_OK;
}

int refine_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "refine");
    UserParamList& list = parse.List();
    auto* err = new UserParamString("err", "1", "boolean error expression - true if needs refinement", 0, list);
    auto* mingrid = new UserParamFloat("mingrid", 0.0005, "min grid spacing in default length scale", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "refine");
    if (code != 0) return code;

    FieldServer& f = Current("refine");
    // The error expression's Tcl parts run while the edges are gathered.
    StructureHold::Refuse(&f, "refine");
    StructureHold hold(&f, f.name(), "refine");
    std::string text = err->StringValue() != nullptr ? err->StringValue() : "";
    // `mingrid` is scaled to the unit of the edge lengths: 0.0005 with a length scale of 1e-4
    // gives 5e-8, and shorter edges are never picked. The count is of edges picked, so an edge
    // picked in two meshes counts twice though its copy is split along with it.
    int count = RefineEdges(ti, f, text, mingrid->FloatValue() * simopts.lengthScale);
    // Evaluating the expression may leave text in the interpreter's result, to which the count
    // would otherwise be appended.
    ti.ResetResult();
    ti.AppendResult(std::to_string(count));
    return TCL_OK;
}

int simplex_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "simplex");
    auto* all = new UserParamBool("all", 1, "refine all elements or just odd shaped ones", 0, parse.List());
    parse.Clear();
    int code = parse.Parser(argc, argv, "simplex");
    if (code != 0) return code;

    FieldServer& f = Current("simplex");
    StructureHold::Refuse(&f, "simplex");
    // Left out, `all` means true. Given as false, quadrilaterals are kept and only five-node faces
    // are cut into triangles.
    Simplex(f, !all->IsSpecified() || all->BoolValue() != 0);
    return TCL_OK;
}
