/*
 * Draws the selected expression of a two-dimensional structure as a surface seen in perspective,
 * or the structure's mesh edges in its place. The command checks its options and the structure,
 * copies the options into the chart object and calls Draw. Draw samples the expression in
 * SelectBuf on a rectangular grid, settles the limits, sizes the window from the projected unit
 * box and passes the data to PLplot. Limits are members of the chart, so a later Draw of the same
 * object starts from them. Throughout, a Location's x is the depth and its y the lateral position,
 * and the two change places on the plot axes.
 */
#include "plot/SurfacePlot.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PlotVariable.h"
#include "plot/PlotWindow.h"
#include "plot/SelectCommand.h"
#include "plot/XSection.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

TervanError Refused(const std::string& text) { return TervanError(text, {"TERVAN", "PLOT"}); }

}  // namespace

void Perspective::Clear() { Graph::Clear(); zlab.clear(); }

// Structures are compared by address. Only the flags are reset; the old numbers stay in limit
// until the next Draw replaces them with the new structure's box.
void Perspective::Bind(FieldServer& f) {
    if (fs_ == &f) return;
    fs_ = &f;
    for (int i = 0; i < 4; ++i) limitGiven[i] = 0;
}

// Projects the eight corners of a box whose base is centred on the origin, -0.5 to 0.5 both ways,
// and whose height runs from 0 to 1. At azimuth 0 and altitude 90 the view is from above, so u and
// v both span -0.5 to 0.5; at altitude 0 v is the height alone and spans 0 to 1.
void ProjectedExtent(double azimuth, double altitude, double out[4]) {
    const double a = azimuth * M_PI / 180.0, h = altitude * M_PI / 180.0;
    // The start values lie beyond any corner, so the first corner replaces all four.
    out[0] = out[1] = 1e300;
    out[2] = out[3] = -1e300;
    for (double g : {-0.5, 0.5})
        for (double k : {-0.5, 0.5})
            for (double l : {0.0, 1.0}) {
                double u = std::cos(a) * g - std::sin(a) * k;
                double v = std::sin(a) * std::sin(h) * g + std::sin(h) * std::cos(a) * k + std::cos(h) * l;
                out[0] = std::min(out[0], u), out[1] = std::min(out[1], v);
                out[2] = std::max(out[2], u), out[3] = std::max(out[3], v);
            }
}

// Evaluation and the limit checks come before StartPane, so an expression that cannot be evaluated
// is refused before any drawing starts.
void Perspective::Draw(TclInterp_cl& interp) {
    FieldServer& f = *fs_;
    const double unit = simopts.lengthScale;
    PlotGridValues values = EvaluateOnPlotGrid(interp, f, SelectBuf);
    dataMin = values.lo, dataMax = values.hi;

    Location lo, hi;
    f.BoundingBox(lo, hi);
    const double box[4] = {lo.x / unit, hi.x / unit, lo.y / unit, hi.y / unit};
    // A side without a limit takes the structure's box and is then marked as given. Later draws
    // therefore keep the same view until the flags are reset, as Bind does for another structure.
    for (int i = 0; i < 4; ++i)
        if (!limitGiven[i]) limit[i] = box[i], limitGiven[i] = 1;
    // Each end falls back to the data on its own, so a given minimum can exceed the data's
    // maximum: with 5 given and data up to 3 the swap makes the range 3 to 5.
    double zmin = zGiven[0] ? zLimit[0] : dataMin, zmax = zGiven[1] ? zLimit[1] : dataMax;
    if (zmin > zmax) std::swap(zmin, zmax);
    WidenEmpty(zmin, zmax);
    RequireDrawable(zmin, zmax, "value");
    // The derived end is stored without setting zGiven, so the next Draw derives it again from the
    // data of that moment.
    if (!zGiven[0]) zLimit[0] = zmin;
    if (!zGiven[1]) zLimit[1] = zmax;
    PLFLT levels[10];
    // The ten levels lie strictly inside the range at elevenths of it: for 0 to 11 they are 1, 2
    // and so on to 10.
    for (int k = 1; k <= 10; ++k) levels[k - 1] = zmin + k * (zmax - zmin) / 11;

    double ext[4];
    ProjectedExtent(azimuth, altitude, ext);
    std::ostringstream os;
    os << "Computed Minimums " << ext[0] << " " << ext[1] << "\n"
       << "Computed Maximums " << ext[2] << " " << ext[3] << "\n";
    out::Write(os.str());

    // The limits are held depth first, while the plot's x axis is lateral, hence indices 2 and 3
    // before 0 and 1. The widening acts on these copies, and the stored limits stay as they are.
    double xl[2] = {limit[2], limit[3]}, yl[2] = {limit[0], limit[1]};
    WidenEmpty(xl[0], xl[1]);
    WidenEmpty(yl[0], yl[1]);
    RequireDrawable(xl[0], xl[1], "lateral");
    RequireDrawable(yl[0], yl[1], "depth");
    std::string xlabel = xlab.empty() ? "Lateral (#gmm)" : xlab;
    std::string ylabel = ylab.empty() ? "Depth (#gmm)" : ylab;
    std::string zlabel = zlab.empty() ? "Concentration (cm#u-3#d)" : zlab;

    plstream& pls = stream();
    StartPane();
    pls.vpor(0.15, 0.9, 0.05, 0.9);
    // Extra room is left under the box for the axis texts. At azimuth 115 and altitude 40 the
    // lowest corner is at about -0.43 and the highest at 1.19, so the window runs from about -0.64
    // to 1.25.
    pls.wind(ext[0], ext[2], 1.5 * ext[1], 1.05 * ext[3]);
    // The box of 1 by 1 by 1 must stay the one ProjectedExtent assumes, or the window no longer
    // fits the drawing.
    pls.w3d(1.0, 1.0, 1.0, xl[0], xl[1], yl[0], yl[1], zmin, zmax, altitude, azimuth);
    pls.col0(1);
    pls.width(1.0);
    pls.lsty(1);
    // With log the l option labels the heights as powers of ten. The values are not transformed
    // here, so the expression has to yield logarithms already.
    pls.box3("bnstu", xlabel.c_str(), 0.0, 0, "bnstu", ylabel.c_str(), 0.0, 0, log ? "bcdlmnstu" : "bcdmnstu",
             zlabel.c_str(), 0.0, 0);
    pls.mtex("t", 0.0, 0.5, 0.5, "TERVAN 3D Mesh Plot");

    const size_t nl = values.lateral.size(), nd = values.depth.size();
    const double below = dataMin - 1e-6 * (zmax - zmin);
    // Points outside the structure, and those without a finite value, are put just under the
    // data's minimum, so the surface drops to its floor there instead of showing the stored zero.
    for (size_t k = 0; k < values.value.size(); ++k)
        if (!values.inside[k]) values.value[k] = below;
    if (grid) {
        pls.width(1.0);
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr) continue;
            pls.col0(FieldServer::RegionOf(*m).color());
            for (Edge* e : m->Edges()) {
                if (e == nullptr) continue;
                Location a = e->head()->position(), b = e->tail()->position();
                // Lateral position goes to x and depth to y, matching the axes set by w3d.
                PLFLT x[2] = {a.y / unit, b.y / unit}, y[2] = {a.x / unit, b.x / unit}, z[2] = {a.z / unit, b.z / unit};
                pls.line3(2, x, y, z);
            }
        }
    } else if (nl >= 2 && nd >= 2) {
        // A surface needs two grid lines each way; with fewer, the axes and title are drawn alone.
        std::vector<PLFLT> x, y;
        for (double v : values.lateral) x.push_back(v / unit);
        for (double v : values.depth) y.push_back(v / unit);
        std::vector<const PLFLT*> rows;
        // Each row points into values.value, which must not be resized before surf3dl returns. Row
        // i starts at i * nd: with three depths, row 2 starts at element 6.
        for (size_t i = 0; i < nl; ++i) rows.push_back(&values.value[i * nd]);
        std::vector<PLINT> ymin(nl, 1), ymax(nl, static_cast<PLINT>(nd));
        pls.surf3dl(x.data(), y.data(), rows.data(), static_cast<PLINT>(nl), static_cast<PLINT>(nd),
                    DRAW_LINEXY | MAG_COLOR | BASE_CONT, levels, 10, 0, static_cast<PLINT>(nl), ymin.data(),
                    ymax.data());
    }
    pls.flush();
}

// Parameters are registered, parsed and checked first; the window is touched only when the
// structure and the data are known to be usable.
int plot3d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "plot3d");
    UserParamList& list = parse.List();
    auto* graph = new UserParamString("graph", "Default2DWin", "name of the chart to work on", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear existing data", 0, list);
    UserParamFloat* lim[4] = {new UserParamFloat("xmin", 0.0, "minimum x limits of plot", 0, list),
                              new UserParamFloat("xmax", 0.0, "maximum x limits of plot", 0, list),
                              new UserParamFloat("ymin", 0.0, "minimum y limits of plot", 0, list),
                              new UserParamFloat("ymax", 0.0, "maximum y limits of plot", 0, list)};
    auto* zmin = new UserParamFloat("zmin", 0.0, "minimum z limits of plot", 0, list);
    auto* zmax = new UserParamFloat("zmax", 0.0, "maximum z limits of plot", 0, list);
    auto* zlab = new UserParamString("zlab", "Concentration in cm#u-3#d", "z axis label", 0, list);
    auto* logOpt = new UserParamBool("log", 0, "is height a log value?", 0, list);
    auto* gridOpt = new UserParamBool("grid", 0, "plot the 3D grid lines", 0, list);
    auto* azimuth = new UserParamFloat("azimuth", 115.0, "rotation along the z axis in degrees", 0, list);
    auto* altitude = new UserParamFloat("altitude", 40.0, "angle above the x-y plane in degrees", 0, list);
    new UserParamFloat("x.value", 0.0, "x position of the face", 0, list);
    new UserParamFloat("y.value", 0.0, "y position of the face", 0, list);
    new UserParamFloat("z.value", 0.0, "z position of the face", 0, list);
    AddParamsBase(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "plot3d");
    if (code != 0) return code;
    RequireFinite("plot3d", {lim[0], lim[1], lim[2], lim[3], zmin, zmax, azimuth, altitude});

    if (fs == nullptr || fs->MaxNodes() == 0) throw Refused("No Grid Defined");
    FieldServer& f = *fs;
    if (f.dimension() == 1) throw Refused("Can't do a two-dimensional plot of a one-dimensional simulation");
    if (f.dimension() == 3) throw Refused("Can't do a surface plot of a three-dimensional simulation");
    // Clearing needs no data, so only a call that will draw insists on a selected expression and
    // its field.
    if (!clear->BoolValue() && (SelectBuf.empty() || f.RealFindMatch(def_name) == nullptr))
        throw Refused("Can't find Data - please use the select command");

    PlotGuard guard;
    PlotWindow& w = DefaultWindow(600);
    Perspective& p = w.MakePerspective(f, graph->StringValue() ? graph->StringValue() : "", parse.IntLookup("row"),
                                       parse.IntLookup("col"));
    p.HandleParams(parse);
    // Clear ends the command before the limits and angles are read, so those given in the same
    // call are not applied.
    if (clear->BoolValue()) {
        p.Clear();
        return TCL_OK;
    }
    // Limits not named in this call keep what an earlier one fixed in the chart.
    for (int i = 0; i < 4; ++i)
        if (lim[i]->IsSpecified()) p.limit[i] = lim[i]->FloatValue(), p.limitGiven[i] = 1;
    if (zmin->IsSpecified()) p.zLimit[0] = zmin->FloatValue(), p.zGiven[0] = 1;
    if (zmax->IsSpecified()) p.zLimit[1] = zmax->FloatValue(), p.zGiven[1] = 1;
    if (zlab->IsSpecified()) p.zlab = zlab->StringValue() ? zlab->StringValue() : "";
    // Unlike the limits, the log flag and both angles are set anew by each drawing call: leaving
    // out the angles returns the view to 115 and 40 degrees.
    p.log = logOpt->IsSpecified() ? logOpt->BoolValue() : 0;
    p.altitude = altitude->FloatValue();
    p.azimuth = azimuth->FloatValue();
    if (gridOpt->BoolValue()) p.grid = 1;
    p.Draw(ti);
    guard.Check();
    return TCL_OK;
}
