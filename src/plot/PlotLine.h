// A line made of several point chains, joined end to end wherever their
// end points coincide. The line owns PlotSegDynamic copies of the chains
// given to it and hands them its tolerances.
#ifndef TERVAN_PLOT_PLOTLINE_H
#define TERVAN_PLOT_PLOTLINE_H

#include <iosfwd>
#include <string>

#include "plot/PlotSeg.h"

class PlotLine {
public:
    PlotLine() : chains_(4) {}
    explicit PlotLine(int n) : chains_(n > 0 ? n : 4) {}
    // Copies of every chain with the source's tolerances; no evaluation
    // cache.
    PlotLine(const PlotLine& o);
    PlotLine& operator=(const PlotLine&) = delete;
    ~PlotLine() = default;

    // Stores a copy of s (with the line's tolerances) unless a chain held
    // already includes it. The caller keeps s.
    void Append(PlotSeg& s);
    // The line's tolerances, and those of every chain held. Call before the
    // first Append.
    void SetTolerance(double x, double y);
    // Joins the chains into as few as possible: scans until a scan joins
    // nothing; a scan tries each chain A in order against every later
    // chain B and, on the first join, deletes B and starts over. Chain ends
    // are found through a hash of tolerance-sized cells, which gives the
    // scan's result without its quadratic cost (chains of differing
    // tolerances take the scan itself).
    void Condense();
    // The scan as stated, for the tests and benchmarks.
    void CondenseDirect();
    // The value-axis coordinate at a position of the argument axis on the
    // chain of that label (or, failing that, another chain covering the
    // position, or the nearer end of the line).
    double evaluate(double position, const char* label);

    PlotSegList& chains() { return chains_; }
    const PlotSegList& chains() const { return chains_; }
    int Count() const { return chains_.count(); }
    const PlotSeg& Chain(int i) const { return *chains_[i]; }

    double xtol = 0.0;
    double ytol = 0.0;
    // Read by evaluate: 0 x, 1 y, 2 z.
    int argAxis = 0;
    int valueAxis = 1;

private:
    PlotSegList chains_;
    PlotSeg* cached_ = nullptr;
    int cachedIndex_ = 0;
};

// The chains in order, separated by one empty line.
std::ostream& operator<<(std::ostream& os, const PlotLine& l);

#endif
