/*
 * Decides which sides of the structure's bounding box reflect, and tests points against them.
 * Build counts how often pieces of the bulk meshes' borders touch each side and turns the counts
 * into flags, which OnBorder then reads with the stored positions. Until Build or Set has run, no
 * side reflects.
 */
#include "mesh/ReflectInfo.h"

#include <cmath>

#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"

const char* const ReflectName[6] = {"ReflectTop", "ReflectBottom", "ReflectLeft",
                                    "ReflectRight", "ReflectFront", "ReflectBack"};
const ReflectSide ReflectOrder[6] = {ReflectTop, ReflectBottom, ReflectLeft, ReflectRight, ReflectFront, ReflectBack};

ReflectInfo::ReflectInfo() {
    for (int i = 0; i < 6; ++i) {
        position_[i] = 0.0;
        flag_[i] = 0;
    }
}

namespace {

// Sides pair up by axis, low side first: 0 and 1 give x, 2 and 3 y, 4 and 5 z.
double Axis(const Location& p, int side) { return side < 2 ? p.x : side < 4 ? p.y : p.z; }

}  // namespace

void ReflectInfo::Build(const MeshHost& host) {
    Location lo, hi;
    host.BoundingBox(lo, hi);
    double side[6] = {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z};
    // Clearing all six keeps sides beyond the dimension unflagged, whatever position they still
    // hold.
    for (int& f : flag_) f = 0;
    int counter[6] = {0, 0, 0, 0, 0, 0};
    double eps = Location::epsilon;
    ElementSeq border, low;
    for (Mesh* m : host.bulkMeshes()) {
        ElementIter shell = m->Borders();
        while (++shell) {
            if (shell.current() == nullptr) continue;
            shell->lower(border);
            for (Element* b : border) {
                b->lower(low);
                for (Element* e : low) {
                    Location p = e->position();
                    // No early exit: a corner counts for each side it touches, so in a box from
                    // (0,0) to (2,1) the point (0,1) raises counters 0 and 3.
                    for (int s = 0; s < 6; ++s)
                        if (std::fabs(Axis(p, s) - side[s]) < eps) ++counter[s];
                }
            }
        }
    }
    switch (host.dimension()) {
    case 1:
        position_[0] = lo.x;
        position_[1] = hi.x;
        flag_[0] = flag_[1] = 1;
        break;
    case 2:
        for (int s = 0; s < 4; ++s) {
            position_[s] = side[s];
            flag_[s] = counter[s] > 1 ? 1 : 0;
        }
        break;
    case 3:
        for (int s = 0; s < 6; ++s) {
            position_[s] = side[s];
            flag_[s] = counter[s] > 2 ? 1 : 0;
        }
        break;
    default: break;
    }
}

bool ReflectInfo::OnBorder(ReflectSide side, const Location& p) const {
    if (!flag_[side]) return false;
    return std::fabs(Axis(p, side) - position_[side]) < Location::epsilon;
}

// Lasts only until the next Build, which clears the flag.
void ReflectInfo::Set(ReflectSide side, double position, bool flagged) {
    position_[side] = position;
    flag_[side] = flagged ? 1 : 0;
}
