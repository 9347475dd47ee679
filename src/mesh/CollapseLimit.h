// Collapse limits of moving elements: how far the corners of a segment or a
// tetrahedron may travel along their motion vectors before the element has
// shrunk to its collapse limit (5 % of its length or volume). The triangle's
// limit is CheckTriangle (Tri.h).
#ifndef TERVAN_MESH_COLLAPSELIMIT_H
#define TERVAN_MESH_COLLAPSELIMIT_H

#include "mesh/Location.h"

class Polynomial;

// The smallest real root strictly above 0 of the polynomial after trimming
// its negligible leading coefficients (Polynomial::Trim); +infinity when
// there is none. Degrees up to 3 are solved by bracketing every monotone
// stretch of (0, inf), so that no positive root is missed; higher degrees
// go through Polynomial::SingleRoot. The polynomial is trimmed in place.
double SmallestPositiveRoot(Polynomial& p);

// The smallest positive factor t at which the segment p[0] p[1], its ends
// moved by t times m[0] and m[1], has shrunk to 5 % of its length;
// +infinity when it never does, and for a segment shorter than
// Location::epsilon.
double CheckLine(const Location* p, const Location* m);

// The smallest positive factor t at which the tetrahedron p[0] .. p[3], its
// corners moved by t times m[0] .. m[3], has a signed volume of 5 % of its
// present one; +infinity when it never does, and for a tetrahedron whose
// six-fold volume is below Location::epsilon³ (already flat).
double CheckTet(const Location* p, const Location* m);

#endif
