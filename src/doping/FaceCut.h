// Five-node faces cut into quadrilaterals before a solve.
#ifndef TERVAN_DOPING_FACECUT_H
#define TERVAN_DOPING_FACECUT_H

class FieldServer;

// A five-node face (a quadrilateral with a node in one side, left beside a
// split edge of a neighbouring mesh) has no shape functions: the
// discretisation assembles triangles and quadrilaterals only, so its area
// drops out of every equation, and a node that only such faces use has no
// equation at all (a singular matrix). Each one in the two-dimensional
// region meshes of f (not tensor-product meshes) gets its side opposite
// the split side split at the point facing the middle node (the same
// fraction of the way along), and the repair pass then makes it two
// quadrilaterals; a quadrilateral beyond that side, left a five-node face
// in its turn, is cut in the next round, so that a strip of quadrilaterals
// is cut straight across. A side that cannot take the split (its cells
// refuse it) is left. Returns the number of sides split; the repair pass
// runs after each round that split one.
int CutFiveNodeFaces(FieldServer& f);

#endif
