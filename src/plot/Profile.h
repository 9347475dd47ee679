// One-dimensional profiles read from text files of (position, value)
// pairs, such as measured doping profiles, and their interpolation at a
// depth.
//
// File format: one point per line. A line starting with "#" is a comment.
// Otherwise the characters before the first "-", "." or digit are skipped
// (labels, blanks, "+" signs) and two numbers are read from there; a line
// that gives no two numbers (a header such as "depth B11 (atoms/cc)") is
// skipped. Lines may be of any length.
#ifndef TERVAN_PLOT_PROFILE_H
#define TERVAN_PLOT_PROFILE_H

#include <iosfwd>
#include <string>
#include <vector>

// A profile point as read, with the file's line number.
struct ProfilePoint {
    double x;
    double y;
    long line;
};

// Reads every point of the stream in file order. A number that is not
// finite ("nan", "inf", an overflow) is refused with TervanError naming
// `file` and the line.
std::vector<ProfilePoint> ReadProfilePoints(std::istream& in, const std::string& file);

// How the read points become the profile.
struct ProfileOptions {
    double offset = 0.0;
    double xscale = 1.0;
    // Centimetres per unit of the file's positions.
    double unit = 1e-4;
    double ymin = 0.0;
    // Linear interpolation of the values; otherwise of their logarithms.
    bool linear = false;
    // Sort the points by position; otherwise descending positions are
    // refused.
    bool order = false;
};

// The profile: ascending positions (centimetres) and the stored values
// (the values clamped at ymin, or their logarithms).
class ProfileTable {
public:
    // Builds the table of the points: X = (x - offset) * xscale * unit.
    // Equal consecutive positions keep the later point. Refused with
    // TervanError naming `file` (and the line): a position below the one
    // before without `order`; fewer than two distinct positions ("There
    // must be more than one data point" and the file name).
    ProfileTable(std::vector<ProfilePoint> points, const ProfileOptions& o, const std::string& file);

    // The profile's value at h (centimetres): ymin outside the positions,
    // else the interpolation (linear, or of the logarithms).
    double At(double h) const;

    const std::vector<double>& X() const { return x_; }
    const std::vector<double>& Y() const { return y_; }

private:
    std::vector<double> x_;
    std::vector<double> y_;
    double ymin_;
    bool linear_;
};

#endif
