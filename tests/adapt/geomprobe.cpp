// A probe that answers geometric predicates and collapse limits for the
// test scripts that check them against exact rational arithmetic and
// numpy. One request per line on standard input, one answer per line:
//   eps E                                  sets Location::epsilon; answers "ok"
//   cmcircle px py ax ay bx by cx cy t     the in-circle code
//   ccsphere a(3) b(3) c(3) d(3) p(3) t    the in-sphere code
//   checkline p0(3) p1(3) m0(3) m1(3)      the segment's limit (%.17g)
//   checktet p0(3) .. p3(3) m0(3) .. m3(3) the tetrahedron's limit (%.17g)
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "mesh/CollapseLimit.h"
#include "mesh/Predicates.h"
#include "mesh/Tet.h"

namespace {

Location Read3(std::istream& in) {
    Location p;
    in >> p.x >> p.y >> p.z;
    return p;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "eps") {
            in >> Location::epsilon;
            std::printf("ok\n");
        } else if (what == "cmcircle") {
            Location p, a, b, c;
            double t;
            in >> p.x >> p.y >> a.x >> a.y >> b.x >> b.y >> c.x >> c.y >> t;
            std::printf("%d\n", cmcircle(p, a, b, c, t));
        } else if (what == "ccsphere") {
            Location a = Read3(in), b = Read3(in), c = Read3(in), d = Read3(in), p = Read3(in);
            double t;
            in >> t;
            std::printf("%d\n", ccsphere(a, b, c, d, p, t));
        } else if (what == "checkline") {
            Location p[2], m[2];
            for (auto& v : p) v = Read3(in);
            for (auto& v : m) v = Read3(in);
            std::printf("%.17g\n", CheckLine(p, m));
        } else if (what == "checktet") {
            Location p[4], m[4];
            for (auto& v : p) v = Read3(in);
            for (auto& v : m) v = Read3(in);
            std::printf("%.17g\n", CheckTet(p, m));
        } else {
            std::printf("?\n");
        }
    }
    return 0;
}
