#include "structure/Dvpram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "shell/Error.h"

namespace {

// The largest growth factor between neighbouring sub-intervals.
const double kMaxRatio = 1.5;

// The point count as an int; a count beyond the int range (tiny spacings)
// is a user's mistake, not a number to wrap.
int PointCount(double count, double a, double b, double length) {
    if (std::isnan(count) || count < 0.0) return 0;
    if (count >= static_cast<double>(INT_MAX)) {
        std::ostringstream msg;
        msg << "too many grid points: spacings " << a << " and " << b << " on an interval of " << length;
        throw TervanError(msg.str(), {"TERVAN", "GRID", "SIZE"});
    }
    return static_cast<int>(count);
}

}  // namespace

void dvpram(double a, double b, double length, int& n, double& ratio, double& first) {
    if (a == 0.0 || b == 0.0) {
        n = 0;
        return;
    }
    n = 0;
    ratio = 1.0;
    first = 1.0;
    double tol = 1e-6 * length;
    double a1 = std::min(length, a);
    double b1 = std::min(length, b);

    if (std::fabs(length - a1) <= tol && std::fabs(length - b1) <= tol) return;

    if (std::fabs(b1 - a1) <= tol) {
        // Uniform: round length / a to the nearest count of parts, halves
        // rounding down (10.5 parts give 10).
        n = PointCount(std::trunc(length / a1 - 0.49999), a, b, length);
        first = 1.0 / (n + 1);
        return;
    }

    // Graded: the end spacings are first brought within reach of each
    // other (a growth of at most 1.5 over the last third of the interval),
    // then the count is the one whose geometric series fits both ends.
    double t = (1.0 - 1.0 / kMaxRatio) * length;
    double lowA = (a1 > t + b1 / kMaxRatio) ? t + b1 / kMaxRatio : a1;
    double lowB = std::min(a1 / kMaxRatio + t, b1);
    n = PointCount(std::trunc(std::log(lowB / lowA) / std::log((length - lowA) / (length - lowB)) + 0.5), a, b,
                   length);
    if (n == 0) return;

    ratio = std::exp(std::log(lowB / lowA) / n);
    ratio = std::clamp(ratio, 1.0 / kMaxRatio, kMaxRatio);
    first = (ratio - 1.0) / (std::exp(std::log(ratio) * (n + 1)) - 1.0);
}
