// The texts around one-dimensional graphs: where they go when they do not
// all fit, checked on the pictures PLplot writes (python3-pil reads them:
// every box inside the picture and apart from the others, and no ink of
// text outside the boxes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>

#include <tcl.h>

#include "../mesh/MeshTestSupport.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "pde/PlotVariable.h"
#include "plot/G1D.h"
#include "plot/MarginText.h"
#include "plot/PlotWindow.h"
#include "plot/XSection.h"
#include "shell/TclInterp.h"

#include "ScratchDir.h"

namespace {

struct Shape {
    int width, height, columns;
};

// Draws one graph into pane 0 of a PNG window and checks its picture.
// `make` fills the graph and draws it.
template <class G, class Make>
std::string Check(const Shape& shape, bool perp, Make make) {
    // Removed at the end of the run unless a picture failed its check.
    static tervan_test::ScratchDir dir("tervan-text");
    static int count = 0;
    const std::string png = dir.File("g" + std::to_string(++count) + ".png");
    const std::string list = png + ".boxes";
    auto w = std::make_unique<PlotWindow>(1, shape.columns, shape.width, shape.height, PlotWindow::kPngcairo, png);
    w->Initialize(false);
    w->ynumPerp = perp ? 1 : 0;
    G& g = make(*w);
    // Pane millimetres to picture pixels (pane 0: the upper left one).
    double W = 0, H = 0;
    g.PaneSize(W, H);
    const double sx = shape.width / W, sy = shape.height / H;
    std::ofstream out(list);
    auto put = [&](const char* kind, double x0, double y0, double x1, double y1, const std::string& text) {
        out << kind << " " << x0 * sx << " " << (H - y1) * sy << " " << x1 * sx << " " << (H - y0) * sy << " "
            << text << "\n";
    };
    put("frame", g.frame.left, g.frame.bottom, g.frame.right, g.frame.top, "");
    if constexpr (std::is_same<G, XSection>::value)
        put("frame", g.barFrame.left, g.barFrame.bottom, g.barFrame.right, g.barFrame.top, "");
    for (const TextBox& b : g.texts) put("text", b.x0, b.y0, b.x1, b.y1, b.text);
    // The legend sits inside the frame.
    out.close();
    EXPECT_FALSE(g.texts.empty());
    w.reset();
    const std::string cmd = "/usr/bin/python3 " TERVAN_PLOT_TESTS "/textboxes.py " + png + " " + list + " 2>&1";
    std::string report;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) report += buf;
    int status = p != nullptr ? pclose(p) : -1;
    if (status != 0 && report.empty()) report = "checker failed to run";
    if (report.empty()) {
        std::remove(png.c_str());
        std::remove(list.c_str());
    } else {
        dir.Keep();
        report += png + "\n";
    }
    return report;
}

const Shape kShapes[] = {{400, 400, 1}, {300, 300, 1}, {300, 300, 2}};

// Ten decades of doping along a column, as plot1d log draws them.
Cut& Profile(PlotWindow& w) {
    Cut& cut = w.MakeCut("Profile", 0, 0);
    std::vector<double> x, y;
    for (int i = 0; i <= 100; ++i) x.push_back(0.01 * i), y.push_back(1e20 * std::exp(-23.0 * 0.01 * i));
    cut.AddLine("1e20*exp(-23.0*x)", x, y, nullptr);
    cut.log[0] = 1;
    cut.Plot("Depth (#gmm)");
    return cut;
}

Chart& Semilog(PlotWindow& w) {
    Chart& chart = w.MakeChart("IV", 0, 0);
    int k = chart.MakeCurve("I", nullptr);
    for (int i = 0; i <= 10; ++i) chart.curves[k].x.push_back(i), chart.curves[k].y.push_back(std::pow(10.0, i - 12));
    chart.log[1] = 1;
    chart.Plot("Voltage(V)");
    return chart;
}

Chart& Scaled(PlotWindow& w, const std::string& ylab) {
    Chart& chart = w.MakeChart("C", 0, 0);
    int k = chart.MakeCurve("C", nullptr);
    for (int i = 0; i <= 10; ++i) chart.curves[k].x.push_back(i), chart.curves[k].y.push_back(1e31 * i);
    chart.title = "Capacitance";
    chart.ylab = ylab;
    chart.Plot("Voltage(V)");
    return chart;
}

}  // namespace

TEST(MarginText, TenDecadesOfProfile) {
    for (const Shape& s : kShapes)
        for (bool perp : {false, true})
            EXPECT_EQ(Check<Cut>(s, perp, Profile), "") << s.width << " " << s.columns << " perp " << perp;
}

TEST(MarginText, TenDecadesOfChart) {
    for (const Shape& s : kShapes)
        for (bool perp : {false, true})
            EXPECT_EQ(Check<Chart>(s, perp, Semilog), "") << s.width << " " << s.columns << " perp " << perp;
}

TEST(MarginText, ScaledAxisWithTitles) {
    for (const Shape& s : kShapes)
        for (bool perp : {false, true})
            for (const char* ylab : {"Current (mA)", "Capacitance (F/cm#u2#d)"})
                EXPECT_EQ(Check<Chart>(s, perp, [&](PlotWindow& w) -> Chart& { return Scaled(w, ylab); }), "")
                    << s.width << " " << s.columns << " perp " << perp << " " << ylab;
}

// A cross-section of doping from 1e15 to 1e19 over 2 x 2 um with a colour
// bar, at pane widths from 200 to 1200 pixels: drawn in log10 levels, and
// linear (the bar's numbers scaled by 10^19, the multiplier above the bar).
TEST(MarginText, ColourBarUnits) {
    TclInterp_cl interp(Tcl_CreateInterp(), 1);
    FieldServer f("Bar");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    meshtest::Rect(m, 0, 2e-4, 20, 0, 2e-4, 20);
    m.SetDim(2);
    m.BuildBoundary();
    auto* q = new RealData(f, Element::kNode, "Q");
    auto* c = new RealData(f, Element::kNode, "C");
    for (Node* n : m.Nodes()) {
        (*c)[*n] = 1e15 + 1e19 * n->position().x / 2e-4;
        (*q)[*n] = std::log10((*c)[*n]);
    }
    const std::string kept = SelectBuf;
    struct Bar {
        const char* select;
        const char* units;
    } bars[] = {{"Q", "log10(cm-3)"}, {"C", "cm-3"}};
    const Shape shapes[] = {{200, 200, 1}, {200, 200, 2}, {300, 300, 1}, {400, 400, 1}, {400, 300, 2},
                            {500, 400, 1}, {600, 600, 1}, {600, 600, 2}, {700, 500, 1}, {700, 700, 1},
                            {800, 600, 1}, {900, 700, 1}, {1000, 500, 1}, {1200, 900, 1}, {1200, 600, 2}};
    for (const Bar& bar : bars)
        for (const Shape& shape : shapes) {
            SelectBuf = bar.select;
            // The bar's units and multiplier keep half a millimetre from
            // every other text (touching texts read as one: "1.5V").
            std::string close;
            bool scaled = false;
            EXPECT_EQ(Check<XSection>(shape, false,
                                      [&](PlotWindow& w) -> XSection& {
                                          XSection& x = w.MakeXSection(f, "Bar", 0, 0);
                                          for (Mesh* b : f.bulkMeshes()) x.BorderPlot(*b, -1);
                                          x.SetContours(10, 0, 0, 1, bar.units);
                                          x.Draw(interp);
                                          for (const TextBox& a : x.texts) {
                                              const bool multiplier = a.text.rfind("(x10", 0) == 0;
                                              scaled = scaled || multiplier;
                                              if (a.text != bar.units && !multiplier) continue;
                                              for (const TextBox& b : x.texts)
                                                  if (&a != &b && Meets(a, b, 0.5)) close += a.text + "/" + b.text + " ";
                                          }
                                          return x;
                                      }),
                      "")
                << bar.select << " " << shape.width << "x" << shape.height << " " << shape.columns;
            EXPECT_EQ(close, "") << bar.select << " " << shape.width << "x" << shape.height << " " << shape.columns;
            EXPECT_EQ(scaled, bar.select[0] == 'C');
        }
    SelectBuf = kept;
}

TEST(MarginText, DecadeNumbersEveryStep) {
    AxisNumbers n = DecadeNumbers(-12.1, -1.9, 5);
    ASSERT_EQ(n.text.size(), 2u);
    EXPECT_EQ(n.text[0], "10#u-10");
    EXPECT_EQ(n.text[1], "10#u-5");
    EXPECT_EQ(DecadeNumbers(-0.5, 20.2, 1).text.size(), 21u);
}

TEST(MarginText, LinearNumbersAsPlplotWritesThem) {
    struct Case {
        double lo, hi;
        const char* first;
        const char* last;
        const char* exponent;
    } cases[] = {{0, 1, "0.0", "1.0", ""},   {0, 10, "0", "10", ""},     {-0.03, 2.03, "0.0", "2.0", ""},
                 {0, 1e32, "0.0", "1.0", "(x10#u32#d)"}, {0.0001, 0.0009, "2", "8", "(x10#u-4#d)"}};
    for (const Case& c : cases) {
        AxisNumbers n = LinearNumbers(c.lo, c.hi, 4);
        ASSERT_FALSE(n.text.empty());
        EXPECT_EQ(n.text.front(), c.first) << c.lo << " " << c.hi;
        EXPECT_EQ(n.text.back(), c.last) << c.lo << " " << c.hi;
        EXPECT_EQ(n.exponent, c.exponent) << c.lo << " " << c.hi;
    }
}
