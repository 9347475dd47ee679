// Distances to the interface between two materials: the geometric kernels
// and the `distance` command, which stores every node's distance to the
// interface's vertices, edges and (in 3D) faces in a node field.
#ifndef TERVAN_TOPOGRAPHY_DISTANCE_H
#define TERVAN_TOPOGRAPHY_DISTANCE_H

#include <string>

#include "shell/Command.h"

class Edge;
class FieldServer;
class Location;
class Region;

// Distance from p to the edge's segment, or +infinity when p's foot on the
// edge's line falls outside the segment (within Location::epsilon of its
// parameter range). A point on the line itself: 0 on the segment, else
// +infinity.
double Edge2Pt(const Edge& e, const Location& p);

// Distance from p to the plane of triangle abc when p's projection onto
// that plane falls inside the triangle, otherwise +infinity.
double Tri2Pt(const Location& a, const Location& b, const Location& c, const Location& p);

// Fills the node field `name` of the structure with every node's distance
// to the interface region's elements, times `scale` (internal lengths are
// centimetres). An existing field of that name must be defined on nodes
// (TervanError otherwise, nothing changed); a new one is made and stored
// with the structure. Nodes of a structure without elements of that
// interface keep +infinity.
void FillDistance(FieldServer& f, const Region& interface, const std::string& name, double scale);

int distance_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
