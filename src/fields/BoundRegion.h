// The name of a bound (a contact or a reflecting side) as a region of kind 3
// in RegList, so that parameter-database keys, aliases and region
// comparisons treat bounds like materials. A bound region lives for the
// whole run; a later structure's bound of the same name reuses it.
#ifndef TERVAN_FIELDS_BOUNDREGION_H
#define TERVAN_FIELDS_BOUNDREGION_H

#include <string>

#include "fields/Region.h"

class BoundRegion : public Region {
public:
    int type() const override { return kBoundRegion; }

private:
    friend BoundRegion* MakeBound(const std::string& name);
    // Registers the region under the next number and names it; the name
    // must have passed Region::CheckName.
    explicit BoundRegion(const std::string& name);
};

// The first bound region of RegList whose name or alias equals the text;
// null if none.
BoundRegion* MatchBound(const std::string& name);
// The bound region of that name or alias, registered when absent. A new
// name must pass the checks of Region::SetName (at most 255 characters, no
// underscore, the safe characters): TervanError, nothing registered.
BoundRegion* MakeBound(const std::string& name);

#endif
