#include "fields/BoundRegion.h"

BoundRegion::BoundRegion(const std::string& name) {
    SetName(name);
    SetPlotName(name);
}

BoundRegion* MatchBound(const std::string& name) {
    for (Region* r : RegList())
        if (r->isType(kBoundRegion) && r->Match(name)) return static_cast<BoundRegion*>(r);
    return nullptr;
}

BoundRegion* MakeBound(const std::string& name) {
    if (BoundRegion* b = MatchBound(name)) return b;
    // Checked before the region constructor enters it in the registry.
    Region::CheckName(name);
    return new BoundRegion(name);
}
