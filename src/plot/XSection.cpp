/*
 * Draws cross sections: material outlines and fills, mesh lines, colour shades, contour lines,
 * contacts and a colour bar. The command checks its input, records on an XSection what is to be
 * shown, and ends with Draw unless told not to. Draw settles limits and axis factors, evaluates
 * the expressions, has PlaceUnits lay out the texts and then paints layer by layer. The grid
 * evaluation stands apart from the class and returns plain values with a mask of valid points. A
 * Location's x is the depth, drawn downward, and its y is the lateral position.
 */
#include "plot/XSection.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/PlotColors.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "plot/PlotCopy.h"
#include "plot/PlotWindow.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

TervanError Refused(const std::string& text) { return TervanError(text, {"TERVAN", "PLOT"}); }

const char* const kScalarOnly = "using a scalar return on function that did not compute a scalar";

// Gives the first contact whose region matches, or null. Charts keep the name and look it up again
// at each draw, so they hold no Bound pointer.
Bound* FindContact(FieldServer& f, const std::string& name) {
    for (Bound* b : f.bounds())
        if (b != nullptr && b->isContact() && b->region().Match(name)) return b;
    return nullptr;
}

// A segment in plot coordinates and its colour.
struct Segment {
    int color;
    double x1, y1, x2, y2;
};

// Element colours of the element-wise fill: a polygon and a colour position.
struct Patch {
    std::vector<PLFLT> x, y;
    // This is the evaluated value itself. Draw turns it into a position from 0 to 1 only when
    // painting, since the range is known only after the last element has been evaluated.
    double value;
};

}  // namespace

// Gives the n + 1 edges of n equal bands: 0 to 10 with n = 5 yields 0, 2, 4, 6, 8, 10. n must be
// positive because it is the divisor; the callers here pass at least 2.
std::vector<double> LevelTable(double lo, double hi, int n) {
    std::vector<double> t;
    for (int k = 0; k <= n; ++k) t.push_back(lo + k * (hi - lo) / n);
    return t;
}

// Works in two passes: first each grid point is given the element that owns it, then the
// expression is compiled once per mesh and evaluated at that mesh's points. Values lie lateral
// line by lateral line, so point (i, j) is at i * nd + j. A point without an owner or without a
// finite value keeps inside at 0.
PlotGridValues EvaluateOnPlotGrid(TclInterp_cl& interp, FieldServer& f, const std::string& text) {
    PlotGridValues g;
    g.depth = PlotGridLines(f, 0);
    g.lateral = PlotGridLines(f, 1);
    const size_t nl = g.lateral.size(), nd = g.depth.size();
    g.value.assign(nl * nd, 0.0);
    g.inside.assign(nl * nd, 0);
    std::vector<Element*> owner(nl * nd, nullptr);
    const double eps = Location::epsilon;

    if (f.dimension() == 2) {
        // Each element claims the grid points inside its node box.
        NodeSeq nodes(4);
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr || m->dim() != 2) continue;
            ElementIter it = m->elements();
            while (++it) {
                Element* e = it.current();
                if (e == nullptr) continue;
                e->nodes(nodes);
                double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
                for (Node* n : nodes) {
                    Location p = n->position();
                    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
                }
                size_t ja = std::lower_bound(g.depth.begin(), g.depth.end(), x0 - eps) - g.depth.begin();
                size_t jb = std::upper_bound(g.depth.begin(), g.depth.end(), x1 + eps) - g.depth.begin();
                size_t ia = std::lower_bound(g.lateral.begin(), g.lateral.end(), y0 - eps) - g.lateral.begin();
                size_t ib = std::upper_bound(g.lateral.begin(), g.lateral.end(), y1 + eps) - g.lateral.begin();
                for (size_t i = ia; i < ib; ++i)
                    for (size_t j = ja; j < jb; ++j) {
                        size_t k = i * nd + j;
                        // The first element to claim a point keeps it. On a border between two
                        // meshes the one earlier in the list therefore supplies the value.
                        if (owner[k] != nullptr) continue;
                        // Contains yields a number and not a flag; anything up to eps counts as
                        // inside, so points on an element's edge are not lost to rounding.
                        if (e->Contains(Location(g.depth[j], g.lateral[i], 0.0)) <= eps) owner[k] = e;
                    }
            }
        }
    } else {
        // Outside two dimensions the tree finds the element for each point and mesh, and again the
        // earlier mesh keeps a point both could claim.
        OctTree& tree = f.GetOctTree();
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr) continue;
            for (size_t i = 0; i < nl; ++i)
                for (size_t j = 0; j < nd; ++j) {
                    size_t k = i * nd + j;
                    if (owner[k] == nullptr) owner[k] = tree.GetElementAt(Location(g.depth[j], g.lateral[i], 0.0), m);
                }
        }
    }

    // The empty range, infinity down to minus infinity, lets the first finite value set both ends.
    g.lo = std::numeric_limits<double>::infinity();
    g.hi = -g.lo;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr) continue;
        bool used = false;
        for (Element* e : owner) used = used || (e != nullptr && e->mesh() == m);
        // A mesh that owns no grid point is passed over before compiling, so an expression that
        // cannot be compiled there does no harm.
        if (!used) continue;
        std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(interp, text, *m);
        for (size_t k = 0; k < owner.size(); ++k) {
            if (owner[k] == nullptr || owner[k]->mesh() != m) continue;
            Location p(g.depth[k % nd], g.lateral[k / nd], 0.0);
            SelRet r = eq->Compute(p, *owner[k]);
            // Kind 0 is a scalar. Any other result abandons the whole evaluation, including the
            // values already found.
            if (r.kind != 0) throw Refused(kScalarOnly);
            // A value that is not finite is left out, as a point outside.
            if (!std::isfinite(r.v[0])) continue;
            g.value[k] = r.v[0];
            g.inside[k] = 1;
            g.lo = std::min(g.lo, r.v[0]);
            g.hi = std::max(g.hi, r.v[0]);
            g.any = true;
        }
    }
    // Without a single finite value the range becomes 0 to 0 in place of the infinities, and any
    // stays false for callers to test.
    if (!g.any) g.lo = g.hi = 0.0;
    return g;
}

XSection::XSection(PlotWindow& window, FieldServer& f, const std::string& name, int pane)
    : Graph(window, name, pane), fs_(&f) {}

void XSection::ClearData() {
    outlines.clear();
    contacts.clear();
}

// Level counts of 0 switch off shades and contour lines, and dropping the given value limits lets
// the range follow the data again.
void XSection::Clear() {
    units.clear();
    displacement.clear();
    ignoreAspect = 1;
    valueGiven[0] = valueGiven[1] = 0;
    ClearData();
    grid = 0;
    colorLevels = lineLevels = 0;
}

// The outlines are coordinates copied from the previous structure and the contacts are names found
// in it, so both go; drawing options such as the level counts stay.
void XSection::Bind(FieldServer& f) {
    if (fs_ == &f) return;
    fs_ = &f;
    ClearData();
}

// Copies each border loop of the mesh into a closed outline, so drawing it later does not read the
// mesh again. A negative colour means outline only, because Draw fills no outline whose fill is
// below 0.
void XSection::BorderPlot(Mesh& m, int color) {
    const double unit = simopts.lengthScale;
    const std::string& name = FieldServer::RegionOf(m).plName();
    NodeSeq nodes(8);
    ElementIter shell = m.Borders();
    while (++shell) {
        Element* loop = shell.current();
        if (loop == nullptr) continue;
        loop->nodes(nodes);
        if (nodes.count() == 0) continue;
        Outline o;
        o.name = name;
        o.fill = color;
        for (Node* n : nodes) {
            Location p = n->position();
            // Only the length unit is applied here. The axis factors are left to Draw, which may
            // still change them.
            o.lateral.push_back(p.y / unit);
            o.depth.push_back(p.x / unit);
        }
        // Repeating the first point closes the loop; the count check above guarantees there is
        // one.
        o.lateral.push_back(o.lateral.front());
        o.depth.push_back(o.depth.front());
        bool held = false;
        // Repeating a command on an unchanged structure must not stack up copies. The coordinates
        // are compared exactly, so after a node has moved the outline counts as a new one.
        for (const Outline& h : outlines)
            held = held || (h.fill == o.fill && h.lateral == o.lateral && h.depth == o.depth);
        if (!held) outlines.push_back(std::move(o));
    }
}

// Returns 1 when the structure has no such contact, and 0 when it was added or was already listed.
int XSection::AddContact(const std::string& name, const char* pen) {
    Bound* b = FindContact(*fs_, name);
    if (b == nullptr) return 1;
    Pen* p = pen != nullptr ? FindPen(pen) : nullptr;
    // The same contact with another pen is a separate entry, drawn after the first.
    for (const Contact& c : contacts)
        if (c.name == name && c.pen == p) return 0;
    Contact c;
    c.name = name;
    c.pen = p;
    // A null pen marks the entry as using its own, which is why PlotContacts chooses between the
    // two pens by that pointer.
    if (p == nullptr) {
        c.own.name = b->region().plName();
        c.own.width = 5.0;
        c.own.color = 4;
    }
    contacts.push_back(std::move(c));
    return 0;
}

// The expression is copied at this moment, so Draw can still compute the contour lines from it
// after another select has changed SelectBuf.
void XSection::SetContours(int colors, int lines, int lab, int bar, const std::string& u) {
    colorLevels = colors;
    lineLevels = lines;
    labels = lab;
    colorBar = bar;
    units = u;
    expression = SelectBuf;
}

void XSection::SetFlow(double scale) {
    flowExpression = SelectBuf;
    flowScale = scale;
}

void XSection::Connect(int color, double x1, double y1, double x2, double y2) {
    plstream& pls = stream();
    pls.col0(color);
    pls.join(x1, y1, x2, y2);
}

// The steps depend on each other: limits fix the axis factors, these scale the patches and mesh
// segments, and the value range must be complete before any level table is made. Painting then
// goes from outlines through mesh lines, fills, shades and contacts to contour lines, each over
// the ones before.
void XSection::Draw(TclInterp_cl& interp) {
    FieldServer& f = *fs_;
    const double unit = simopts.lengthScale;

    // Limits: the structure's box, squared unless the aspect is ignored.
    Location lo, hi;
    f.BoundingBox(lo, hi);
    if (gas && f.gasMesh() != nullptr) {
        Location glo, ghi;
        f.gasMesh()->BoundingBox(glo, ghi);
        lo.x = std::min(lo.x, glo.x), lo.y = std::min(lo.y, glo.y);
        hi.x = std::max(hi.x, ghi.x), hi.y = std::max(hi.y, ghi.y);
    }
    // d is the lateral extent minus the depth extent, and the shorter side grows by half the
    // difference at each end. Depth 2 and lateral 6 give d = 4, so the depth range gains 2 above
    // and 2 below; a negative d widens the lateral range in the same way.
    if (!ignoreAspect) {
        double d = (hi.y - lo.y) - (hi.x - lo.x);
        if (d > 0) lo.x -= d / 2, hi.x += d / 2;
        else lo.y += d / 2, hi.y -= d / 2;
    }
    const double box[4] = {lo.x / unit, hi.x / unit, lo.y / unit, hi.y / unit};
    // The box becomes the chart's limit for good, so later draws keep the view even when the
    // structure has grown.
    for (int i = 0; i < 4; ++i)
        if (!limitGiven[i]) limit[i] = box[i], limitGiven[i] = 1;
    std::string left = ylab.empty() ? simopts.depthLabel : ylab;
    std::string bottom = xlab.empty() ? simopts.lateralLabel : xlab;
    // A depth range under 0.1 is shown a thousand times larger: 0 to 0.05 becomes 0 to 50. The
    // factor stays with the chart, and the test for 1.0 keeps limits already scaled from being
    // multiplied again.
    if (depthFactor == 1.0 && std::fabs(limit[1] - limit[0]) < 0.1) {
        depthFactor = 1000.0;
        limit[0] *= 1000.0, limit[1] *= 1000.0;
    }
    // The lateral axis is judged by its own range, so the two axes can end up in different units.
    if (lateralFactor == 1.0 && std::fabs(limit[3] - limit[2]) < 0.1) {
        lateralFactor = 1000.0;
        limit[2] *= 1000.0, limit[3] *= 1000.0;
    }
    // Only a default label is exchanged; a label set by the user is kept even when the axis was
    // rescaled.
    if (depthFactor != 1.0 && ylab.empty()) left = "Depth (nm)";
    if (lateralFactor != 1.0 && xlab.empty()) bottom = "Lateral (nm)";
    const double df = depthFactor, lf = lateralFactor;

    // Everything that can be refused comes before the first drawing call.
    const bool levels = colorLevels > 1 || lineLevels > 1;
    PlotGridValues values;
    PlotGridValues contourValues;
    bool haveContours = false;
    if (levels && !newColor && colorLevels > 1) {
        values = EvaluateOnPlotGrid(interp, f, SelectBuf);
        valueMin = values.lo, valueMax = values.hi;
    }
    if (lineLevels > 1) {
        // When lines and shades share one expression its grid values are reused. They are copied,
        // because the drawing code below overwrites the points outside the structure in each set.
        if (colorLevels > 1 && !newColor && expression == SelectBuf) {
            contourValues = values;
        } else {
            contourValues = EvaluateOnPlotGrid(interp, f, expression);
            valueMin = contourValues.lo, valueMax = contourValues.hi;
        }
        haveContours = true;
    }
    std::vector<Patch> patches;
    // The element-wise fill takes one value per element, at the element's position, and needs no
    // grid.
    if (newColor && levels) {
        double vlo = std::numeric_limits<double>::infinity(), vhi = -vlo;
        NodeSeq nodes(4);
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr) continue;
            std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(interp, SelectBuf, *m);
            // Meshes of lower dimension than the structure still count towards the value range but
            // give no patches.
            const bool full = m->dim() == f.dimension();
            ElementIter it = m->elements();
            while (++it) {
                Element* e = it.current();
                if (e == nullptr) continue;
                Location p = e->position();
                SelRet r = eq->Compute(p, *e);
                if (r.kind != 0) throw Refused(kScalarOnly);
                if (!std::isfinite(r.v[0])) continue;
                vlo = std::min(vlo, r.v[0]), vhi = std::max(vhi, r.v[0]);
                if (!full) continue;
                Patch patch;
                patch.value = r.v[0];
                // Drawn when it overlaps the limits (PLplot clips the rest).
                double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
                e->nodes(nodes);
                for (Node* n : nodes) {
                    Location q = n->position();
                    double px = q.y / unit * lf, py = q.x / unit * df;
                    patch.x.push_back(px);
                    patch.y.push_back(py);
                    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
                }
                // The comparison is strict, so an element that merely touches a limit from outside
                // is dropped.
                bool in = y1 > limit[0] && y0 < limit[1] && x1 > limit[2] && x0 < limit[3];
                if (in && patch.x.size() >= 3) patches.push_back(std::move(patch));
            }
        }
        // If no finite value was found vlo is still above vhi, and the previous range is left
        // alone.
        if (vlo <= vhi) valueMin = vlo, valueMax = vhi;
    }
    // One range serves shades, contour lines and colour bar. Limits given by the user win over the
    // data end by end, and the swap puts crossed ends in order.
    double vlo = valueGiven[0] ? valueLimit[0] : valueMin;
    double vhi = valueGiven[1] ? valueLimit[1] : valueMax;
    if (vlo > vhi) std::swap(vlo, vhi);
    WidenEmpty(vlo, vhi);
    if (levels) RequireDrawable(vlo, vhi, "value");

    std::vector<Segment> gridSegments;
    if (grid) {
        // Collects the edges of one mesh as segments in final plot coordinates; a null equation
        // leaves the nodes where they are.
        auto edges = [&](Mesh& m, PartialDiffEq* eq) {
            int color = FieldServer::RegionOf(m).color();
            for (Edge* e : m.Edges()) {
                if (e == nullptr) continue;
                Location a = e->head()->position(), b = e->tail()->position();
                if (eq != nullptr) {
                    SelRet ra = eq->Compute(*e->head()), rb = eq->Compute(*e->tail());
                    // Kind 1 is a vector. Both ends must be vectors, as the first two components
                    // are read as shifts in depth and lateral position.
                    if (ra.kind != 1 || rb.kind != 1)
                        throw Refused("the displacement must be a vector: " + displacement);
                    // The shift is added before the division by the length unit, so it counts in
                    // the same unit as the node positions.
                    a.x += ra.v[0], a.y += ra.v[1];
                    b.x += rb.v[0], b.y += rb.v[1];
                    // One test covers four numbers: an infinity or a NaN in any of them makes the
                    // sum not finite, and the edge is left out.
                    if (!std::isfinite(a.x + a.y + b.x + b.y)) continue;
                }
                gridSegments.push_back({color, a.y * lf / unit, a.x * df / unit, b.y * lf / unit, b.x * df / unit});
            }
        };
        for (Mesh* m : f.bulkMeshes()) {
            if (m == nullptr) continue;
            std::unique_ptr<PartialDiffEq> eq;
            if (!displacement.empty()) eq = CompilePlotVariable(interp, displacement, *m);
            edges(*m, eq.get());
        }
        // The gas mesh is drawn only undisplaced, since the displacement was compiled for the bulk
        // meshes alone.
        if (gasGrid && displacement.empty() && f.gasMesh() != nullptr) edges(*f.gasMesh(), nullptr);
    }

    std::string titleText = title;
    // With neither shades nor lines the remembered expression serves as the title; if that is
    // empty too, no title is drawn and no room is kept for it.
    if (titleText.empty() && colorLevels <= 1 && lineLevels <= 1) titleText = expression;

    // The window uses widened copies, so a range without extent can be drawn while the stored
    // limits stay as given.
    double wl[4] = {limit[0], limit[1], limit[2], limit[3]};
    WidenEmpty(wl[0], wl[1]);
    WidenEmpty(wl[2], wl[3]);
    RequireDrawable(wl[0], wl[1], "depth");
    RequireDrawable(wl[2], wl[3], "lateral");

    plstream& pls = stream();
    EnterPane();
    double W = 0, H = 0;
    PaneSize(W, H);
    PLFLT hdef = 0, h = 0;
    pls.gchr(hdef, h);
    const double s = PlotParam("scale", 1.0);
    pls.sfont(0, 0, 0);
    // Margins are counted in character heights and shrink as the scale option grows. With h = 4
    // and s = 1, left and bottom get 22 and right and top 14; a colour bar takes 16 more on the
    // right and a title 6 more at the top.
    double vl = 4 * h / s + 1.5 * h, vb = 4 * h / s + 1.5 * h, vr = W - 3.5 * h / s, vt = H - 3.5 * h / s;
    if (colorBar) vr -= 4 * h;
    if (!titleText.empty()) vt -= 1.5 * h;
    // h was read before this call, so the margins do not follow this font scale. PlaceUnits reads
    // the height again afterwards and measures its texts with the new size.
    pls.schr(0, PlotParam("fontScale", 1.0));
    std::vector<double> barTable;
    // The table stays empty without a bar, which is how PlaceUnits knows that it has none to
    // place.
    if (colorBar && colorLevels > 1) barTable = LevelTable(vlo, vhi, colorLevels);
    // Must come after the font and its size are set, since the texts are measured with them. Its
    // result steers the depth numbers just below and the colour bar at the end.
    UnitsPlace unitsAt = PlaceUnits(pls, W, H, vl, vr, vb, vt, wl, bottom, left, titleText, barTable, h);
    ClearPane();
    Viewport(vl, vr, vb, vt, W, H);
    // The larger depth goes to the bottom of the window, so depth increases downward.
    pls.wind(wl[2], wl[3], wl[1], wl[0]);
    pls.col0(1);
    pls.width(1.0);
    pls.lsty(1);
    // The label function is needed only when some depth number must be hidden. It is given a
    // pointer into unitsAt, which has to outlive the box call, and is removed afterwards so that
    // no other axis uses it.
    if (unitsAt.custom) pls.slabelfunc(LabelShown, &unitsAt.depth);
    pls.box("bcstn", 0, 0, unitsAt.custom ? "bcstno" : "bcstn", 0, 0);
    pls.slabelfunc(nullptr, nullptr);
    pls.mtex("b", 3.0, 0.5, 0.5, bottom.c_str());
    pls.mtex("l", 3.0, 0.5, 0.5, left.c_str());

    pls.col0(1);
    pls.width(2.0);
    pls.lsty(1);
    std::vector<PLFLT> px, py;
    // Fills the shared buffers px and py with one outline in axis units; each call overwrites the
    // previous outline.
    auto scaled = [&](const Outline& o) {
        px.resize(o.lateral.size());
        py.resize(o.depth.size());
        for (size_t i = 0; i < px.size(); ++i) px[i] = o.lateral[i] * lf, py[i] = o.depth[i] * df;
    };
    for (const Outline& o : outlines) {
        scaled(o);
        if (px.size() >= 2) pls.line(static_cast<int>(px.size()), px.data(), py.data());
    }

    pls.width(1.0);
    for (const Segment& g : gridSegments) {
        pls.col0(g.color);
        pls.join(g.x1, g.y1, g.x2, g.y2);
    }

    for (const Outline& o : outlines) {
        if (o.fill < 0) continue;
        scaled(o);
        pls.col0(o.fill);
        if (px.size() >= 3) pls.fill(static_cast<int>(px.size()), px.data(), py.data());
    }

    // The grid record of the shades and contours, coordinates as drawn.
    auto record = [&](PlotGridValues& g, std::vector<PLFLT>& xg, std::vector<PLFLT>& yg, std::vector<PLFLT*>& rows) {
        xg.clear();
        yg.clear();
        for (double v : g.lateral) xg.push_back(v / unit * lf);
        for (double v : g.depth) yg.push_back(v / unit * df);
        // Points outside the structure lie just below the lowest level.
        double below = std::min(vlo, g.lo) - 1e-6 * (vhi - vlo);
        // With levels from 0 to 10 and a smallest value of 2, the outside points get -0.00001: too
        // low to be shaded, yet close enough not to distort the interpolation at the border.
        for (size_t k = 0; k < g.value.size(); ++k)
            if (!g.inside[k]) g.value[k] = below;
        rows.clear();
        for (size_t i = 0; i < g.lateral.size(); ++i) rows.push_back(&g.value[i * g.depth.size()]);
        // The record holds only pointers. xg, yg, rows and the values themselves must stay
        // unchanged until the PLplot call that uses it has returned.
        PLcGrid c;
        c.xg = xg.data();
        c.yg = yg.data();
        c.zg = nullptr;
        c.nx = static_cast<PLINT>(xg.size());
        c.ny = static_cast<PLINT>(yg.size());
        c.nz = 0;
        return c;
    };

    if (colorLevels > 1) {
        if (newColor) {
            for (Patch& p : patches) {
                // Maps the range to colour positions 0 to 1: 2.5 in a range from 0 to 10 gives
                // 0.25. The range must not be empty, since its width is the divisor.
                pls.col1((p.value - vlo) / (vhi - vlo));
                pls.fill(static_cast<int>(p.x.size()), p.x.data(), p.y.data());
            }
        } else if (values.any && values.lateral.size() >= 2 && values.depth.size() >= 2) {
            std::vector<PLFLT> xg, yg;
            std::vector<PLFLT*> rows;
            PLcGrid c = record(values, xg, yg, rows);
            std::vector<double> table = LevelTable(vlo, vhi, colorLevels);
            // pltr1 turns grid indices into plot coordinates through the record, which lets the
            // grid lines be unevenly spaced.
            pls.shades(rows.data(), c.nx, c.ny, nullptr, limit[2], limit[3], limit[0], limit[1], table.data(),
                       static_cast<int>(table.size()), 2.0, 0, 0.0, plfill, true, pltr1, &c);
        }
    }

    // Contacts come after the shades, which would otherwise cover them, and before the contour
    // lines.
    PlotContacts();

    if (haveContours && contourValues.any && contourValues.lateral.size() >= 2 && contourValues.depth.size() >= 2) {
        std::vector<PLFLT> xg, yg;
        std::vector<PLFLT*> rows;
        PLcGrid c = record(contourValues, xg, yg, rows);
        // The end levels are left out: at the smallest and largest value
        // a contour is not a line but wherever the value is flat there.
        std::vector<double> table = LevelTable(vlo, vhi, lineLevels);
        // Ten line levels make eleven edges and leave nine lines; two leave one. Fewer than two
        // would leave none to draw, and haveContours rules that out.
        table = std::vector<double>(table.begin() + 1, table.end() - 1);
        pls.setcontlabelparam(0.006, 0.5, 0.1, labels);
        pls.col0(1);
        pls.width(1.0);
        // PLplot counts the index ranges of this call from 1, so 1 to nx and 1 to ny take in the
        // whole grid.
        pls.cont(rows.data(), c.nx, c.ny, 1, c.nx, 1, c.ny, table.data(), static_cast<int>(table.size()), pltr1, &c);
    }

    if (!titleText.empty()) {
        pls.col0(1);
        pls.mtex("t", 1.0, 0.5, 0.5, titleText.c_str());
    }
    if (colorBar && colorLevels > 1) {
        // The bar in the room the right margin keeps: one band per colour
        // level in the colours the shades give them, the level values on
        // its right, the units below. (PLplot's own colour bar lands in the
        // first pane of a window of several.)
        const std::vector<double>& table = barTable;
        pls.vpor(unitsAt.bar[0], unitsAt.bar[1], unitsAt.bar[2], unitsAt.bar[3]);
        // The vertical axis of this small window is the value range itself, so bands and numbers
        // are placed by value without conversion.
        pls.wind(0.0, 1.0, table.front(), table.back());
        for (int k = 0; k < colorLevels; ++k) {
            PLFLT bx[4] = {0, 1, 1, 0}, by[4] = {table[k], table[k], table[k + 1], table[k + 1]};
            // The colours spread over the full map: five levels take 0, 0.25, 0.5, 0.75 and 1.
            pls.col1(colorLevels > 1 ? static_cast<double>(k) / (colorLevels - 1) : 0.0);
            pls.fill(4, bx, by);
        }
        pls.col0(1);
        pls.width(1.0);
        // The bar's axis uses the same label function with its own list of numbers, and that list
        // too must live until the box call is done.
        pls.slabelfunc(LabelShown, &unitsAt.barNumbers);
        pls.box("bc", 0, 0, "bcmstvo", 0, 0);
        pls.slabelfunc(nullptr, nullptr);
        pls.mtex("b", unitsAt.disp, unitsAt.pos, 0.5, units.c_str());
        if (!unitsAt.multiplier.empty())
            pls.mtex(unitsAt.multiplierSide.c_str(), unitsAt.multiplierDisp, unitsAt.multiplierPos, 0.5,
                     unitsAt.multiplier.c_str());
    }
    pls.flush();
}

// Predicts where PLplot will put each text, keeps those boxes in texts, and searches the room
// around the bar for places that meet none of them. Nothing is drawn here; Draw later uses the
// returned positions. Lengths are in the unit of W and H, while positions along a side are
// fractions of that side, so 0 and 1 are its ends. The texts must be entered before the search, as
// only those already listed are avoided.
UnitsPlace XSection::PlaceUnits(plstream& pls, double W, double H, double vl, double vr, double vb, double vt,
                                const double wl[4], const std::string& bottom, const std::string& left,
                                const std::string& titleText, const std::vector<double>& barTable, double h) {
    UnitsPlace u;
    // The bar starts one character height right of the plot and is one and a half wide, in
    // fractions of the pane. With W = 200, vr = 170 and h = 4 it runs from 0.87 to 0.90.
    double x0 = vr / W + 1.0 * h / W, x1 = std::min(1.0, x0 + 1.5 * h / W);
    double b = vb / H, t = vt / H;
    // When the margins leave no usable room, a fixed place near the right edge is taken.
    if (!(x0 < x1 && b < t && x1 <= 1.0)) x0 = 0.955, x1 = 0.98, b = 0.15, t = 0.9;
    u.bar[0] = x0, u.bar[1] = x1, u.bar[2] = b, u.bar[3] = t;

    PLFLT cdef = 0, c = 0;
    pls.gchr(cdef, c);
    PLINT xdig = 0, ydig = 0, unused = 0;
    // The digit settings are read from PLplot so that the numbers worked out here come out as
    // PLplot will write them.
    pls.gxax(xdig, unused);
    pls.gyax(ydig, unused);
    frame.left = vl, frame.right = vr, frame.bottom = vb, frame.top = vt, frame.c = c;
    texts.clear();
    barFrame = Frame();
    // Adds a box for each number of one axis, and for its common exponent if there is one. A
    // number's place is its fraction of the way from lo to hi.
    auto numbers = [&](const Frame& f, const char* side, double disp, double just, double lo, double hi, int dig,
                       const char* expSide, double expPos) {
        AxisNumbers n = LinearNumbers(lo, hi, dig);
        for (size_t i = 0; i < n.at.size(); ++i)
            texts.push_back(
                MarginBox(f, side, disp, (n.at[i] - lo) / (hi - lo), just, TextLength(pls, n.text[i]), n.text[i]));
        if (!n.exponent.empty())
            texts.push_back(MarginBox(f, expSide, 3.2, expPos, 0.5, TextLength(pls, n.exponent), n.exponent));
    };
    numbers(frame, "b", 1.5, 0.5, wl[2], wl[3], xdig, "b", 1.0);
    // Everything listed so far belongs to the lateral axis, and the depth numbers are tested
    // against just these entries.
    const size_t lateralCount = texts.size();
    // A depth number that meets a lateral one in the corner is left out
    // (depth numbers without an exponent only: PLplot writes none then).
    AxisNumbers depth = LinearNumbers(wl[1], wl[0], ydig);
    u.depth.numbers = depth;
    u.depth.shown.assign(depth.at.size(), 1);
    for (size_t i = 0; i < depth.at.size(); ++i) {
        // The depth axis runs from the larger limit at the bottom, so the fraction is taken from
        // wl[1]: for limits 0 to 50 the number 10 sits at 0.8 of the height.
        TextBox b = MarginBox(frame, "l", 1.5, (depth.at[i] - wl[1]) / (wl[0] - wl[1]), 0.5,
                              TextLength(pls, depth.text[i]), depth.text[i]);
        bool meets = false;
        for (size_t k = 0; k < lateralCount; ++k) meets = meets || Meets(b, texts[k]);
        if (meets && depth.exponent.empty()) {
            // A hidden number gets no box, so it blocks no other text, and custom tells Draw to
            // install the label function.
            u.depth.shown[i] = 0;
            u.custom = true;
            continue;
        }
        texts.push_back(b);
    }
    if (!depth.exponent.empty())
        texts.push_back(MarginBox(frame, "l", 3.2, 1.02, 0.5, TextLength(pls, depth.exponent), depth.exponent));
    // The margins 3.0 here and 1.0 for the title repeat those of the mtex calls in Draw and have
    // to change together with them.
    texts.push_back(MarginBox(frame, "b", 3.0, 0.5, 0.5, TextLength(pls, bottom), bottom));
    texts.push_back(MarginBox(frame, "l", 3.0, 0.5, 0.5, TextLength(pls, left), left));
    if (!titleText.empty()) texts.push_back(MarginBox(frame, "t", 1.0, 0.5, 0.5, TextLength(pls, titleText), titleText));
    // Without a bar there are no units to place; the depth flags are already complete.
    if (barTable.size() < 2) return u;

    // The bar's numbers on its right; its units below it where they fit,
    // else moved aside or down until they meet no other text.
    Frame bar;
    // Turns the bar's fractions back into pane lengths, the unit in which text boxes are compared.
    bar.left = x0 * W, bar.right = x1 * W, bar.bottom = b * H, bar.top = t * H, bar.c = c;
    barFrame = bar;
    AxisNumbers n = LinearNumbers(barTable.front(), barTable.back(), ydig);
    for (size_t i = 0; i < n.at.size(); ++i)
        texts.push_back(MarginBox(bar, "rv", 0.5, (n.at[i] - barTable.front()) / (barTable.back() - barTable.front()),
                                  0.0, TextLength(pls, n.text[i]), n.text[i]));
    u.barNumbers.numbers = n;
    // The bar hides none of its numbers, but the label function reads the flags, so each one must
    // be set.
    u.barNumbers.shown.assign(n.at.size(), 1);
    // Texts that share a margin keep a visible space between them.
    const double pad = 0.01, gap = 0.25 * c, width = bar.right - bar.left;
    const double centre = 0.5 * (bar.left + bar.right);
    // The point along the bar's side where a text of length L centred at x
    // stays inside the pane.
    auto along = [&](double x, double L) {
        // The left limit is applied last: a text of length 120 in a pane 100 wide is centred at
        // 60.01, so its start stays visible and its end is cut.
        x = std::max(pad + 0.5 * L, std::min(x, W - pad - 0.5 * L));
        return width > 0 ? (x - bar.left) / width : 0.5;
    };
    // A place is usable when the box lies within the pane and keeps the gap to each text listed so
    // far.
    auto clear = [&](const TextBox& b) {
        bool ok = Inside(b, W, H);
        for (const TextBox& o : texts) ok = ok && !Meets(b, o, gap);
        return ok;
    };
    if (!n.exponent.empty()) {
        // The multiplier above the bar, else below it under the units' rows.
        u.multiplier = n.exponent;
        const double M = TextLength(pls, n.exponent);
        // Tried in this order, and the first clear place wins: two rows above the bar, then the
        // sixth row below it, then the nearer one at 4.5.
        const std::pair<const char*, double> places[] = {{"t", 1.0}, {"t", 2.0}, {"b", 6.0}, {"b", 4.5}};
        TextBox chosen;
        for (const auto& p : places) {
            u.multiplierSide = p.first, u.multiplierDisp = p.second, u.multiplierPos = along(centre, M);
            chosen = MarginBox(bar, u.multiplierSide, u.multiplierDisp, u.multiplierPos, 0.5, M, n.exponent);
            if (clear(chosen)) break;
        }
        // If no place is clear, the first one is used all the same, since the numbers cannot be
        // read without their multiplier.
        if (!clear(chosen)) {
            u.multiplierSide = "t", u.multiplierDisp = 1.0, u.multiplierPos = along(centre, M);
            chosen = MarginBox(bar, "t", 1.0, u.multiplierPos, 0.5, M, n.exponent);
        }
        // Listed before the units are placed, so that these keep clear of the multiplier.
        texts.push_back(chosen);
    }
    const double L = TextLength(pls, units), rightmost = W - pad - 0.5 * L;
    // First centred under the bar, then in the same row as far right as the pane allows, then one
    // and two rows further down, pulled left if the text would leave the pane.
    const double candidates[4][2] = {{1.5, centre}, {1.5, rightmost}, {3.0, std::min(centre, rightmost)},
                                     {4.5, std::min(centre, rightmost)}};
    TextBox chosen;
    for (int k = 0; k < 4; ++k) {
        u.disp = candidates[k][0];
        u.pos = width > 0 ? (candidates[k][1] - bar.left) / width : 0.5;
        chosen = MarginBox(bar, "b", u.disp, u.pos, 0.5, L, units);
        if (clear(chosen)) break;
        // When the last candidate fails too, the units return to the first row, centred under the
        // bar, even though they then meet another text.
        if (k == 3) u.disp = 1.5, u.pos = 0.5, chosen = MarginBox(bar, "b", 1.5, 0.5, 0.5, L, units);
    }
    texts.push_back(chosen);
    return u;
}

// Each contact is looked up by name at each draw. One that the structure no longer has is skipped
// but stays listed, and shows again if it returns.
void XSection::PlotContacts() {
    plstream& pls = stream();
    const double unit = simopts.lengthScale;
    NodeSeq nodes(2);
    for (Contact& c : contacts) {
        Bound* b = FindContact(*fs_, c.name);
        if (b == nullptr) continue;
        const Pen& pen = c.pen != nullptr ? *c.pen : c.own;
        pls.col0(pen.color);
        pls.width(pen.width);
        pls.lsty(pen.style);
        // The boundary's elements are built on demand, so a stale list is rebuilt before it is
        // read.
        if (b->elementsStale()) b->BuildElements();
        for (Element* e : b->elements()) {
            if (e == nullptr || e->dimension() < 1) continue;
            e->nodes(nodes);
            if (nodes.count() < 2) continue;
            // First and last node are joined by a straight line, whatever nodes an element has in
            // between.
            Location a = nodes[0]->position(), z = nodes[nodes.count() - 1]->position();
            pls.join(a.y * lateralFactor / unit, a.x * depthFactor / unit, z.y * lateralFactor / unit,
                     z.x * depthFactor / unit);
        }
        // Symbol 0 means a line without markers.
        if (pen.symbol == 0) continue;
        pls.width(0.0);
        for (Node* n : b->nodes()) {
            if (n == nullptr) continue;
            Location p = n->position();
            PLFLT x = p.y / unit * lateralFactor, y = p.x / unit * depthFactor;
            // Markers get one per cent of tolerance at the limits, so nodes on the frame survive
            // rounding: limits 10 and 20 accept 9.9 to 20.2.
            if (y >= 0.99 * limit[0] && y <= 1.01 * limit[1] && x >= 0.99 * limit[2] && x <= 1.01 * limit[3])
                pls.poin(1, &x, &y, pen.symbol);
        }
        // The markers were drawn with width 0, so the pen's own width is put back.
        pls.width(pen.width);
    }
}

// Runs in three stages: parse and refuse, record on the chart, draw. Most settings are touched
// only when their option was named, so a chart can be built up over several commands.
int plot2d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList colors(16);
    ParamParse parse(ti, "plot2d");
    UserParamList& list = parse.List();
    auto* graph = new UserParamString("graph", "Default2DWin", "name of the chart to work on", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear existing data", 0, list);
    auto* draw = new UserParamBool("draw", 1, "draw existing data", 0, list);
    parse.AddCurrentBulkMaterials(1);
    AddColors(parse, colors);
    auto* bound = new UserParamBool("bound", 1, "draw the material outline", 0, list);
    auto* gridOpt = new UserParamBool("grid", 0, "draw existing grid", 0, list);
    auto* gasOpt = new UserParamBool("gas", 0, "draw existing gas grid or boundary", 0, list);
    auto* disp = new UserParamString("displacement", nullptr, "move the nodes in the mesh by this expression", 0, list);
    auto* contact = new UserParamString("contact", "G", "draw the contact", 0, list);
    auto* pen = new UserParamString("pen", nullptr, "pen name for the contact", 0, list);
    auto* levels = new UserParamInt("levels", 10, "Number of Colors Levels", 0, list);
    auto* lines = new UserParamInt("lines", 10, "Number of Lines Levels", 0, list);
    auto* labels = new UserParamBool("labels", 0, "Label the Values on the Lines", 0, list);
    auto* colorbar = new UserParamBool("colorbar", 0, "Add a labeled colorbar", 0, list);
    auto* units = new UserParamString("units", "V", "units for the labeled colorbar", 0, list);
    auto* newcolor = new UserParamBool("newcolor", 0, "new or old algorithm", 0, list);
    auto* flow = new UserParamBool("flow", 0, "plot the flow", 0, list);
    auto* scale = new UserParamFloat("scale", 1.0, "scale factor for flow arrows", 0, list);
    auto* aspect = new UserParamBool("aspect", 1, "ignore the aspect ratio", 0, list);
    auto* xv = new UserParamFloat("xvalue", 0.0, "x position of the face", 0, list);
    auto* yv = new UserParamFloat("yvalue", 0.0, "y position of the face", 0, list);
    auto* zv = new UserParamFloat("zvalue", 0.0, "z position of the face", 0, list);
    UserParamFloat* lim[4] = {new UserParamFloat("xmin", 0.0, "minimum x limits of plot", 0, list),
                              new UserParamFloat("xmax", 1.0, "maximum x limits of plot", 0, list),
                              new UserParamFloat("ymin", 0.0, "minimum y limits of plot", 0, list),
                              new UserParamFloat("ymax", 1.0, "maximum y limits of plot", 0, list)};
    auto* zmin = new UserParamFloat("zmin", 0.0, "minimum z limits of plot", 0, list);
    auto* zmax = new UserParamFloat("zmax", 1.0, "maximum z limits of plot", 0, list);
    AddParamsBase(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Plot.2d", "Post/plot.2d.html");
    if (code != 0) return code;
    RequireFinite("plot2d", {lim[0], lim[1], lim[2], lim[3], zmin, zmax, scale, xv, yv, zv});

    // Refused input leaves the window as it was.
    if (fs == nullptr || fs->MaxNodes() == 0) throw Refused("No Grid Defined");
    FieldServer& f = *fs;
    if (f.dimension() == 1) throw Refused("Can't do a two-dimensional plot of a one-dimensional simulation");
    if (f.dimension() == 3 && !xv->IsSpecified() && !yv->IsSpecified() && !zv->IsSpecified())
        throw Refused("In three-dimensions, you must specify one of x,y, or z!");
    const bool levelsGiven = levels->IsSpecified() || lines->IsSpecified();
    // Colours and lines need a selected expression; outlines, mesh and contacts can be drawn
    // without one.
    if ((levelsGiven || chosen(parse, "newcolor")) && SelectBuf.empty())
        throw Refused("Can't find Data - please use the select command");
    const std::string contactName = contact->IsSpecified() && contact->StringValue() ? contact->StringValue() : "";
    // Checked before the window is touched, so a wrong name does not leave a half-changed chart.
    if (contact->IsSpecified() && FindContact(f, contactName) == nullptr)
        throw Refused("couldn't find contact named " + contactName);
    // Level tables grow with the count, so it is capped. Small counts are accepted: 0 or 1 simply
    // turns the layer off.
    if (levels->IsSpecified() && levels->IntValue() > 100000) throw Refused("at most 100000 colour levels");
    if (lines->IsSpecified() && lines->IntValue() > 100000) throw Refused("at most 100000 line levels");

    PlotGuard guard;
    PlotWindow& w = DefaultWindow();
    XSection& x = w.MakeXSection(f, graph->StringValue() ? graph->StringValue() : "", parse.IntLookup("row"),
                                 parse.IntLookup("col"));
    x.HandleParams(parse);
    // Clearing comes before the other options are stored, so those named in the same command
    // survive it and start the new picture.
    if (clear->BoolValue()) x.Clear();
    for (int i = 0; i < 4; ++i)
        if (lim[i]->IsSpecified()) x.limit[i] = lim[i]->FloatValue(), x.limitGiven[i] = 1;
    if (zmin->IsSpecified()) x.valueLimit[0] = zmin->FloatValue(), x.valueGiven[0] = 1;
    if (zmax->IsSpecified()) x.valueLimit[1] = zmax->FloatValue(), x.valueGiven[1] = 1;
    if (aspect->IsSpecified()) x.ignoreAspect = aspect->BoolValue();
    // The three mesh settings change together and only when grid is named; naming it without a
    // displacement returns the mesh to its true shape.
    if (gridOpt->IsSpecified()) {
        x.grid = gridOpt->BoolValue();
        x.gasGrid = gasOpt->BoolValue();
        x.displacement = disp->IsSpecified() && disp->StringValue() ? disp->StringValue() : "";
    }
    x.gas = gasOpt->BoolValue();
    // The outline is on by default, so each call records it again and relies on BorderPlot to drop
    // the copies. The colour -1 leaves it unfilled.
    if (bound->BoolValue())
        for (Mesh* m : f.meshes()) {
            if (m == nullptr || m->dim() != f.dimension()) continue;
            if (m->kind() == Mesh::kInterface) continue;
            if (m == f.gasMesh() && !x.gas) continue;
            x.BorderPlot(*m, -1);
        }
    // A named material adds a filled outline for each of its meshes; the unfilled ones recorded
    // above stay in the list.
    if (Region* r = parse.MaterParse()) {
        int color = SelectColor(parse);
        for (Mesh* m : f.meshes()) {
            if (m == nullptr || m->dim() != f.dimension() || m->kind() == Mesh::kInterface) continue;
            if (m == f.gasMesh() && !x.gas) continue;
            if (FieldServer::RegionOf(*m) == *r) x.BorderPlot(*m, color);
        }
    }
    // Naming only one of the two counts sets the other to 0, so asking for lines alone removes
    // earlier shades. Naming neither keeps both as they were.
    if (levelsGiven) {
        x.SetContours(levels->IsSpecified() ? levels->IntValue() : 0, lines->IsSpecified() ? lines->IntValue() : 0,
                      labels->BoolValue(), colorbar->BoolValue(), units->StringValue() ? units->StringValue() : "");
        x.newColor = newcolor->BoolValue();
    }
    if (contact->IsSpecified()) x.AddContact(contactName, pen->IsSpecified() ? pen->StringValue() : nullptr);
    if (flow->BoolValue()) x.SetFlow(scale->FloatValue());
    // Without drawing, the command only records, and a later call shows what has been collected.
    if (draw->BoolValue()) x.Draw(ti);
    guard.Check();
    return TCL_OK;
}
