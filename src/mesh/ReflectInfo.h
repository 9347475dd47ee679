// The reflecting (symmetry) sides of a structure: the position of each side
// of the bounding box of its bulk meshes and whether the side reflects.
#ifndef TERVAN_MESH_REFLECTINFO_H
#define TERVAN_MESH_REFLECTINFO_H

#include "mesh/Location.h"
#include "mesh/ReflectSide.h"

class MeshHost;

// The bound name of each side ("ReflectTop" ... "ReflectBack") and the
// sides in the order 0 to 5.
extern const char* const ReflectName[6];
extern const ReflectSide ReflectOrder[6];

class ReflectInfo {
public:
    ReflectInfo();

    // Recomputes the side positions and flags from the structure: in 1D
    // sides 0 and 1 always reflect; in 2D a side reflects when more than one
    // border node lies on it, in 3D when more than two border-edge midpoints
    // do. Positions of sides beyond the dimension keep their old values.
    void Build(const MeshHost& host);

    // True when the side reflects and the point's coordinate on the side's
    // axis lies within Location::epsilon (strictly) of the side.
    bool OnBorder(ReflectSide side, const Location& p) const;

    double Position(ReflectSide side) const { return position_[side]; }
    bool Flagged(ReflectSide side) const { return flag_[side] != 0; }
    // Marks a side reflecting at the given position (builders and tests).
    void Set(ReflectSide side, double position, bool flagged);

private:
    double position_[6];
    int flag_[6];
};

#endif
