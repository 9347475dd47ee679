// Proper orthogonal decomposition of a family of solutions: modes from the
// correlation matrix of training expressions, and straight-line fits of
// the mode coefficients of training fields against a bias.
#ifndef TERVAN_DEVICE_POD_H
#define TERVAN_DEVICE_POD_H

#include <string>
#include <vector>

class FieldServer;
class TclInterp_cl;

// Mode computation: the correlation matrix C(i, j) = integral(d_i d_j) / n
// of the n training expressions over the bulk meshes, its eigenpairs, and
// for every eigenvalue whose ratio to the largest reaches `cutoff`, largest
// first, the node field baseName + counter (from 1) holding
// sum_i v_i d_i / (ratio n). Returns the names made. Refused with
// TervanError before any field is made: no training text, a text that does
// not integrate, a largest eigenvalue that is not positive. A mode field
// that cannot be made ends the walk with its error; the modes made before
// it remain.
std::vector<std::string> PodModes(TclInterp_cl& interp, FieldServer& f, const std::vector<std::string>& data,
                                  const std::string& baseName, double cutoff);

// Fit: per training field j the least-squares coefficients of its node
// values (bulk meshes) on the mode fields, then per mode the straight line
// coefficient = intercept + slope * bias. Returns intercept and slope per
// mode, in mode order. Refused with TervanError: lists of different
// lengths, fewer than two training fields, no mode, a name that is no real
// node field, a bias that is not a number, a degenerate fit.
std::vector<double> PodFit(FieldServer& f, const std::vector<std::string>& modes,
                           const std::vector<std::string>& data, const std::vector<std::string>& bias);

#endif
