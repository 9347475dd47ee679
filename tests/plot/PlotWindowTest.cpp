// The plotting window's pane rule, the one-dimensional graphs' limits and
// dump, printing, the pens and the numeric helpers of the plots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "plot/G1D.h"
#include "plot/Pen.h"
#include "plot/SurfacePlot.h"
#include "plot/PlotWindow.h"
#include "plot/TkPlot.h"
#include "plot/XSection.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

#include "ScratchDir.h"

namespace {

// The width and height are those of one pane, not of the whole window.
std::unique_ptr<PlotWindow> NullWindow(int rows, int columns, int width = 300, int height = 200) {
    auto w = std::make_unique<PlotWindow>(rows, columns, width, height, PlotWindow::kNull);
    w->Initialize(false);
    return w;
}

// A file that cannot be opened gives an empty string, which the size checks of the callers turn
// into a failure.
std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(PlotWindow, GeometryIsPaneSizeTimesPanes) {
    auto w = NullWindow(2, 3, 300, 200);
    EXPECT_EQ(w->geometryWidth(), 900);
    EXPECT_EQ(w->geometryHeight(), 400);
}

TEST(PlotWindow, PaneRule) {
    auto w = NullWindow(1, 2);
    // A position of -1, -1 leaves the choice to the window: a graph of that name if there is one,
    // otherwise the next pane without a named graph.
    Cut& a = w->MakeCut("a", -1, -1);
    Cut& b = w->MakeCut("b", -1, -1);
    EXPECT_EQ(a.pane(), 1);
    EXPECT_EQ(b.pane(), 2);
    EXPECT_EQ(&w->MakeCut("a", -1, -1), &a);
    // By position: the pane's graph of the wanted type is kept, name and all.
    EXPECT_EQ(&w->MakeCut("other", 0, 0), &a);
    EXPECT_EQ(w->Find("other"), nullptr);
    // Every pane named: pane 0.
    Cut& c = w->MakeCut("c", -1, -1);
    EXPECT_EQ(&c, &a);
    // A chart replaces the cut of its pane.
    Chart& chart = w->MakeChart("chart", 0, 1);
    EXPECT_EQ(w->Type(0, 1), Graph::kChart);
    EXPECT_EQ(w->Find("chart"), &chart);
    EXPECT_EQ(w->Find("b"), nullptr);
    // Outside the window.
    EXPECT_THROW(w->MakeCut("x", 1, 0), TervanError);
    EXPECT_THROW(w->MakeCut("x", 0, 2), TervanError);
    EXPECT_EQ(w->Type(0, 0), Graph::kCut);
}

TEST(PlotWindow, RefusesWhatPlplotWouldEndTheProcessFor) {
    PlotWindow noFile(1, 1, 100, 100, PlotWindow::kPngcairo);
    EXPECT_THROW(noFile.Initialize(false), TervanError);
    PlotWindow badFile(1, 1, 100, 100, PlotWindow::kPngcairo, "/no/such/dir/x.png");
    EXPECT_THROW(badFile.Initialize(false), TervanError);
    PlotWindow absent(1, 1, 100, 100, PlotWindow::kAqt);
    try {
        absent.Initialize(false);
        FAIL() << "aqt accepted";
    } catch (const TervanError& e) {
        EXPECT_NE(std::string(e.what()).find("null"), std::string::npos) << e.what();
    }
}

TEST(G1D, LimitsWidenNarrowAndEmptyRanges) {
    auto w = NullWindow(1, 1);
    Chart& c = w->MakeChart("c", 0, 0);
    int k = c.MakeCurve("a", nullptr);
    c.curves[k].x = {100, 100.5};
    c.curves[k].y = {3, 3};
    c.Plot("x");
    // The range of 0.5 is widened by 1 % at each end, which is 0.005. The limits are held as low
    // x, high x, low y, high y.
    EXPECT_DOUBLE_EQ(c.limit[0], 100 - 0.005);
    EXPECT_DOUBLE_EQ(c.limit[1], 100.5 + 0.005);
    // A constant: 1 % of the value either side; at 0, 1.
    EXPECT_DOUBLE_EQ(c.limit[2], 3 - 0.03);
    EXPECT_DOUBLE_EQ(c.limit[3], 3 + 0.03);
    // Limits that were not given are worked out afresh by each Plot, so the new values replace the
    // earlier ones.
    c.curves[k].y = {0, 0};
    c.Plot("x");
    EXPECT_DOUBLE_EQ(c.limit[2], -1);
    EXPECT_DOUBLE_EQ(c.limit[3], 1);
    // Given limits stay.
    c.limit[0] = 50, c.limitGiven[0] = 1;
    c.Plot("x");
    EXPECT_DOUBLE_EQ(c.limit[0], 50);
}

TEST(G1D, LogAxisLimitsInDataUnits) {
    auto w = NullWindow(1, 1);
    Chart& c = w->MakeChart("c", 0, 0);
    c.log[1] = 1;
    int k = c.MakeCurve("a", nullptr);
    c.curves[k].x = {1, 2, 3};
    // Zero has no logarithm and must not pull the lower limit down. The limits run from 1e-6 to
    // 1e-3 with no margin added.
    c.curves[k].y = {1e-6, 1e-3, 0};
    c.Plot("x");
    EXPECT_NEAR(std::log10(c.limit[2]), -6, 1e-9);
    EXPECT_NEAR(std::log10(c.limit[3]), -3, 1e-9);
}

TEST(G1D, CurvesPensAndDump) {
    InitPens();
    auto w = NullWindow(1, 1);
    Cut& cut = w->MakeCut("cut", -1, -1);
    ASSERT_EQ(cut.AddLine("a", {1, 2}, {3, 4}, nullptr), 0);
    ASSERT_EQ(cut.AddLine("b", {5}, {6}, "def3"), 0);
    ASSERT_EQ(cut.AddLine("a", {7}, {8}, nullptr), 0);
    EXPECT_EQ(cut.curves[0].pen, FindPen("def1"));
    EXPECT_EQ(cut.curves[1].pen, FindPen("def3"));
    EXPECT_EQ(cut.curves[2].pen, FindPen("def1"));  // the pen of the earlier "a"
    // Drops the second "a" so that two curves of unequal length remain; in the dump the shorter
    // one leaves its cells blank in the second row.
    cut.curves.pop_back();
    TclInterp_cl ti(Tcl_CreateInterp());
    cut.Dump(ti);
    EXPECT_EQ(ti.Result(),
              "aX,aY,bX,bY,\n"
              "1.000000e+00,3.000000e+00,5.000000e+00,6.000000e+00,\n"
              "2.000000e+00,4.000000e+00,, ,\n");
    Tcl_DeleteInterp(ti.interp());
    while (cut.curves.size() < G1D::kMaxCurves) cut.curves.emplace_back();
    // The list is full now: AddLine reports this with 1, where 0 means success, and MakeCurve with
    // -1, because it otherwise returns an index.
    EXPECT_EQ(cut.AddLine("z", {1}, {1}, nullptr), 1);
    EXPECT_EQ(cut.MakeCurve("z", nullptr), -1);
}

TEST(Pens, DefaultsAndLookup) {
    InitPens();
    Pen* p = FindPen("def3");
    ASSERT_NE(p, nullptr);
    // Pen names count from 1 and the table from 0, so def3 is entry 2.
    EXPECT_EQ(p - &Pens()[0], 2);
    EXPECT_EQ(p->color, 3);
    EXPECT_EQ(p->width, 2.0);
    EXPECT_EQ(FindPen("def16"), nullptr);
    EXPECT_EQ(Pens()[0].String(), "Pen def1 Width 2.000000e+00 Symb 0  Black");
}

TEST(PlotWindow, PrintWritesPostScriptOfThePictureAndLeavesTheWindow) {
    tervan_test::ScratchDir dir("tervan-plot");
    std::string png = dir.File("out.png");
    std::string picture = png + ".ps", blank = png + ".blank.ps";
    {
        PlotWindow w(1, 1, 300, 300, PlotWindow::kPngcairo, png);
        w.Initialize(false);
        // Printed before any graph exists, as the baseline for the size check below: the picture
        // with the curve must be more than 2000 bytes larger.
        w.Print(blank);
        Cut& cut = w.MakeCut("cut", -1, -1);
        std::vector<double> x, y;
        for (int i = 0; i < 200; ++i) x.push_back(i), y.push_back(i * i);
        cut.AddLine("curve", x, y, nullptr);
        cut.Plot("x");
        w.Print(picture);
        // A file that takes no data, or has no directory, is an error.
        EXPECT_THROW(w.Print("/dev/full"), TervanError);
        EXPECT_THROW(w.Print("/no/such/dir/x.ps"), TervanError);
    }
    std::string ps = Slurp(picture);
    ASSERT_GE(ps.size(), 4u);
    EXPECT_EQ(ps.substr(0, 4), "%!PS");
    EXPECT_GT(ps.size(), Slurp(blank).size() + 2000);
    // The window still wrote its own picture when it ended.
    std::string image = Slurp(png);
    ASSERT_GT(image.size(), 1000u);
    // A PNG file starts with a byte that is not a letter, so its name begins at index 1.
    EXPECT_EQ(image.substr(1, 3), "PNG");
}

TEST(PlotNumbers, LevelsExtentAndCanvasFactor) {
    std::vector<double> t = LevelTable(0, 1, 10);
    // Ten intervals have eleven bounds, both ends included; level 3 is 0 + 3 * 0.1.
    ASSERT_EQ(t.size(), 11u);
    EXPECT_DOUBLE_EQ(t[3], 0.3);
    EXPECT_DOUBLE_EQ(t[10], 1.0);
    double e[4];
    ProjectedExtent(0, 90, e);
    // The two low bounds come first, then the two high ones: a square of side 1 centred on the
    // origin.
    EXPECT_NEAR(e[0], -0.5, 1e-12);
    EXPECT_NEAR(e[1], -0.5, 1e-12);
    EXPECT_NEAR(e[2], 0.5, 1e-12);
    EXPECT_NEAR(e[3], 0.5, 1e-12);
    EXPECT_NEAR(TkPlotFactor(1), 654.545454545, 1e-6);
    EXPECT_NEAR(TkPlotFactor(-10), 54.545454545, 1e-6);
    double lo = 5, hi = 5;
    // An empty range is widened by 1 % of its value on each side, here 0.05 around 5.
    WidenEmpty(lo, hi);
    EXPECT_DOUBLE_EQ(lo, 4.95);
    EXPECT_DOUBLE_EQ(hi, 5.05);
}
