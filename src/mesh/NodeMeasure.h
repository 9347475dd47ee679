// The measure `integrate` and the anneal weigh a node's value by: each
// cell of the mesh's own dimension shares its length, area or volume among
// its corners, as its geometry's box dual does for a tetrahedron cut from
// an axis-aligned brick or a triangle beside the other half of its
// axis-aligned rectangle, evenly otherwise (for simplices the integral of
// each node's hat function). The sum over nodes of value times weight is
// the integral of the field.
#ifndef TERVAN_MESH_NODEMEASURE_H
#define TERVAN_MESH_NODEMEASURE_H

#include "mesh/MeshContainers.h"

class Element;
class Node;

// The cell's corners into `corners` and each one's share of the cell's
// measure (cm^dim) into share[0 .. count - 1] (room for eight); false,
// with no corners, for a shell cell or one without nodes.
bool CellMeasureShares(Element& cell, NodeSeq& corners, double* share);

// The node's weight in the integral over its mesh: its share of each of
// its cells of the mesh's dimension.
double NodeMeasure(Node& n);

#endif
