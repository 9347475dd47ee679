/*
 * Shows the faces of the current structure as polygons on a Tk canvas. A plain call evaluates the
 * script, which builds the window and its bindings; the slider, a drag or the centre button then
 * calls the command back with renderStruct and the scale and offsets. Both kinds of call go
 * through the same drawing code, which removes the old polygons, stores the view in the script's
 * variables and creates one canvas item for each face drawn. Option words, variable names and the
 * polys tag must therefore agree between the script and the C++ code.
 */
#include "plot/TkPlot.h"

#include <cmath>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

// The window, its widgets and bindings. Its state lives in the namespace
// (never in the user's globals); every redraw calls the command back with
// the state as option words.
const char* const kScript = R"TCL(
namespace eval ::tkplot {
    variable scale 1
    variable offsetX 0
    variable offsetY 0
    variable active {}
    proc Render {} {
        variable scale
        variable offsetX
        variable offsetY
        ::tkplot renderStruct scale=$scale offsetX=$offsetX offsetY=$offsetY
    }
    proc Press {x y} { variable active [list $x $y] }
    proc Release {} { variable active {} }
    proc Drag {x y} {
        variable active
        variable offsetX
        variable offsetY
        if {$active eq {}} return
        lassign $active x0 y0
        set offsetX [expr {$offsetX + $x - $x0}]
        set offsetY [expr {$offsetY + $y - $y0}]
        set active [list $x $y]
        .top.canvas delete polys
        Render
    }
    proc Center {} {
        variable offsetX 0
        variable offsetY 0
        .top.canvas delete polys
        Render
    }
    proc Slide {value} {
        variable scale $value
        Render
    }
    proc tkplot {} {
        variable scale 1
        variable offsetX 0
        variable offsetY 0
        variable active {}
        if {[winfo exists .top]} return
        toplevel .top -width 600 -height 600
        wm title .top "2d grid"
        canvas .top.canvas -width 600 -height 600 -background white
        pack .top.canvas
        bind .top.canvas <ButtonPress-1> {::tkplot::Press %x %y}
        bind .top.canvas <ButtonRelease-1> {::tkplot::Release}
        bind .top.canvas <B1-Motion> {::tkplot::Drag %x %y}
        bind .top.canvas <MouseWheel> {}
        button .top.center -text "Center Struct" -width 20 -height 2 -command ::tkplot::Center
        pack .top.center
        ::scale .top.s2 -from -10 -to 50 -length 400 -orient horizontal -variable ::tkplot::scale \
            -command ::tkplot::Slide
        pack .top.s2
    }
}
)TCL";

// Evaluates the words as one command (no substitution of their text).
int Eval(Tcl_Interp* interp, const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objs;
    for (const std::string& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.c_str(), static_cast<int>(w.size()));
        // Tcl_EvalObjv needs the caller to hold a reference to each word for the whole call; a new
        // object starts with none.
        Tcl_IncrRefCount(o);
        objs.push_back(o);
    }
    int code = Tcl_EvalObjv(interp, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
    // The references are dropped whatever the outcome; the code and the interpreter's result do
    // not depend on them.
    for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
    return code;
}

// Six significant digits are enough for canvas positions: 654.54545 becomes 654.545.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// At scale 0 the structure spans exactly the 600 pixels of the canvas and at 11 twice that. The
// slider stops at -10, about 55 pixels, because -11 would give zero and lower values would mirror
// the picture.
double TkPlotFactor(double scale) { return (scale / 11.0 + 1.0) * 600.0; }

int tkplot_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "tkplot");
    UserParamList& list = parse.List();
    auto* scale = new UserParamFloat("scale", 1.0, "plot scale", 0, list);
    auto* offsetX = new UserParamFloat("offsetX", 0.0, "plot x offset", 0, list);
    auto* offsetY = new UserParamFloat("offsetY", 0.0, "plot y offset", 0, list);
    auto* render = new UserParamBool("renderStruct", 0, "outputs data for canvas structure render", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "tkplot");
    if (code != 0) return code;
    // With plotting switched off the command succeeds without needing Tk or a structure, though
    // wrong options are still reported.
    if (NOPLOT) return TCL_OK;
    // The call only asks whether Tk is loaded and never loads it. A miss leaves a message in the
    // result, which is cleared before the command's own error is thrown.
    if (Tcl_PkgPresent(interp, "Tk", nullptr, 0) == nullptr) {
        Tcl_ResetResult(interp);
        throw TervanError("tkplot draws on a Tk canvas: start tervan with -gui", {"TERVAN", "PLOT"});
    }
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError("No Grid Defined", {"TERVAN", "PLOT"});

    // The Tk calls below overwrite the interpreter's result. The state saved here is put back at
    // the end, so a failed canvas command does not become the result of tkplot. A new exit added
    // in between has to restore or discard it.
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    // A callback skips the script, since evaluating it would set the view variables back to their
    // defaults. On a plain call the script's own procedure builds the window only when there is
    // none yet.
    if (!render->BoolValue()) {
        Tcl_Eval(interp, kScript);
        Eval(interp, {"::tkplot::tkplot"});
    }
    // The slider's callback does not delete the old polygons itself, so without this line they
    // would pile up under the new ones.
    Eval(interp, {".top.canvas", "delete", "polys"});
    // The window's own redraws (slider, drag, centre) start from what is
    // drawn now.
    const char* names[3] = {"::tkplot::scale", "::tkplot::offsetX", "::tkplot::offsetY"};
    UserParamFloat* values[3] = {scale, offsetX, offsetY};
    for (int i = 0; i < 3; ++i)
        Tcl_SetVar2Ex(interp, names[i], nullptr, Tcl_NewDoubleObj(values[i]->FloatValue()), TCL_GLOBAL_ONLY);

    FieldServer& f = *fs;
    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double Q = TkPlotFactor(scale->FloatValue());
    // A direction without extent gets the divisor 1, which avoids a division by zero. Each
    // direction is scaled by its own extent, so the structure fills a square and its aspect ratio
    // is not kept.
    const double dy = hi.y - lo.y > 0 ? hi.y - lo.y : 1.0, dx = hi.x - lo.x > 0 ? hi.x - lo.x : 1.0;
    const double ox = offsetX->FloatValue(), oy = offsetY->FloatValue();
    NodeSeq nodes(4);
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m->dim() < 2) continue;
        for (Face* face : m->Faces()) {
            if (face == nullptr) continue;
            Element* e = face;
            // In three dimensions only boundary faces are drawn; the inner ones would add items
            // without showing the outside.
            if (f.dimension() == 3 && !e->HasMark(Element::kOnBoundary)) continue;
            e->nodes(nodes);
            if (nodes.count() < 3) continue;
            std::vector<std::string> words = {".top.canvas", "create", "polygon"};
            for (Node* n : nodes) {
                Location p = n->position();
                // Lateral position goes to canvas x and depth to canvas y, which grows downward,
                // so depth needs no change of sign. With lo.y 0, dy 2, Q 600 and offset 10, a node
                // at y 1 lands at 310.
                words.push_back(Number((p.y - lo.y) * Q / dy + ox));
                words.push_back(Number((p.x - lo.x) * Q / dx + oy));
            }
            for (const char* w : {"-fill", "yellow", "-outline", "black", "-tag", "polys"}) words.push_back(w);
            Eval(interp, words);
        }
    }
    Tcl_RestoreInterpState(interp, state);
    return TCL_OK;
}
