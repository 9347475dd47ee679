// The tables of print1d and layers: the plot variable along a cut line as
// rows of distance, value and material, and as one row per material layer
// with its start, finish and integral. Distances are in the user's length
// unit; the integral is over centimetres.
#ifndef TERVAN_PLOT_CUTTABLES_H
#define TERVAN_PLOT_CUTTABLES_H

#include <string>

struct CutSamples;

// The header "{   Distance\t     Value\t Material }\n" and a row
// "{ %12.5e\t%12.5e\t %s }\n" per sample.
std::string Print1DTable(const CutSamples& s);

// The header and a row "{%12.5e\t%12.5e\t%12.5e\t%s}\n" per layer: one
// mesh's stretch of the line (a stretch that no mesh holds, such as a gas
// gap, ends it and makes no row), split again where the value changes sign,
// integrated by the trapezoid rule (exactly at the zero of a sign change).
// No samples: the header alone.
std::string LayersTable(const CutSamples& s);

#endif
