// The shape functions of one element as the point forms of evaluation read
// them: a geometry object of the mesh library, built from the element's
// kind, node count and corner positions in its node order.
#ifndef TERVAN_EXPR_ELEMENTGEOM_H
#define TERVAN_EXPR_ELEMENTGEOM_H

#include <memory>

#include "mesh/GeomInfo.h"

class Element;

namespace exprgeom {

// The geometry of e over its own nodes (an interface element is taken
// without its sides), held for the caller. An element without shape
// functions (a general polygon or polyhedron) is refused with TervanError.
std::unique_ptr<GeomInfoData> GeomOf(const Element& e);

}  // namespace exprgeom

#endif
