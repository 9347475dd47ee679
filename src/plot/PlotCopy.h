// The plot copy of a structure: a structure named after it with "Plot"
// appended, holding one tensor-product mesh of the material "PlotMat"
// whose grid lines are the distinct node coordinates of the structure
// (at most 500 per axis). Cut lines sample at its grid lines and surface
// plots draw on it.
//
// The copy is reached only through its structure's link
// (FieldServer::plotCopy). It stands in fslist under its name unless
// another structure already holds that name; then the plot library owns
// it out of the list, so that a user's structure of that name is never
// cleared or taken over.
#ifndef TERVAN_PLOT_PLOTCOPY_H
#define TERVAN_PLOT_PLOTCOPY_H

#include <cstddef>
#include <vector>

class FieldServer;

// Grid lines per axis of the plot copy; at most this many.
constexpr std::size_t kPlotLinesMax = 500;

// Keeps a value only when it exceeds the last value kept by more than eps
// (the values ascending).
void EliminateDuplicates(std::vector<double>& v, double eps);
// Merges neighbours until at most `limit` values remain: each time the
// first smallest gap between neighbours is found and its two values are
// replaced by their mean. O(n log n).
void Shorten(std::vector<double>& v, std::size_t limit);
// The same rule, one merge per pass over the values (quadratic): the
// reference for the tests and benchmarks.
void ShortenDirect(std::vector<double>& v, std::size_t limit);

// The grid lines along an axis of the structure: the coordinate of every
// node of every mesh but the gas mesh, sorted, duplicates within
// Location::epsilon dropped, shortened to kPlotLinesMax. An axis beyond the
// structure's dimension has the single line 0.
std::vector<double> PlotAxisLines(FieldServer& f, int axis);

// The grid lines of the structure's plot copy along an axis, the copy
// rebuilt first when the structure has changed since.
const std::vector<double>& PlotGridLines(FieldServer& f, int axis);

// Rebuilds the structure's plot copy when the structure marked it stale
// (or has none) and returns it.
FieldServer* MakePlot(FieldServer& f);

// Installs MakePlot as FieldServer::makePlot and the clean-up of the copies
// the plot library holds out of fslist.
void InstallPlotCopy();

#endif
