// What the builders and readers share in making cells: the node of a mesh
// on a point.
#ifndef TERVAN_STRUCTURE_MESHSHAPES_H
#define TERVAN_STRUCTURE_MESHSHAPES_H

class Coordinate;
class Mesh;
class Node;

namespace MeshShapes {

// The node of mesh m on point c, made when missing.
Node& NodeOn(Mesh& m, Coordinate& c);

}  // namespace MeshShapes

#endif
