// Cross-section plots: a two-dimensional structure seen from above its cut
// plane, with its material outlines (optionally filled), mesh edges,
// contacts, the plot variable as filled colour levels and contour lines, a
// colour bar and the axes; and the `plot2d` command.
#ifndef TERVAN_PLOT_XSECTION_H
#define TERVAN_PLOT_XSECTION_H

#include <tcl.h>

#include <string>
#include <vector>

#include "plot/Graph.h"
#include "plot/Pen.h"

class FieldServer;
class Mesh;

// The plot variable sampled on the plot copy's grid lines: value[i][j] at
// lateral line i and depth line j (PLplot's first index is horizontal).
struct PlotGridValues {
    std::vector<double> lateral, depth;  // centimetres
    std::vector<double> value;           // lateral.size() x depth.size()
    std::vector<char> inside;
    double lo = 0, hi = 0;  // range over the points inside
    bool any = false;

    double& at(size_t i, size_t j) { return value[i * depth.size() + j]; }
};

// Evaluates `text` at every grid line crossing of the structure's plot
// copy (z = 0). Refused (TervanError) when the text does not compile on a
// bulk mesh or gives a value that is not a scalar.
PlotGridValues EvaluateOnPlotGrid(TclInterp_cl& interp, FieldServer& f, const std::string& text);

// Where the colour bar and its units go: the bar's viewport (fractions of
// the pane: left, right, bottom, top) and the units' displacement below
// it and position along it.
struct UnitsPlace {
    double bar[4] = {0.955, 0.98, 0.15, 0.9};
    double disp = 1.5, pos = 0.5;
    // The depth numbers when one is left out (it met a lateral number in
    // the corner), else none.
    ShownNumbers depth;
    bool custom = false;
    // The colour bar's numbers, written by the graph (PLplot would put a
    // scaled bar's multiplier outside the pane), and the multiplier's place
    // beside the bar (side, disp, pos of mtex), empty when unscaled.
    ShownNumbers barNumbers;
    std::string multiplier, multiplierSide = "t";
    double multiplierDisp = 1.0, multiplierPos = 0.5;
};

class XSection : public Graph {
public:
    XSection(PlotWindow& window, FieldServer& f, const std::string& name, int pane);

    int Type() const override { return kXSection; }
    // Forgets outlines, contacts, grid, levels and units; keeps limits,
    // factors, labels and the other flags.
    void Clear() override;
    // Shows the structure: another one than before drops the outlines and
    // contacts, as Clear does.
    void Bind(FieldServer& f);
    FieldServer* structure() const { return fs_; }

    // Draws the pane. Everything that can be refused (an expression that
    // does not compile, a value of the wrong kind) is checked before the
    // first PLplot call.
    void Draw(TclInterp_cl& interp);
    // The colour bar's viewport as last drawn (pane millimetres; all 0
    // without a bar).
    Frame barFrame;
    // The colour bar beside the viewport (pane millimetres) and its units
    // below it, where they meet no number; records the texts' boxes.
    UnitsPlace PlaceUnits(plstream& pls, double W, double H, double vl, double vr, double vb, double vt,
                          const double wl[4], const std::string& bottom, const std::string& left,
                          const std::string& titleText, const std::vector<double>& barTable, double h);
    // One outline per boundary loop of the mesh, filled with `color`
    // (-1: outline only); a loop already held with that colour is skipped.
    void BorderPlot(Mesh& m, int color);
    // Adds the structure's contact of that name with the pen of that name,
    // or a blue pen of width 5 named after it; 1 when there is no such
    // contact. A contact already shown with that pen is not added again.
    int AddContact(const std::string& name, const char* pen);
    void SetContours(int colors, int lines, int labels, int colorbar, const std::string& units);
    void SetFlow(double scale);
    // A line in plot coordinates (lateral first) in a colour.
    void Connect(int color, double x1, double y1, double x2, double y2);

    struct Outline {
        std::string name;
        std::vector<double> lateral, depth;  // plot units, without the factors
        int fill = -1;
    };
    struct Contact {
        std::string name;
        Pen* pen = nullptr;  // a pen of the table; null: `own`
        Pen own;
    };

    int valueGiven[2] = {0, 0};
    double valueLimit[2] = {0, 0};
    double valueMin = 0, valueMax = 0;
    int ignoreAspect = 1;
    int gas = 0;
    double depthFactor = 1.0, lateralFactor = 1.0;
    std::vector<Outline> outlines;
    int newColor = 0;
    std::vector<Contact> contacts;
    int grid = 0, gasGrid = 0;
    int lineLevels = 0, colorLevels = 0;
    int labels = 0, colorBar = 0;
    std::string expression, units, flowExpression, displacement;
    double flowScale = 1.0;

private:
    void ClearData();
    void PlotGrid(TclInterp_cl& interp);
    void PlotContacts();

    FieldServer* fs_;
};

// The level table: n + 1 values from lo to hi.
std::vector<double> LevelTable(double lo, double hi, int n);

int plot2d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
