// One-dimensional graphs: curves of x-y points drawn with pens, with a
// legend. A Cut holds profiles of the plot variable along cut lines
// (`plot1d`); a Chart grows curves one point at a time (`chart`).
#ifndef TERVAN_PLOT_G1D_H
#define TERVAN_PLOT_G1D_H

#include <tcl.h>

#include <string>
#include <vector>

#include "plot/Graph.h"

struct Pen;

// One curve.
struct XYLine {
    std::string name;
    std::vector<double> x, y;
    Pen* pen = nullptr;  // a pen of the table, or none

    int count() const { return static_cast<int>(x.size()); }
    // Draws the curve; `index` is its number in the graph (the colour
    // without a pen). Log axes take log10 of the values, leaving out
    // non-positive ones.
    void Draw(plstream& pls, int index, bool xlog = false, bool ylog = false) const;
};

class G1D : public Graph {
public:
    static constexpr int kMaxCurves = 1024;

    G1D(PlotWindow& window, const std::string& name, int pane) : Graph(window, name, pane) {}

    void Clear() override;
    // The base's options and the legend position.
    void HandleParams(ParamParse& parse) override;
    // Writes the curves as comma-separated text into the result.
    void Dump(TclInterp_cl& interp) override;
    // Draws with these labels (empty: none) and axis kinds.
    void Plot(const std::string& xlabel, const std::string& ylabel, const std::string& title, bool xlog, bool ylog);
    // The index of the curve of that name, added when absent; a given pen
    // name sets its pen. -1 when 1024 curves are in use.
    int MakeCurve(const std::string& name, const char* pen);

    std::vector<XYLine> curves;
    int legendX = 2;  // 0 left, 1 centre, 2 right
    int legendY = 0;  // 0 top, 1 middle, 2 bottom
    int log[2] = {0, 0};
};

class Cut : public G1D {
public:
    using G1D::G1D;
    int Type() const override { return kCut; }
    // Appends a new curve; 1 when 1024 curves are in use.
    int AddLine(const std::string& name, const std::vector<double>& x, const std::vector<double>& y, const char* pen);
    // Draws: x label or `xdefault`, linear x, y logarithmic with log[0].
    void Plot(const std::string& xdefault);
};

class Chart : public G1D {
public:
    using G1D::G1D;
    int Type() const override { return kChart; }
    void Plot(const std::string& xdefault);
};

// The legend options `leg.left` ... `leg.bottom`.
void AddParamsG1D(ParamParse& parse);

int plot1d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int chart_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
