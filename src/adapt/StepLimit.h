// The step limit of a moving grid: the smallest positive factor t such
// that, with every node moved by t times its vector of a node vector field,
// some element has shrunk to its collapse limit (5 % of its length, area or
// volume). With a velocity field the factor is a time. Also the two
// services of the gas mesh that moving boundaries need: its top and the
// lifting of its top nodes.
#ifndef TERVAN_ADAPT_STEPLIMIT_H
#define TERVAN_ADAPT_STEPLIMIT_H

class Element;
class FieldServer;
class LocationData;
class Mesh;

// The limit of one element: +infinity for a node; an edge: CheckLine; a
// triangle: CheckTriangle; a quadrilateral: the least over its four corner
// triangles; a five-node face: the least over the fan of triangles from
// its first node; a general polygon: the least over its edges; a
// tetrahedron: CheckTet; a brick: the least CheckTet over six tetrahedra
// that fill it. An element that is already degenerate gives +infinity.
double ElementDistance(const Element& e, const LocationData& v);

// The limit of one mesh: the least over its cells (results that are not
// numbers are passed over); 1e37 for a mesh whose dimension differs from
// its structure's.
double MeshDistance(Mesh& m, const LocationData& v);

// The limit of the structure: the gas mesh's top nodes are first lifted
// (MoveTop, which rewrites v), then the least over the gas and every bulk
// mesh. Without a gas mesh the bulk meshes alone decide.
double StructureDistance(FieldServer& f, LocationData& v);

// The smallest x of the mesh's nodes; +infinity without nodes.
double GasTop(Mesh& gas);

// Gives the top nodes of the gas mesh (its boundary nodes at its smallest
// x that no other mesh shares) the fastest upward motion found among its
// nodes, keeping their y and z: v.x becomes -max(0, max(-v.x)). Nothing
// unless the mesh has its structure's dimension. Rebuilds the mesh's
// boundary.
void MoveTop(Mesh& gas, LocationData& v);

#endif
