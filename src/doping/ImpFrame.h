// The beam frame of the current implant: the direction along which depth
// is measured and the two lateral directions across the beam. Set by every
// implant from the wafer tilt and rotation; kept until the next one.
#ifndef TERVAN_DOPING_IMPFRAME_H
#define TERVAN_DOPING_IMPFRAME_H

#include "mesh/Location.h"

// The beam direction (of length 1/cos t in one dimension and in two at
// rotation 90 or 270, where a depth x below a source is the path x/cos t),
// the lateral and the front direction.
extern Location ImpDir, ImpLat, ImpFnt;

// Sets the frame for the dimension, tilt and rotation (degrees) and prints
// it. In two dimensions the rotation must be 0, 90, 180 or 270 (TervanError
// otherwise, the frame unchanged).
void ComputeTranslateMatrix(int dim, double tilt, double rotation);

#endif
