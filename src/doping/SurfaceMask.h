// What the doping and level-set code need of the masks of the topography
// steps, which live in a library above them: a mask is a test whether a
// surface point is covered. The topography library installs the lookup by
// name at start-up; without it no mask is found.
#ifndef TERVAN_DOPING_SURFACEMASK_H
#define TERVAN_DOPING_SURFACEMASK_H

#include <functional>
#include <string>

class Location;

class SurfaceMask {
public:
    virtual ~SurfaceMask() = default;
    // Whether the mask covers the surface point (only y and z count).
    virtual bool Masked(const Location& p) const = 0;
    virtual const std::string& name() const = 0;
};

// The mask of that name, or null (no such mask, or no lookup installed).
// The pointer belongs to the mask list of the topography library and stays
// valid until a `mask clear` deletes the mask.
SurfaceMask* FindMask(const std::string& name);

// Installed by the topography library at start-up.
void InstallMaskLookup(std::function<SurfaceMask*(const std::string&)> lookup);

// The mask that the running step (implant, etch) uses; null between
// commands. The step that sets it clears it when it ends.
SurfaceMask*& CurrentMask();

#endif
