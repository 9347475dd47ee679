/*
 * Turns wafer tilt and rotation into the three global beam vectors, which are replaced only after
 * the rotation check has passed. The matrix product is printed only; the vectors are computed
 * apart from it.
 */
#include "doping/ImpFrame.h"

#include <cmath>
#include <sstream>

#include "shell/Error.h"
#include "shell/Output.h"

Location ImpDir(1.0, 0.0, 0.0), ImpLat(0.0, 1.0, 0.0), ImpFnt(0.0, 0.0, 1.0);

namespace {

Location Unit(const Location& v) { return v / v.Length(); }

}  // namespace

void ComputeTranslateMatrix(int dim, double tilt, double rotation) {
    const double deg = 0.017453292519943295;
    if (dim == 2 && rotation != 0.0 && rotation != 90.0 && rotation != 180.0 && rotation != 270.0)
        throw TervanError("Only multiples of 90 allowed in 2D for rotation", {"TERVAN", "IMPLANT"});
    double ct = std::cos(tilt * deg), st = std::sin(tilt * deg);
    double cr = std::cos(rotation * deg), sr = std::sin(rotation * deg);
    double A[3][3] = {{ct, st, 0}, {-st, ct, 0}, {0, 0, 1}};
    double B[3][3] = {{1, 0, 0}, {0, cr, sr}, {0, -sr, cr}};
    std::ostringstream os;
    os << "Translate Matrix\n";
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double c = 0.0;
            for (int k = 0; k < 3; ++k) c += A[i][k] * B[k][j];
            os << c << (j < 2 ? " " : "\n");
        }
    }
    os << "End of Matrix\n";
    Location dir, lat, fnt;
    if (dim == 1) {
        dir = Location(1.0 / ct, 0.0, 0.0);
        lat = Location(0.0, 1.0, 0.0);
        fnt = Location(0.0, 0.0, 1.0);
    } else {
        // The beam leans out of the 2D plane here, so only the longer path per unit of depth is
        // kept: at tilt 60 the length is 1/0.5 = 2.
        if (dim == 2 && (rotation == 90.0 || rotation == 270.0))
            dir = Location(1.0 / ct, 0.0, 0.0);
        else
            dir = Unit(Location(ct, -st * cr, -st * sr));
        // At right angles to dir within the x-y plane. Tilt 0 gives (0, -1, 0), whereas one
        // dimension uses (0, 1, 0).
        lat = Unit(Location(dir.y, -dir.x, 0.0));
        fnt = Unit(dir.Cross(lat));
    }
    ImpDir = dir;
    ImpLat = lat;
    ImpFnt = fnt;
    os << "Implant Normal " << ImpDir << "\n";
    os << "Implant Lateral " << ImpLat << "\n";
    os << "Implant Front " << ImpFnt << "\n";
    out::Write(os.str());
}
