/*
 * Reads number pairs from text, turns them into a strictly ascending table and interpolates in it.
 * ReadProfilePoints keeps each point's line number so that the ProfileTable constructor can still
 * name the line when a scaled position is out of range or out of order. The constructor stores
 * clamped values or their logarithms, and At relies on the same linear_ setting to read them back.
 */
#include "plot/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>

#include "shell/Error.h"
#include "shell/InputFile.h"

namespace {

[[noreturn]] void Refuse(const std::string& what, const std::string& file, long line) {
    throw TervanError("Profile: " + what + " in " + file + " line " + std::to_string(line),
                      {"TERVAN", "READ", file, std::to_string(line)});
}

}  // namespace

std::vector<ProfilePoint> ReadProfilePoints(std::istream& in, const std::string& file) {
    std::vector<ProfilePoint> points;
    std::string text;
    long line = 0;
    // The line about to be read is line + 1; the counter moves only once the read has succeeded.
    // Comments and skipped lines count too, so reported numbers match the file.
    while (BoundedGetline(in, text, file, line + 1)) {
        ++line;
        if (!text.empty() && text[0] == '#') continue;
        size_t start = text.find_first_of("-.0123456789");
        if (start == std::string::npos) continue;
        const char* p = text.c_str() + start;
        char* end = nullptr;
        errno = 0;
        double x = std::strtod(p, &end);
        if (end == p) continue;
        // ERANGE can mean underflow as well as overflow, and the size test separates them: 1e-400
        // comes back tiny or 0 and is kept, while 1e400 comes back as HUGE_VAL and is refused.
        bool rangeX = errno == ERANGE && std::fabs(x) > 1.0;
        const char* q = end;
        errno = 0;
        double y = std::strtod(q, &end);
        if (end == q) continue;
        bool rangeY = errno == ERANGE && std::fabs(y) > 1.0;
        if (!std::isfinite(x) || !std::isfinite(y) || rangeX || rangeY) Refuse("a number that is not finite", file, line);
        points.push_back({x, y, line});
    }
    return points;
}

ProfileTable::ProfileTable(std::vector<ProfilePoint> points, const ProfileOptions& o, const std::string& file)
    : ymin_(o.ymin), linear_(o.linear) {
    std::vector<double> xs(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        xs[i] = (points[i].x - o.offset) * o.xscale * o.unit;
        if (!std::isfinite(xs[i])) Refuse("a position that offset and xscale take out of range", file, points[i].line);
    }
    // Indexes are sorted rather than points, so xs and points stay aligned with each other in file
    // order.
    std::vector<size_t> order(points.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (o.order) {
        // Stable, so that of equal positions the later line stays later.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
    } else {
        for (size_t i = 1; i < xs.size(); ++i)
            if (xs[i] < xs[i - 1]) Refuse("a position below the one before (give orderData to sort)", file, points[i].line);
    }
    for (size_t k : order) {
        double y = points[k].y;
        double stored;
        // For a positive ymin the clamp works on magnitude, so large negative values survive: with
        // ymin 1, -5 stays -5, while 0.5 and -0.5 both become 1.
        if (linear_)
            stored = (y > ymin_ || y < -ymin_) ? y : ymin_;
        else
        {
            double v = y > ymin_ ? y : ymin_;
            stored = v > 0.0 ? std::log(v) : -HUGE_VAL;
        }
        // Keeps x_ strictly ascending, so the division in At never has a zero interval. Points (1,
        // 5) and (1, 7) leave one entry with the value of 7.
        if (!x_.empty() && xs[k] == x_.back()) {
            y_.back() = stored;
            continue;
        }
        x_.push_back(xs[k]);
        y_.push_back(stored);
    }
    if (x_.size() < 2) throw TervanError("There must be more than one data point" + file, {"TERVAN", "READ", file});
}

double ProfileTable::At(double h) const {
    if (h < x_.front() || h > x_.back()) return ymin_;
    // Searching from the second entry makes k at least 1, so h equal to the first position falls
    // in interval 0 with t = 0.
    size_t k = std::lower_bound(x_.begin() + 1, x_.end(), h) - x_.begin();
    size_t j = k - 1;
    double t = (h - x_[j]) / (x_[j + 1] - x_[j]);
    double a = y_[j], b = y_[j + 1];
    if (linear_) return a + t * (b - a);
    // A value at or below a ymin of 0 has the logarithm -inf: the profile
    // is 0 there and at every point between it and its neighbour.
    if (std::isinf(a) || std::isinf(b)) {
        // The formula at the end would give NaN here, for instance 0 times -inf at t = 0, so the
        // end points are answered from their own logarithms; exp(-inf) is 0.
        if (t == 0.0) return std::exp(a);
        if (t == 1.0) return std::exp(b);
        return 0.0;
    }
    // Midway between values 100 and 10000 this gives 1000, where linear interpolation would give
    // 5050.
    return std::exp(a + t * (b - a));
}
