// The container instances of bounds (BoundBag, BoundSeq, BoundList,
// BoundIter), declared apart from the bound classes so that the structure
// object can hold its owning list with Bound still incomplete.
#ifndef TERVAN_FIELDS_BOUNDLIST_H
#define TERVAN_FIELDS_BOUNDLIST_H

#include "shell/Container.h"

class Bound;

template <>
struct ContainerTraits<Bound> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "Bound"; }
};
TERVAN_CONTAINERS(Bound);

#endif
