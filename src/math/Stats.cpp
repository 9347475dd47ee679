/*
 * Reduces a list to its summary statistics in two passes: the first finds the extremes and the
 * sums behind the mean, and the second needs that finished mean to sum the deviations from it.
 */
#include "math/Stats.h"

#include <cmath>
#include <limits>
#include <sstream>

std::string StatsDictFromVectorDouble(const std::vector<double>& values) {
    const double n = static_cast<double>(values.size());
    double mn = std::numeric_limits<double>::infinity(), mx = -mn;
    double s1 = 0.0, s2 = 0.0;
    for (double v : values) {
        if (v < mn) mn = v;
        if (v > mx) mx = v;
        s1 += v;
        s2 += v * v;
    }
    const double avg = s1 / n;
    const double rms = std::sqrt(s2 / n);
    double absDev = 0.0, m2 = 0.0, m3 = 0.0, m4 = 0.0;
    for (double v : values) {
        double d = v - avg;
        absDev += std::fabs(d);
        m2 += d * d;
        m3 += d * d * d;
        m4 += d * d * d * d;
    }
    const double sa = std::sqrt(absDev / n);
    const double sd = std::sqrt(m2 / n);
    const double skew = m3 / (sd * sd * sd * n);
    // A normal distribution gives 0 here. For 1, 2, 3, m4 is 2 and sd^4 is 4/9, so 2 / (4/9 * 3) -
    // 3 = -1.5.
    const double exkurt = m4 / (sd * sd * sd * sd * n) - 3.0;
    std::ostringstream os;
    os << "min " << mn << " max " << mx << " avg " << avg << " sd " << sd << " sa " << sa << " skew " << skew
       << " exkurt " << exkurt << " rms " << rms;
    return os.str();
}
