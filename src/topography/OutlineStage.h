// The outline stage between a two-dimensional level-set step and either
// mesher: the loops the mesher is handed are made to conform to the
// structure's kept points (a kept node that lies on a loop's segment, to
// the outline tolerance, becomes a point of that segment, so the new mesh
// shares it), and the loops are checked as one planar graph before the
// mesher runs.
#ifndef TERVAN_TOPOGRAPHY_OUTLINESTAGE_H
#define TERVAN_TOPOGRAPHY_OUTLINESTAGE_H

#include <vector>

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

class FieldServer;
class Mesh;

// The outline tolerance for a level-set grid of spacing h (structure
// units): points closer than this are one point. A thousandth of the
// spacing: far below what the level set resolves (a tenth of it), far
// above the rounding of the coordinates.
double OutlineTolerance(double h);

// The positions of the nodes on the borders of f's bulk meshes other than
// the gas and `skip` (may be null): the nodes whose point another mesh
// shares, and those on a side of the structure.
std::vector<Location> KeptPoints(FieldServer& f, const Mesh* skip);

// Each kept point within tol of the inside of a segment of the chain (and
// farther than tol from its ends) is put into the segment, in order along
// it; kept points nearer each other than tol stay apart (the two sides of a
// film thinner than tol). With `closed` the last point joins the first.
LocationSeq ConformToPoints(const LocationSeq& chain, bool closed, const std::vector<Location>& kept, double tol);

// The loops (each with its material number; -1 for unknown) checked as one
// planar outline (mesh/Outline.h), the points of `kept` (nodes the step
// keeps) told apart however near they are; TervanError {TERVAN OUTLINE}
// naming the fault and where (structure units in the code's third and
// fourth words) when it is not sound.
void CheckMesherOutline(const std::vector<std::pair<LocationSeq, int>>& loops, double tol,
                        const std::vector<Location>& kept);

// The gas over a surface (points from one side of the structure to the
// other) as a closed loop: the surface and a top 1e-5 cm above its highest
// point, its corners over the surface's two ends.
LocationSeq GasLoop(const LocationSeq& surface);

#endif
