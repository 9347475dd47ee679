/*
 * Two Tcl commands sample the selected plot expression along a cut line and return the samples as
 * text. Both follow one path: parse the coordinates, get the current structure, hold it, let
 * Parse1D turn the coordinates into samples, let BuildData1D evaluate SelectBuf on them, then
 * format them with the command's own table function.
 */
#include "plot/PrintCommands.h"

#include "fields/FieldServer.h"
#include "pde/PlotVariable.h"
#include "plot/CutLine.h"
#include "plot/CutTables.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"

namespace {

// A missing structure and one without nodes are refused with the same error, so callers can use
// the reference without a null test.
FieldServer& Current() {
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError("No Grid Defined", {"TERVAN", "PLOT"});
    return *fs;
}

}  // namespace

int print1d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "print.1d");
    UserParamList& list = parse.List();
    auto* x = new UserParamFloat("xvalue", 0.0, "x position of the cut line", 0, list);
    auto* y = new UserParamFloat("yvalue", 0.0, "y position of the cut line", 0, list);
    auto* z = new UserParamFloat("zvalue", 0.0, "z position of the cut line", 0, list);
    new UserParamBool("Gas", 0, "print the gas values", 0, list);
    auto* xd = new UserParamFloat("x.value", 0.0, "x position of the cut line", 0, list);
    auto* yd = new UserParamFloat("y.value", 0.0, "y position of the cut line", 0, list);
    auto* zd = new UserParamFloat("z.value", 0.0, "z position of the cut line", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Print.1d", "Post/print.1d.html");
    // A dotted spelling, when given, is copied over the plain one: with xvalue 1 and x.value 2 the
    // cut is at 2. Parse1D is handed only x, y and z.
    if (xd->IsSpecified()) x->SetValue(xd->FloatValue());
    if (yd->IsSpecified()) y->SetValue(yd->FloatValue());
    if (zd->IsSpecified()) z->SetValue(zd->FloatValue());
    if (code != 0) return code;
    FieldServer& f = Current();
    // The hold is a local object, so it lasts through sampling and formatting and ends even when
    // one of them throws.
    StructureHold hold(&f, f.name(), "print.1d");
    CutSamples s = Parse1D(f, x, y, z);
    BuildData1D(ti, f, SelectBuf, s);
    // Drops whatever the interpreter result held before, so that the table is all the caller gets.
    ti.ResetResult();
    ti.AppendResult(Print1DTable(s));
    return TCL_OK;
}

int layers_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, nullptr);
    UserParamList& list = parse.List();
    auto* x = new UserParamFloat("xvalue", 0.0, "x position of the cut line", 0, list);
    auto* y = new UserParamFloat("yvalue", 0.0, "y position of the cut line", 0, list);
    auto* z = new UserParamFloat("zvalue", 0.0, "z position of the cut line", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Layers", "Post/layers.html");
    // A failed parse returns before the structure is looked at, so a wrong option is reported even
    // when there is no grid.
    if (code != 0) return code;
    FieldServer& f = Current();
    StructureHold hold(&f, f.name(), "layers");
    CutSamples s = Parse1D(f, x, y, z);
    BuildData1D(ti, f, SelectBuf, s);
    ti.AppendResult(LayersTable(s));
    return TCL_OK;
}
