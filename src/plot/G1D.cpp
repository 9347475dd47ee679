/*
 * Draws one-dimensional graphs with PLplot and serves the commands plot1d and chart. Each command
 * parses its options, refuses bad input, finds its graph in the default window, changes the
 * graph's curves and settings, and redraws it whole through G1D::Plot. Plot works out the axis
 * limits, lets PlanMargins choose a frame and text positions that keep texts apart and inside the
 * pane, then draws box, titles, curves and legend. Curves, limits and log flags stay in the graph
 * between calls, so a later command adds to what is there.
 */
#include "plot/G1D.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "fields/FieldServer.h"
#include "pde/PlotVariable.h"
#include "plot/CutLine.h"
#include "plot/Pen.h"
#include "plot/PlotWindow.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

namespace {

TervanError Refused(const std::string& text) { return TervanError(text, {"TERVAN", "PLOT"}); }

// The points of a curve as drawn: log10 on a log axis, non-positive values
// there left out; points that are not finite are never drawn (PLplot does
// not end on them).
void Drawn(const XYLine& c, bool xlog, bool ylog, std::vector<PLFLT>& x, std::vector<PLFLT>& y) {
    // The outputs are emptied first, so a caller can reuse the same two vectors for curve after
    // curve. They stay equally long, since a point is dropped or kept as a pair.
    x.clear();
    y.clear();
    for (int i = 0; i < c.count(); ++i) {
        double a = c.x[i], b = c.y[i];
        if (!std::isfinite(a) || !std::isfinite(b)) continue;
        if ((xlog && !(a > 0)) || (ylog && !(b > 0))) continue;
        x.push_back(xlog ? std::log10(a) : a);
        y.push_back(ylog ? std::log10(b) : b);
    }
}

// Widens a range that is narrow against its upper end by 1 % of its size,
// then an empty one by 1 % of its value.
void Widen(double& lo, double& hi) {
    // For 99.5 to 100 the relative width is 0.005, so d is 0.005 and the range becomes 99.495 to
    // 100.005. When lo equals hi, d is 0 and the range is left to WidenEmpty. The test on hi keeps
    // the division from a zero.
    if (hi != 0.0 && std::fabs((hi - lo) / hi) < 0.01) {
        double d = 0.01 * std::fabs(hi - lo);
        lo -= d;
        hi += d;
    }
    WidenEmpty(lo, hi);
}

// The numbers written on each axis when some are left out (PLplot's
// label function writes them; LabelShown).
struct NumberChoice {
    // Index 0 is the x axis and 1 the y axis, as in the limit pairs of PlanMargins. custom says
    // that the axis needs the label function at all.
    ShownNumbers shown[2];
    bool custom[2] = {false, false};
};

// Where the texts around a graph's box go.
struct MarginPlan {
    Frame frame;
    std::vector<TextBox> texts;
    NumberChoice numbers;
    std::string yside;         // the y title's side and displacements
    // Distances from the box edge in character heights, the unit mtex expects, so they scale with
    // the font.
    double ytitle = 3.0, xtitle = 3.0, title = 1.0;
};

// PLplot's label function of the axes drawn with the option "o" (its
// data: the NumberChoice).
void LabelChosen(PLINT axis, PLFLT value, char* text, PLINT length, PLPointer data) {
    NumberChoice& choice = *static_cast<NumberChoice*>(data);
    LabelShown(axis, value, text, length, &choice.shown[axis == PL_X_AXIS ? 0 : 1]);
}

// The smallest step of 1, 2, 5, 10, 20, 50 ... decades.
int NextStep(int step) {
    // Splits the step into a power of ten and its leading digit: 20 gives decade 10 and lead 2, so
    // the next is 50; 50 has lead 5 and gives 100.
    int decade = 1;
    while (step >= 10 * decade) decade *= 10;
    int lead = step / decade;
    return lead == 1 ? 2 * decade : lead == 2 ? 5 * decade : 10 * decade;
}

// Places the texts of a one-dimensional graph. The positions PLplot and
// the graph use by default are kept where the texts fit; otherwise log
// axes label every 2nd, 5th, 10th ... decade, a title that meets other
// text moves outwards, and a margin that cannot hold its texts grows by
// what they take.
MarginPlan PlanMargins(plstream& pls, Frame f, double W, double H, const double lim[4], bool xlog, bool ylog,
                       bool perp, double ylabOffset, const std::string& xlabel, const std::string& ylabel,
                       const std::string& ttl) {
    // Boxes hold the ink with a little room: touching ones are apart.
    const double c = f.c, gap = 0.0, pad = 0.01;
    // The same strings are measured again for each step tried and each pass, so their lengths are
    // remembered.
    std::map<std::string, double> lengths;
    auto length = [&](const std::string& t) {
        auto it = lengths.find(t);
        if (it != lengths.end()) return it->second;
        return lengths[t] = TextLength(pls, t);
    };
    PLINT xdig = 0, ydig = 0, unused = 0;
    pls.gxax(xdig, unused);
    pls.gyax(ydig, unused);
    auto numbers = [&](int a, int step) {
        return (a == 0 ? xlog : ylog) ? DecadeNumbers(lim[2 * a], lim[2 * a + 1], step)
                                      : LinearNumbers(lim[2 * a], lim[2 * a + 1], a == 0 ? xdig : ydig);
    };
    auto boxes = [&](const Frame& fr, int a, const AxisNumbers& n) {
        std::vector<TextBox> out;
        const double lo = lim[2 * a], hi = lim[2 * a + 1];
        for (size_t i = 0; i < n.at.size(); ++i) {
            // The number's place as a fraction of the axis: 1 on an axis from 0 to 4 sits at 0.25.
            // The two limits must differ, which the widening in Plot is there for.
            const double pos = (n.at[i] - lo) / (hi - lo);
            if (a == 0)
                out.push_back(MarginBox(fr, "b", 1.5, pos, 0.5, length(n.text[i]), n.text[i]));
            else if (perp)
                out.push_back(MarginBox(fr, "lv", 0.5, pos, 1.0, length(n.text[i]), n.text[i]));
            else
                out.push_back(MarginBox(fr, "l", 1.5, pos, 0.5, length(n.text[i]), n.text[i]));
        }
        return out;
    };
    auto clash = [&](const std::vector<TextBox>& v) {
        // Compares neighbours alone, which is enough while the boxes come in order along the axis.
        for (size_t i = 0; i + 1 < v.size(); ++i)
            if (Meets(v[i], v[i + 1], gap)) return true;
        return false;
    };
    auto meetsAny = [&](const TextBox& b, const std::vector<TextBox>& v) {
        for (const TextBox& o : v)
            if (Meets(b, o, gap)) return true;
        return false;
    };

    MarginPlan plan;
    plan.yside = "l";
    // A given offset is divided by the character height to become a displacement, and the usual
    // distance is added. An offset of 6 with characters of 3 on a linear axis gives 2 + 3 = 5.
    // With perpendicular numbers the offset has no effect here.
    if (perp) plan.ytitle = 5.5;
    else if (ylabOffset > 1e-10) plan.yside = "lv", plan.ytitle = ylabOffset / c + (ylog ? 4.0 : 3.0);
    else plan.ytitle = ylog ? 4.0 : 3.0;
    const double ytitle0 = plan.ytitle;

    // Each pass lays out all texts in frame f and measures what sticks out of the pane. Wider
    // margins move the box, and with it numbers and titles, so the layout is done afresh, at most
    // four times. The result is the last layout made, even if something still sticks out.
    for (int pass = 0; pass < 4; ++pass) {
        // place() changes these displacements, so each pass has to start again from the defaults,
        // or titles would drift further out with every pass.
        plan.ytitle = ytitle0, plan.xtitle = 3.0, plan.title = 1.0;
        // Numbers: on a log axis the fewest decades skipped so that the
        // labels keep apart and inside the pane.
        std::vector<TextBox> nb[2];
        std::string exponent[2];
        int step[2] = {1, 1};
        for (int a = 0; a < 2; ++a) {
            const bool log = a == 0 ? xlog : ylog;
            AxisNumbers n = numbers(a, 1);
            nb[a] = boxes(f, a, n);
            exponent[a] = n.exponent;
            // Thins the decades until neighbours are apart and all labels lie in the pane. It
            // gives up when one label or none is left, or when the step reaches a million; linear
            // axes never enter the loop.
            while (log && nb[a].size() > 1 && step[a] < 1000000) {
                bool out = false;
                for (const TextBox& b : nb[a]) out = out || !Inside(b, W, H);
                if (!clash(nb[a]) && !out) break;
                step[a] = NextStep(step[a]);
                nb[a] = boxes(f, a, numbers(a, step[a]));
            }
        }
        // A label that still meets a number of the other axis (in the
        // corner) or leaves the pane is left out, on log axes and on
        // linear ones without an exponent (PLplot writes none with the
        // label function).
        NumberChoice choice;
        // The y axis goes first and is tested against the x numbers; x is then tested against the
        // y numbers that were kept. Where two labels meet in the corner, the y label goes and the
        // x label can stay. Reversing the order would drop the x label instead.
        for (int a = 1; a >= 0; --a) {
            const bool log = a == 0 ? xlog : ylog;
            if (!log && !exponent[a].empty()) continue;
            std::vector<TextBox> kept;
            std::vector<std::string> dropped;
            for (const TextBox& b : nb[a]) {
                if (Inside(b, W, H) && !meetsAny(b, nb[1 - a]))
                    kept.push_back(b);
                else
                    dropped.push_back(b.text);
            }
            nb[a] = kept;
            // Nothing was skipped or dropped, so custom stays false and PLplot writes this axis's
            // numbers itself.
            if (step[a] == 1 && dropped.empty()) continue;
            ShownNumbers& sh = choice.shown[a];
            // Starts again from the list with every decade and marks each entry shown or not,
            // rather than keeping the thinned list. shown therefore runs parallel to numbers.at.
            sh.numbers = numbers(a, 1);
            for (size_t i = 0; i < sh.numbers.at.size(); ++i) {
                const std::string& t = sh.numbers.text[i];
                bool on = std::find(dropped.begin(), dropped.end(), t) == dropped.end();
                // With a step of 5, the decades -5, 0 and 5 stay: the remainder is zero for
                // negative multiples too. Counting is from decade 0, not from the lower end of the
                // axis.
                if (log) on = on && static_cast<long>(std::lround(sh.numbers.at[i])) % step[a] == 0;
                sh.shown.push_back(on ? 1 : 0);
            }
            choice.custom[a] = true;
        }
        // Collects all the ink the titles have to avoid: the remaining numbers, then the exponents
        // of linear axes.
        std::vector<TextBox> placed = nb[0];
        placed.insert(placed.end(), nb[1].begin(), nb[1].end());
        if (!exponent[0].empty())
            placed.push_back(MarginBox(f, "b", 3.2, 1.0, 0.5, length(exponent[0]), exponent[0]));
        if (!exponent[1].empty()) {
            if (perp)
                placed.push_back(MarginBox(f, "lv", 3.2, 1.1, 0.5, length(exponent[1]), exponent[1]));
            else
                placed.push_back(MarginBox(f, "l", 3.2, 1.02, 0.5, length(exponent[1]), exponent[1]));
        }

        // Titles: outwards past what they meet.
        Frame grown = f;
        // Moves a title outwards in quarter characters until it is clear, at most 200 times. disp
        // is a reference into the plan, so the final distance is what Plot later hands to mtex. A
        // placed title becomes an obstacle for the next one, so the order of the three calls
        // matters. Empty titles take no room.
        auto place = [&](const std::string& text, const std::string& side, double& disp) {
            if (text.empty()) return;
            const double L = length(text);
            TextBox b = MarginBox(f, side, disp, 0.5, 0.5, L, text);
            for (int k = 0; k < 200 && meetsAny(b, placed); ++k) {
                disp += 0.25;
                b = MarginBox(f, side, disp, 0.5, 0.5, L, text);
            }
            placed.push_back(b);
        };
        place(ylabel, plan.yside, plan.ytitle);
        place(xlabel, "b", plan.xtitle);
        place(ttl, "t", plan.title);

        // Margins that do not hold their texts grow by what sticks out.
        double l = 0, r = 0, b = 0, t = 0;
        // Keeps the largest overhang on each side. In a pane 100 wide, a text reaching 103 gives r
        // = 103 - 99.99 = 3.01, and the right margin grows by that much. Negative values mean
        // there is room to spare and never shrink a margin.
        for (const TextBox& x : placed) {
            l = std::max(l, pad - x.x0);
            r = std::max(r, x.x1 - (W - pad));
            b = std::max(b, pad - x.y0);
            t = std::max(t, x.y1 - (H - pad));
        }
        // Stored before the frame grows, so that frame, text boxes and number choice belong to the
        // same layout whichever way the loop ends.
        plan.frame = f;
        plan.texts = placed;
        plan.numbers = choice;
        if (l <= 0 && r <= 0 && b <= 0 && t <= 0) break;
        grown.left += std::max(l, 0.0), grown.right -= std::max(r, 0.0);
        grown.bottom += std::max(b, 0.0), grown.top -= std::max(t, 0.0);
        // Growing further would leave the box less than a fifth of the pane, so the layout just
        // stored is kept, overhanging texts included.
        if (grown.right - grown.left < 0.2 * W || grown.top - grown.bottom < 0.2 * H) break;
        f = grown;
    }
    return plan;
}

}  // namespace

void XYLine::Draw(plstream& pls, int index, bool xlog, bool ylog) const {
    if (pen != nullptr) {
        pls.col0(pen->color);
        pls.width(pen->width);
        pls.lsty(pen->style);
    } else {
        // Without a pen the colour follows the curve's place in the graph, repeating after 16.
        pls.col0(index % 16);
        pls.width(2.0);
        pls.lsty(1);
    }
    std::vector<PLFLT> px, py;
    Drawn(*this, xlog, ylog, px, py);
    const int n = static_cast<int>(px.size());
    if (n >= 2) pls.line(n, px.data(), py.data());
    if (pen != nullptr && pen->symbol != 0) {
        // Spreads the symbols over the curve instead of marking each point: 57 points give a step
        // of 5 and 12 symbols. Below 20 points every point is marked.
        int step = std::max(1, n / 10);
        for (int i = 0; i < n; i += step) pls.poin(1, &px[i], &py[i], pen->symbol);
    }
}

void G1D::Clear() {
    Graph::Clear();
    curves.clear();
}

void G1D::HandleParams(ParamParse& parse) {
    Graph::HandleParams(parse);
    const char* h[3] = {"leg.left", "leg.center", "leg.right"};
    const char* v[3] = {"leg.top", "leg.middle", "leg.bottom"};
    // A later match overwrites an earlier one, so right wins over left when both are chosen. With
    // none chosen the graph keeps its former legend position.
    for (int i = 0; i < 3; ++i)
        if (chosen(parse, h[i])) legendX = i;
    for (int i = 0; i < 3; ++i)
        if (chosen(parse, v[i])) legendY = i;
}

void G1D::Dump(TclInterp_cl& interp) {
    std::string out;
    size_t rows = 0;
    // Each curve takes two columns, X and Y. The row count comes from the longest curve, and
    // shorter ones are padded below so that the columns stay aligned.
    for (const XYLine& c : curves) {
        out += c.name + "X," + c.name + "Y,";
        rows = std::max(rows, c.x.size());
    }
    out += "\n";
    // Two %e numbers of at most 14 characters each, two commas and the terminator need 31 bytes,
    // so 64 is ample.
    char buf[64];
    for (size_t i = 0; i < rows; ++i) {
        for (const XYLine& c : curves) {
            if (i < c.x.size()) {
                std::snprintf(buf, sizeof buf, "%e,%e,", c.x[i], c.y[i]);
                out += buf;
            } else {
                out += ", ,";
            }
        }
        out += "\n";
    }
    interp.AppendResult(out);
}

// Finds the curve by name or appends an empty one, and returns its index, or -1 when the graph is
// full. A null pen leaves an existing curve's pen alone; a pen name that is not found falls back
// to one picked by the curve's index. The curve holds a pointer to the pen, not a copy, so the pen
// must outlive it.
int G1D::MakeCurve(const std::string& name, const char* pen) {
    for (size_t i = 0; i < curves.size(); ++i) {
        if (curves[i].name != name) continue;
        if (pen != nullptr) {
            Pen* p = FindPen(pen);
            curves[i].pen = p != nullptr ? p : &Pens()[i % 16];
        }
        return static_cast<int>(i);
    }
    if (static_cast<int>(curves.size()) >= kMaxCurves) return -1;
    XYLine c;
    c.name = name;
    Pen* p = pen != nullptr ? FindPen(pen) : nullptr;
    c.pen = p != nullptr ? p : &Pens()[curves.size() % 16];
    curves.push_back(std::move(c));
    return static_cast<int>(curves.size()) - 1;
}

void G1D::Plot(const std::string& xlabel, const std::string& ylabel, const std::string& ttl, bool xlog, bool ylog) {
    // A lone curve with fewer than two points draws nothing and leaves the limits untouched, as on
    // a strip chart that has just received its first point.
    if (curves.empty() || (curves.size() == 1 && curves[0].count() < 2)) return;
    // The range in data units (stored into the graph), then as drawn.
    const double inf = std::numeric_limits<double>::infinity();
    double lo[2] = {inf, inf}, hi[2] = {-inf, -inf};
    bool logs[2] = {xlog, ylog};
    std::vector<PLFLT> px, py;
    for (const XYLine& cv : curves) {
        Drawn(cv, xlog, ylog, px, py);
        for (size_t i = 0; i < px.size(); ++i) {
            // Drawn gave logarithms; they are raised again because the limits, given or stored,
            // are in data units.
            double v[2] = {xlog ? std::pow(10.0, px[i]) : px[i], ylog ? std::pow(10.0, py[i]) : py[i]};
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
    }
    if (lo[0] > hi[0]) lo[0] = hi[0] = logs[0] ? 1.0 : 0.0;
    if (lo[1] > hi[1]) lo[1] = hi[1] = logs[1] ? 1.0 : 0.0;
    // A limit not given is stored into the graph as drawn (after widening).
    double lim[4];
    for (int a = 0; a < 2; ++a) {
        double dl = limitGiven[2 * a] ? limit[2 * a] : lo[a];
        double dh = limitGiven[2 * a + 1] ? limit[2 * a + 1] : hi[a];
        if (logs[a]) {
            // A limit of zero or below has no place on a log axis and is replaced by the end of
            // the data. With ymin 0 and data starting at 1e14, the axis starts at decade 14.
            dl = dl > 0 ? std::log10(dl) : (lo[a] > 0 ? std::log10(lo[a]) : 0.0);
            dh = dh > 0 ? std::log10(dh) : (hi[a] > 0 ? std::log10(hi[a]) : 0.0);
        }
        // Limits given the wrong way round are exchanged, so the axis runs upwards in any case.
        if (dl > dh) std::swap(dl, dh);
        Widen(dl, dh);
        RequireDrawable(dl, dh, a == 0 ? "x" : "y");
        lim[2 * a] = dl;
        lim[2 * a + 1] = dh;
    }
    // Done in a second loop, once both axes have passed RequireDrawable. A log axis ending at 15
    // is stored as 1e15. limitGiven is not set, so the next Plot works these limits out afresh
    // from the curves.
    for (int a = 0; a < 2; ++a) {
        if (!limitGiven[2 * a]) limit[2 * a] = logs[a] ? std::pow(10.0, lim[2 * a]) : lim[2 * a];
        if (!limitGiven[2 * a + 1]) limit[2 * a + 1] = logs[a] ? std::pow(10.0, lim[2 * a + 1]) : lim[2 * a + 1];
    }
    plstream& pls = stream();
    EnterPane();
    double W = 0, H = 0;
    PaneSize(W, H);
    // Margins in characters of the size drawn: the numbers and the label
    // of the y axis on the left, of the x axis below, the title above.
    const double fontScale = PlotParam("fontScale", 1.6);
    // The font size must be set before gchr reads the character height, since the margins and the
    // text plan are built on that height.
    pls.schr(0, fontScale);
    PLFLT cdef = 0, c = 0;
    pls.gchr(cdef, c);
    const double s = PlotParam("scale", 1.0);
    pls.sfont(0, 0, 0);

    // The starting frame, which PlanMargins may still shrink. With c = 3, s = 1, a y label and a
    // log y axis, the left margin is 7.5 + 6 + 1.5 = 15.
    Frame f;
    f.c = c;
    f.left = 2.5 * c / s, f.right = W - 1.5 * c / s, f.bottom = 2.5 * c / s, f.top = H - 1.5 * c / s;
    if (!ylabel.empty()) f.left += 2.0 * c;
    if (ylog) f.left += 0.5 * c;
    if (!xlabel.empty()) f.bottom += 2.0 * c;
    if (!ttl.empty()) f.top -= 1.5 * c;
    if (window_->ylabOffset > 1e-10 && ylab.size() > 6) f.left += window_->ylabOffset;
    MarginPlan plan = PlanMargins(pls, f, W, H, lim, xlog, ylog, window_->ynumPerp != 0, window_->ylabOffset, xlabel,
                                  ylabel, ttl);
    ClearPane();
    frame = plan.frame;
    texts = plan.texts;
    Viewport(frame.left, frame.right, frame.bottom, frame.top, W, H);

    // The window is in drawn units, logarithms on a log axis, which match the points Drawn
    // returns. The option "l" below then makes PLplot label those axes as decades.
    pls.wind(lim[0], lim[1], lim[2], lim[3]);

    pls.col0(1);
    pls.width(1.0);
    pls.lsty(1);
    // A log axis whose decades do not all fit labels every step-th one.
    std::string xopt = xlog ? "blcstn" : "bcstn";
    std::string yopt = ylog ? "blcstn" : "bcstn";
    if (window_->ynumPerp) yopt += "v";
    if (plan.numbers.custom[0]) xopt += "o";
    if (plan.numbers.custom[1]) yopt += "o";
    // PLplot keeps this pointer to the local plan and calls LabelChosen from within box().
    if (plan.numbers.custom[0] || plan.numbers.custom[1]) pls.slabelfunc(LabelChosen, &plan.numbers);
    if (!xlabel.empty()) pls.mtex("b", plan.xtitle, 0.5, 0.5, xlabel.c_str());
    pls.box(xopt.c_str(), 0, 0, yopt.c_str(), 0, 0);
    // Must come before Plot returns: the plan dies with this call, and a later box would otherwise
    // read it through a dangling pointer.
    pls.slabelfunc(nullptr, nullptr);
    if (!ylabel.empty()) pls.mtex(plan.yside.c_str(), plan.ytitle, 0.5, 0.5, ylabel.c_str());
    if (!ttl.empty()) pls.mtex("t", plan.title, 0.5, 0.5, ttl.c_str());

    std::vector<std::string> names;
    std::vector<PLINT> opts, textColors, lineColors, lineStyles, symbolColors, symbolNumbers;
    std::vector<PLFLT> lineWidths, symbolScales;
    for (size_t i = 0; i < curves.size(); ++i) {
        const XYLine& cv = curves[i];
        cv.Draw(pls, static_cast<int>(i), xlog, ylog);
        // Curves that share a name get one legend entry, with the look of the first of them, and
        // unnamed curves get none. All of them have been drawn by now.
        if (cv.name.empty() || std::find(names.begin(), names.end(), cv.name) != names.end()) continue;
        names.push_back(cv.name);
        int color = cv.pen ? cv.pen->color : static_cast<int>(i % 16);
        opts.push_back(PL_LEGEND_LINE | (cv.pen && cv.pen->symbol != 0 ? PL_LEGEND_SYMBOL : 0));
        textColors.push_back(color);
        lineColors.push_back(color);
        lineStyles.push_back(cv.pen ? cv.pen->style : 1);
        lineWidths.push_back(cv.pen ? cv.pen->width : 2.0);
        symbolColors.push_back(color);
        symbolNumbers.push_back(cv.pen ? cv.pen->symbol : 0);
        symbolScales.push_back(1.0);
    }
    if (!names.empty()) {
        const int n = static_cast<int>(names.size());
        std::vector<const char*> texts, symbols(n, "");
        // These pointers lead into the strings of names, which must stay unchanged until legend()
        // has returned.
        for (const std::string& t : names) texts.push_back(t.c_str());
        std::vector<PLINT> boxColors(n, 0), boxPatterns(n, 0);
        std::vector<PLFLT> boxScales(n, 0.0), boxWidths(n, 0.0);
        PLINT position = PL_POSITION_INSIDE;
        if (legendX == 0) position |= PL_POSITION_LEFT;
        if (legendX == 2) position |= PL_POSITION_RIGHT;
        if (legendY == 0) position |= PL_POSITION_TOP;
        if (legendY == 2) position |= PL_POSITION_BOTTOM;
        PLFLT lw = 0, lh = 0;
        pls.legend(&lw, &lh, 0, position, 0.0, 0.0, 0.02, 0, 1, 1, 0, 0, n, opts.data(), 0.0, s, 1.5, 0.0,
                   textColors.data(), texts.data(), boxColors.data(), boxPatterns.data(), boxScales.data(),
                   boxWidths.data(), lineColors.data(), lineStyles.data(), lineWidths.data(), symbolColors.data(),
                   symbolScales.data(), symbolNumbers.data(), symbols.data());
    }
    pls.flush();
}

// Appends a new curve even when the name is already in use, unlike MakeCurve, and returns 1 when
// the graph is full, else 0. The pen is the one named, else that of an earlier curve of the same
// name, else one picked by the number of curves. x and y must be equally long, since they are read
// in pairs.
int Cut::AddLine(const std::string& name, const std::vector<double>& x, const std::vector<double>& y,
                 const char* pen) {
    if (static_cast<int>(curves.size()) >= kMaxCurves) return 1;
    XYLine c;
    c.name = name;
    c.pen = pen != nullptr ? FindPen(pen) : nullptr;
    if (c.pen == nullptr)
        for (const XYLine& e : curves)
            if (e.name == name && e.pen != nullptr) {
                c.pen = e.pen;
                break;
            }
    if (c.pen == nullptr) c.pen = &Pens()[curves.size() % 16];
    c.x = x;
    c.y = y;
    curves.push_back(std::move(c));
    return 0;
}

// A cut has a linear x axis in all cases, and log[0] is the flag of its y axis. In a Chart log[0]
// belongs to x and log[1] to y. The #u and #d in the default label raise and lower the text in
// PLplot, giving a superscript.
void Cut::Plot(const std::string& xdefault) {
    G1D::Plot(xlab.empty() ? xdefault : xlab, ylab.empty() ? "Concentration (cm#u-3#d)" : ylab,
              title.empty() ? name_ : title, false, log[0] != 0);
}

void Chart::Plot(const std::string& xdefault) {
    G1D::Plot(xlab.empty() ? xdefault : xlab, ylab.empty() ? "Current (mA)" : ylab,
              title.empty() ? "IV Curve" : title, log[0] != 0, log[1] != 0);
}

// Has to run before the parser reads the arguments. The names must match those that
// G1D::HandleParams looks up.
void AddParamsG1D(ParamParse& parse) {
    UserParamList& list = parse.List();
    new UserParamBool("leg.left", 0, "legend to the left", 0, list);
    new UserParamBool("leg.center", 0, "legend to the center", 0, list);
    new UserParamBool("leg.right", 0, "legend to the right", 0, list);
    new UserParamBool("leg.top", 0, "legend to the top", 0, list);
    new UserParamBool("leg.middle", 0, "legend to the middle", 0, list);
    new UserParamBool("leg.bottom", 0, "legend to the bottom", 0, list);
}

namespace {

// Takes the options in the order xmin, xmax, ymin, ymax, which is how Plot indexes limit. A limit
// once given stays in force for later plots of the graph; an option not given changes nothing.
void SetLimits(Graph& g, UserParamFloat* const* opts) {
    for (int i = 0; i < 4; ++i)
        if (opts[i]->IsSpecified()) {
            g.limit[i] = opts[i]->FloatValue();
            g.limitGiven[i] = 1;
        }
}

}  // namespace

// Samples the selected variable along the cut line, adds it as a curve to the named graph and
// redraws. With add off it redraws the curves already there, using any new limits or settings.
int plot1d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "plot1d");
    UserParamList& list = parse.List();
    auto* graph = new UserParamString("graph", "Default1DWin", "name of the chart to work on", 0, list);
    auto* name = new UserParamString("name", nullptr, "name of the line for the legend", 0, list);
    auto* penstyle = new UserParamString("penstyle", "default", "name of the pen style to work with", 0, list);
    UserParamFloat* lim[4] = {new UserParamFloat("xmin", 0.0, "minimum x limits of plot", 0, list),
                              new UserParamFloat("xmax", 1.0, "maximum x limits of plot", 0, list),
                              new UserParamFloat("ymin", 0.0, "minimum y limits of plot", 0, list),
                              new UserParamFloat("ymax", 1.0, "maximum y limits of plot", 0, list)};
    auto* logOpt = new UserParamBool("log", 0, "semilog plot?", 0, list);
    auto* x = new UserParamFloat("xvalue", 0.0, "x position of the face", 0, list);
    auto* y = new UserParamFloat("yvalue", 0.0, "y position of the face", 0, list);
    auto* z = new UserParamFloat("zvalue", 0.0, "z position of the face", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear the plot and release memory", 0, list);
    auto* add = new UserParamBool("add", 1, "add another line to the plot", 0, list);
    auto* ynum = new UserParamBool("ynumlab.perp", 0, "Y axis numeric labels are perpendicular to y axis ", 0, list);
    auto* ylabPerp =
        new UserParamFloat("ylab.perp", 0.0, "Y axis label is perpendicular to y axis and offset number of mm", 0, list);
    AddParamsBase(parse);
    AddParamsG1D(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "plot1d");
    if (code != 0) return code;
    RequireFinite("plot1d", {lim[0], lim[1], lim[2], lim[3], x, y, z});

    // The samples first: refused input leaves the window as it was.
    std::vector<double> px, py;
    // clear wins over add: a clearing call needs neither a grid nor a selection.
    const bool adding = !clear->BoolValue() && add->BoolValue();
    if (adding) {
        if (fs == nullptr || fs->MaxNodes() == 0) throw Refused("No Grid Defined");
        if (SelectBuf.empty()) throw Refused("Can't find Data - please use the select command");
        CutSamples s = Parse1D(*fs, x, y, z);
        BuildData1D(ti, *fs, SelectBuf, s);
        for (int i = 0; i < s.count(); ++i) {
            // Converts centimetres to the user's length unit, the same unit in which xmin and xmax
            // apply to this axis.
            px.push_back(s.position[i] / simopts.lengthScale);
            py.push_back(s.value[i]);
        }
    }

    PlotGuard guard;
    PlotWindow& w = DefaultWindow();
    if (ylabPerp->IsSpecified()) w.ylabOffset = ylabPerp->FloatValue();
    if (ynum->IsSpecified()) w.ynumPerp = 1;
    Cut& cut = w.MakeCut(graph->StringValue() ? graph->StringValue() : "", parse.IntLookup("row"),
                         parse.IntLookup("col"));
    // Checked before HandleParams, so a refused call does not change the graph's settings. The
    // result of AddLine is not looked at below, so this test is what reports a full graph.
    if (adding && static_cast<int>(cut.curves.size()) >= G1D::kMaxCurves)
        throw Refused("Exceeded the lines available for a single graph");
    cut.HandleParams(parse);
    if (clear->BoolValue()) {
        cut.Clear();
        return TCL_OK;
    }
    SetLimits(cut, lim);
    // Touched only when the option is given, so a graph once made logarithmic stays so for later
    // curves.
    if (logOpt->IsSpecified()) cut.log[0] = logOpt->BoolValue();
    if (adding) {
        // Without a name the selection text itself becomes the curve's name and its legend entry.
        std::string curve = name->IsSpecified() && name->StringValue() ? name->StringValue() : SelectBuf;
        cut.AddLine(curve, px, py, penstyle->StringValue());
    }
    cut.Plot(simopts.depthLabel);
    guard.Check();
    return TCL_OK;
}

// Adds at most one point per call to a named curve and redraws, so a script can build a chart
// while a simulation runs. Points are appended in the order they arrive and are not sorted.
int chart_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "chart");
    UserParamList& list = parse.List();
    auto* graph = new UserParamString("graph", "default", "name of the graph to work on", 0, list);
    auto* curve = new UserParamString("curve", "Drain Current", "name of the curve to work with", 0, list);
    auto* penstyle = new UserParamString("penstyle", "default", "name of the pen style to work with", 0, list);
    auto* xval = new UserParamFloat("xval", 0.0, "x value of the new point to add", 0, list);
    auto* yval = new UserParamFloat("yval", 0.0, "y value of the new point to add", 0, list);
    new UserParamBool("semilog", 0, "semilog plot?", 0, list);
    new UserParamBool("loglog", 0, " loglog plot?", 0, list);
    new UserParamBool("linlin", 0, "lin/lin plot?", 0, list);
    new UserParamBool("ylog", 0, "lin/lin plot?", 0, list);
    new UserParamBool("xlog", 0, "semilog plot?", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear existing data on the plot?", 0, list);
    AddParamsBase(parse);
    AddParamsG1D(parse);
    parse.Clear();
    int code = parse.Parser(argc, argv, "chart");
    if (code != 0) return code;

    const bool point = xval->IsSpecified() && yval->IsSpecified();
    // Half a point is refused before the window is touched. Without the curve option xval and yval
    // have no effect, so the test does not apply then.
    if (!clear->BoolValue() && curve->IsSpecified() && !point && (xval->IsSpecified() || yval->IsSpecified()))
        throw Refused("Must specify both x and y to a point to a curve on a strip chart");

    PlotGuard guard;
    PlotWindow& w = DefaultWindow();
    Chart& chart = w.MakeChart(graph->StringValue() ? graph->StringValue() : "", parse.IntLookup("row"),
                               parse.IntLookup("col"));
    if (!clear->BoolValue() && curve->IsSpecified()) {
        const std::string cname = curve->StringValue() ? curve->StringValue() : "";
        // A full chart can still take points for curves it has; only a new name is refused. This
        // also ensures that MakeCurve below does not return -1, so its result can be used as an
        // index.
        bool known = false;
        for (const XYLine& c : chart.curves) known = known || c.name == cname;
        if (!known && static_cast<int>(chart.curves.size()) >= G1D::kMaxCurves)
            throw Refused("Exceeded the lines available for a single graph");
    }
    chart.HandleParams(parse);
    if (clear->BoolValue()) {
        chart.Clear();
        return TCL_OK;
    }
    // The flags are applied in turn and later ones win: semilog with xlog ends as log x and linear
    // y, and linlin overrides them all. With no flag chosen the chart keeps its axes.
    const bool xl = chosen(parse, "xlog") != 0, yl = chosen(parse, "ylog") != 0;
    if (chosen(parse, "semilog")) chart.log[0] = 0, chart.log[1] = 1;
    if (chosen(parse, "loglog")) chart.log[0] = 1, chart.log[1] = 1;
    if (xl && !yl) chart.log[0] = 1, chart.log[1] = 0;
    if (yl && !xl) chart.log[0] = 0, chart.log[1] = 1;
    if (xl && yl) chart.log[0] = 1, chart.log[1] = 1;
    if (chosen(parse, "linlin")) chart.log[0] = 0, chart.log[1] = 0;
    // A curve named without a point is created empty, or just gets the new pen. The pen name is
    // passed on only when given; otherwise the option's default would replace the pen of an
    // existing curve at each new point.
    if (curve->IsSpecified()) {
        int k = chart.MakeCurve(curve->StringValue() ? curve->StringValue() : "",
                                penstyle->IsSpecified() ? penstyle->StringValue() : nullptr);
        if (point) {
            chart.curves[k].x.push_back(xval->FloatValue());
            chart.curves[k].y.push_back(yval->FloatValue());
        }
    }
    chart.Plot("Voltage(V)");
    guard.Check();
    return TCL_OK;
}
