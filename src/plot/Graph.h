// The graph of one pane of the plotting window: the base every kind shares
// (one-dimensional cuts and charts, cross-sections, perspective surfaces),
// the options every plot command declares for its graph, and the helpers
// of drawing through PLplot.
#ifndef TERVAN_PLOT_GRAPH_H
#define TERVAN_PLOT_GRAPH_H

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "plot/MarginText.h"

class ParamParse;
class PlotWindow;
class TclInterp_cl;
class UserParamFloat;
class plstream;

class Graph {
public:
    // Type codes.
    enum { kChart = 0, kCut = 1, kXSection = 2, kPerspective = 3 };

    Graph(PlotWindow& window, const std::string& name, int pane);
    virtual ~Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Labels, title and limits back to their start.
    virtual void Clear();
    virtual int Type() const = 0;
    // Copies `xlab`, `ylab` and `title` when the user gave them.
    virtual void HandleParams(ParamParse& parse);
    // Prints "Inside Graph Window Print <file>" and prints the window.
    virtual void Print(const std::string& file);
    // Writes the graph's data into the result; the base writes nothing.
    virtual void Dump(TclInterp_cl&) {}

    const std::string& name() const { return name_; }
    int pane() const { return pane_; }
    PlotWindow& window() const { return *window_; }
    plstream& stream() const;
    // Advances to the graph's pane and clears it.
    void StartPane();
    // StartPane in two steps: between them, texts may be measured
    // (TextLength) on a neutral viewport of the pane.
    void EnterPane();
    void ClearPane();
    // Sets the viewport from margins in millimetres of the pane (left,
    // right edge, bottom, top edge); one that leaves no room falls back to
    // fixed fractions.
    void Viewport(double left, double right, double bottom, double top, double W, double H);
    // The pane's size in millimetres.
    void PaneSize(double& W, double& H);

    // Limit flags and limits: x minimum, x maximum, y minimum, y maximum.
    int limitGiven[4] = {0, 0, 0, 0};
    double limit[4];
    std::string xlab, ylab, title;  // empty: none
    // The viewport and the boxes of the texts around it as last drawn
    // (graphs that place their margin texts keep them).
    Frame frame;
    std::vector<TextBox> texts;

protected:
    PlotWindow* window_;
    std::string name_;
    int pane_;  // pane index + 1, the PLplot subpage
};

// Declares `epscairo`, `pstf`, `png`, `file`, `xlab`, `ylab`, `title`,
// `row` and `col`.
void AddParamsBase(ParamParse& parse);

// Refuses (TervanError naming the command and option) a given value that
// is not a finite number: PLplot loops without end on such limits.
void RequireFinite(const char* command, std::initializer_list<UserParamFloat*> options);

// Refuses a range PLplot cannot divide into ticks: an end or the width
// that is not finite. `what` names the axis in the message.
void RequireDrawable(double lo, double hi, const std::string& what);

// Widens an empty range [lo, hi] (a constant) by 1 % of the value, 1 at 0,
// so that PLplot never gets equal limits.
void WidenEmpty(double& lo, double& hi);

// Wraps the PLplot calls of one command: a PLplot error reported during
// them (PLplot's abort messages) makes Check throw TervanError with it.
class PlotGuard {
public:
    PlotGuard();
    ~PlotGuard();
    // Throws when PLplot reported an error since the guard was made.
    void Check();
};

// Installs the handlers that turn PLplot's errors into exceptions and
// messages (once).
void InstallPlplotHandlers();

#endif

// The parameter-database value "plot" <key> when it exists, else `def`;
// the interpreter's result is left as it was.
double PlotParam(const char* key, double def);
