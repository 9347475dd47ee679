/*
 * Turns the samples of a cut line into text, each row wrapped in braces. Print1DTable writes one
 * row per sample; LayersTable walks neighbouring samples, carrying the start and the running
 * integral of the open row. Both read the samples without changing them, and BuildData1D must have
 * filled the values beforehand.
 */
#include "plot/CutTables.h"

#include <cstdio>

#include "mesh/Element.h"
#include "mesh/Location.h"
#include "plot/CutLine.h"
#include "shell/Options.h"

namespace {

// The first snprintf writes nothing and returns the length, so a material name of any length fits.
// The second writes its terminating null onto the string's own terminator, hence size() + 1.
std::string Format(const char* format, double a, double b, const std::string& m) {
    int n = std::snprintf(nullptr, 0, format, a, b, m.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, a, b, m.c_str());
    return out;
}

std::string Row(double start, double finish, double integral, const std::string& m) {
    const char* format = "{%12.5e\t%12.5e\t%12.5e\t%s}\n";
    int n = std::snprintf(nullptr, 0, format, start, finish, integral, m.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, start, finish, integral, m.c_str());
    return out;
}

}  // namespace

std::string Print1DTable(const CutSamples& s) {
    std::string out = "{   Distance\t     Value\t Material }\n";
    double unit = simopts.lengthScale;
    for (int i = 0; i < s.count(); ++i)
        out += Format("{ %12.5e\t%12.5e\t %s }\n", s.position[i] / unit, s.value[i], s.Material(i));
    return out;
}

std::string LayersTable(const CutSamples& s) {
    std::string out = "{         Start\t      Finish\t    Integral\tMaterial}\n";
    int n = s.count();
    if (n == 0) return out;
    double unit = simopts.lengthScale;
    const std::vector<double>& p = s.position;
    const std::vector<double>& v = s.value;
    double start = p[0] / unit;
    double integral = 0.0;
    for (int i = 1; i < n; ++i) {
        // A stretch that no mesh holds (a gas gap) lies between two pieces
        // whose ends do not meet; the row ends where its piece does.
        const bool gap = s.piece.size() == static_cast<size_t>(n) && s.piece[i] != s.piece[i - 1] &&
                         p[i] - p[i - 1] > Location::epsilon;
        if (gap) {
            out += Row(start, p[i - 1] / unit, integral, s.Material(i - 1));
            integral = 0.0;
            start = p[i] / unit;
        } else if (s.element[i]->mesh() == s.element[i - 1]->mesh()) {
            // With -1 at 0 and 3 at 4, t is 0.25 and z is 1: the open row closes with -0.5 added
            // and the next starts at 1 with 4.5. A sample of exactly zero makes the product zero
            // and splits nothing.
            if (v[i - 1] * v[i] < 0.0) {
                double t = -v[i - 1] / (v[i] - v[i - 1]);
                double z = p[i - 1] + t * (p[i] - p[i - 1]);
                integral += v[i - 1] * (z - p[i - 1]) * 0.5;
                out += Row(start, z / unit, integral, s.Material(i));
                start = z / unit;
                integral = (p[i] - z) * 0.5 * v[i];
            } else {
                integral += (p[i] - p[i - 1]) * 0.5 * (v[i - 1] + v[i]);
            }
        } else {
            // The meshes touch here, within epsilon when pieces are numbered, so the step between
            // the two samples adds no area.
            out += Row(start, p[i] / unit, integral, s.Material(i - 1));
            integral = 0.0;
            start = p[i] / unit;
        }
    }
    out += Row(start, p[n - 1] / unit, integral, s.Material(n - 1));
    return out;
}
