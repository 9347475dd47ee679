// What a region mesh needs to know of its region (a material, or the
// interface between two materials). The region registry of the structure
// library implements it; the mesh library never sees the registry itself.
#ifndef TERVAN_MESH_MESHREGION_H
#define TERVAN_MESH_MESHREGION_H

#include <string>

class MeshRegion {
public:
    virtual ~MeshRegion() = default;

    // The region's key in the parameter database and in printouts.
    virtual const std::string& pdbName() const = 0;
    // 1 when the text equals the name or one of the aliases.
    virtual int Match(const std::string& text) const = 0;
    // For an interface: its first and second material (in name order);
    // null for any other region.
    virtual const MeshRegion* FirstSide() const { return nullptr; }
    virtual const MeshRegion* SecondSide() const { return nullptr; }

protected:
    MeshRegion() = default;
    MeshRegion(const MeshRegion&) = default;
    MeshRegion& operator=(const MeshRegion&) = default;
};

#endif
