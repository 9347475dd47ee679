// Summary statistics of a list of numbers as one Tcl dictionary text:
// "min .. max .. avg .. sd .. sa .. skew .. exkurt .. rms ..", numbers in
// the stream's default format (six significant digits). sd is the
// population standard deviation, sa the square root of the mean absolute
// deviation. An empty list gives min inf, max -inf and NaN elsewhere.
#ifndef TERVAN_MATH_STATS_H
#define TERVAN_MATH_STATS_H

#include <string>
#include <vector>

std::string StatsDictFromVectorDouble(const std::vector<double>& values);

#endif
