/*
 * Keeps what the kinds of graph share: their pane, viewport, labels and limits, and turns PLplot's
 * errors into TervanError. A PlotGuard spans the PLplot calls of a command; meanwhile the abort
 * handler stores a message in a text shared by all guards, and Check throws it. This works only
 * once InstallPlplotHandlers has put the handlers in place. A graph enters its pane, clears it and
 * sets a viewport from margins in millimetres, using the size PaneSize reports.
 */
#include "plot/Graph.h"

#include <plplot/plplot.h>
#include <plplot/plstream.h>
#include <tcl.h>

#include <cmath>
#include <cstdio>
#include <new>

#include "plot/PlotWindow.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/ParamParse.h"
#include "shell/UserParam.h"

namespace {

std::string& AbortText() {
    static std::string text;
    return text;
}

// Counts nested guards. Only the outermost one empties the text, so a guard made inside another
// does not lose an error already noted.
int guardDepth = 0;

void OnAbort(PLCHAR_VECTOR message) {
    if (guardDepth > 0) {
        // The first message is kept until Check takes it. Empty text means no error, so a null
        // message needs wording of its own.
        if (AbortText().empty()) AbortText() = message != nullptr ? message : "PLplot error";
        return;
    }
    out::ErrWrite(std::string("PLplot: ") + (message != nullptr ? message : "") + "\n");
}

// PLplot ends the process after this handler returns; throwing takes the
// error back to the command that made the call instead.
int OnExit(PLCHAR_VECTOR message) {
    throw TervanError(std::string("PLplot: ") + (message != nullptr ? message : "fatal error"), {"TERVAN", "PLOT"});
}

}  // namespace

void InstallPlplotHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    // A stream that lives as long as the process: ending the last stream
    // makes PLplot unload its drivers, and unloading them a second time
    // (after a window was printed) crashes inside libltdl. It is built in
    // static storage and never destroyed, so no exit handler ends it and
    // nothing is left on the heap unreferenced.
    alignas(plstream) static unsigned char keeper[sizeof(plstream)];
    new (keeper) plstream();
    plsabort(OnAbort);
    plsexit(OnExit);
}

PlotGuard::PlotGuard() {
    if (guardDepth++ == 0) AbortText().clear();
}

PlotGuard::~PlotGuard() { --guardDepth; }

void PlotGuard::Check() {
    if (AbortText().empty()) return;
    std::string text = AbortText();
    // Emptied before the throw, so that the same error is not raised again by a later Check.
    AbortText().clear();
    throw TervanError("PLplot: " + text, {"TERVAN", "PLOT"});
}

Graph::Graph(PlotWindow& window, const std::string& name, int pane) : window_(&window), name_(name), pane_(pane) {
    Graph::Clear();
}

void Graph::Clear() {
    const double inf = std::numeric_limits<double>::infinity();
    for (int& f : limitGiven) f = 0;
    // An inverted range: the first finite value taken in by minimum and maximum replaces both
    // ends. Left untouched, it is refused by RequireDrawable.
    limit[0] = inf;
    limit[1] = -inf;
    limit[2] = inf;
    limit[3] = -inf;
    xlab.clear();
    ylab.clear();
    title.clear();
}

plstream& Graph::stream() const { return window_->stream(); }

void Graph::StartPane() {
    EnterPane();
    ClearPane();
}

void Graph::EnterPane() {
    plstream& pls = stream();
    // PLplot numbers subpages from 1; 0 would mean the next one.
    pls.adv(pane_);
    // PLplot's margin text call, which TextLength uses, needs a viewport to exist already.
    pls.vpor(0.25, 0.75, 0.25, 0.75);
}

void Graph::ClearPane() {
    if (window_->device() != PlotWindow::kNull) stream().clear();
}

void Graph::PaneSize(double& W, double& H) {
    PLFLT x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    stream().gspa(x0, x1, y0, y1);
    W = x1 - x0;
    H = y1 - y0;
    // Written as a negation so that NaN also takes the fallback, which counts 90 units to the
    // inch: 900 becomes 254 mm.
    if (!(W > 0 && H > 0)) {
        W = window_->paneWidth() / 90.0 * 25.4;
        H = window_->paneHeight() / 90.0 * 25.4;
    }
}

void Graph::Viewport(double left, double right, double bottom, double top, double W, double H) {
    double l = left / W, r = right / W, b = bottom / H, t = top / H;
    // Each direction must keep over 5 % of the pane. Edges at 100 and 105 of 200 mm leave 0.025,
    // so all four sides are replaced together; NaN fails the test too.
    if (!(l >= 0 && r <= 1 && b >= 0 && t <= 1 && r - l > 0.05 && t - b > 0.05)) l = 0.15, r = 0.95, b = 0.15, t = 0.9;
    stream().vpor(l, r, b, t);
}

void Graph::HandleParams(ParamParse& parse) {
    const char* names[3] = {"xlab", "ylab", "title"};
    std::string* texts[3] = {&xlab, &ylab, &title};
    for (int i = 0; i < 3; ++i) {
        // An option left out keeps the graph's present text; the default declared in AddParamsBase
        // is not copied.
        if (!parse.isSpecified(names[i])) continue;
        const char* v = parse.StringLookup(names[i]);
        *texts[i] = v != nullptr ? v : "";
    }
}

void Graph::Print(const std::string& file) {
    out::Write("Inside Graph Window Print " + file + "\n");
    window_->Print(file);
}

void AddParamsBase(ParamParse& parse) {
    UserParamList& list = parse.List();
    new UserParamBool("epscairo", 0, nullptr, 0, list);
    new UserParamBool("pstf", 0, nullptr, 0, list);
    new UserParamBool("png", 0, nullptr, 0, list);
    new UserParamString("file", nullptr, "filename for output", 0, list);
    new UserParamString("xlab", "Depth (#gmm)", "x axis label", 0, list);
    new UserParamString("ylab", "I#dDS#u (#gmA)", "y axis label", 0, list);
    new UserParamString("title", "Device Response", "graph title", 0, list);
    new UserParamInt("row", -1, "row position", 0, list);
    new UserParamInt("col", -1, "column position", 0, list);
}

void RequireFinite(const char* command, std::initializer_list<UserParamFloat*> options) {
    for (UserParamFloat* o : options)
        if (o->IsSpecified() && !std::isfinite(o->FloatValue()))
            throw TervanError(std::string(command) + ": " + o->Name() + " must be a finite number",
                              {"TERVAN", "PLOT"});
}

void RequireDrawable(double lo, double hi, const std::string& what) {
    // The width is tested separately because it can overflow: -1e308 and 1e308 are finite, their
    // difference is not.
    if (std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo)) return;
    char text[96];
    std::snprintf(text, sizeof text, " range from %g to %g", lo, hi);
    throw TervanError("cannot draw the " + what + text, {"TERVAN", "PLOT"});
}

// A constant 5 becomes 4.95 to 5.05. A reversed range is also replaced by a narrow one about its
// middle, while NaN passes through unchanged.
void WidenEmpty(double& lo, double& hi) {
    if (!(hi - lo <= 0.0)) return;
    double v = 0.5 * (lo + hi);
    double d = v != 0.0 ? 0.01 * std::fabs(v) : 1.0;
    lo = v - d;
    hi = v + d;
}

double PlotParam(const char* key, double def) {
    if (tcl_interp == nullptr) return def;
    Tcl_Interp* interp = tcl_interp->interp();
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    int available = 0;
    double value = def;
    if (pdbIsAvailable(interp, available, {"plot", key}) == TCL_OK && available != 0) {
        double v = def;
        if (pdbgetDouble(interp, v, {"plot", key}) == TCL_OK) value = v;
    }
    // Every path after the save must come through here: restoring also frees the saved state and
    // drops whatever the lookups left in the result.
    Tcl_RestoreInterpState(interp, state);
    return value;
}
