/*
 * Defines the out-of-line parts of the point type: indexed access, reflecting-side tests passed on
 * to the structure's host, and text output.
 */
#include "mesh/Location.h"

#include <ostream>

#include "mesh/MeshHost.h"
#include "shell/Shell.h"

double Location::epsilon = 0.0;

const Location LocationZero(0.0, 0.0, 0.0);

double Location::get(int i) const {
    switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: VESK_panic("Out of Bounds request for coordinate\n");
    }
}

bool Location::isReflect(ReflectSide side, const MeshHost& host) const {
    return host.reflect().OnBorder(side, *this);
}

void Location::ReflectMask(Location& v, const MeshHost& host) const {
    int dim = host.dimension();
    if (dim <= 1) return;
    // The sides are tested at this point, not at v, which is only the vector being trimmed: on a
    // left side, v (3, 4, 0) becomes (3, 0, 0).
    if (isReflect(ReflectLeft, host) || isReflect(ReflectRight, host)) v.y = 0.0;
    if (dim == 2) return;
    if (isReflect(ReflectFront, host) || isReflect(ReflectBack, host)) v.z = 0.0;
}

std::ostream& operator<<(std::ostream& os, const Location& p) {
    return os << "( " << p.x << ", " << p.y << ", " << p.z << " )";
}
