/*
 * Keeps the installed lookup and the current mask in function-local statics, built on first use,
 * so an installer running during static initialisation finds them ready.
 */
#include "doping/SurfaceMask.h"

namespace {

std::function<SurfaceMask*(const std::string&)>& Lookup() {
    static std::function<SurfaceMask*(const std::string&)> lookup;
    return lookup;
}

}  // namespace

SurfaceMask* FindMask(const std::string& name) {
    return Lookup() ? Lookup()(name) : nullptr;
}

void InstallMaskLookup(std::function<SurfaceMask*(const std::string&)> lookup) { Lookup() = std::move(lookup); }

SurfaceMask*& CurrentMask() {
    static SurfaceMask* current = nullptr;
    return current;
}
