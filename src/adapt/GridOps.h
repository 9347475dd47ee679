// The mesh tools that the grid commands give scripts: the quality report,
// smoothing, the shift in y, refinement of the edges on which an
// expression holds, and the triangulation of quadrilaterals and
// five-node faces.
#ifndef TERVAN_ADAPT_GRIDOPS_H
#define TERVAN_ADAPT_GRIDOPS_H

#include <string>

class FieldServer;
class Region;
class TclInterp_cl;

// What ReportQual returns.
enum ReportType {
    kReportPrint = 0,    // prints the report; 0
    kReportObtuse = 1,   // percentage of obtuse elements
    kReportMinAngle = 2, // smallest angle, degrees
    kReportMaxAngle = 3, // largest angle, degrees
    kReportMean = 4,     // mean quality
    kReportJoint = 5,    // harmonic mean of the qualities
    kReportNodes = 6,    // number of nodes
    kReportDim = 7,      // the structure's dimension (0 without nodes)
};

// Rates every element of the structure's dimension of every mesh of that
// dimension (gas included; only the meshes of `mat` when it is not null)
// and returns one measure, or prints the report on standard output. A
// structure without elements reports zeros.
double ReportQual(FieldServer& f, int type, const Region* mat);

// One smoothing sweep of every bulk mesh (of `mat` when not null; the
// tensor-product meshes keep their grid) and, without a material, the
// sweeps of the gas mesh.
void SmoothCmd(FieldServer& f, const Region* mat);

// Adds dy (centimetres) to the y of every point; the oct tree is dropped
// and the reflecting sides and element geometry are built again.
void ShiftY(FieldServer& f, double dy);

// Splits at its midpoint every edge of a bulk mesh at least minLength long
// (centimetres) on which `text`, compiled on the mesh and evaluated at the
// midpoint inside a cell of the edge, is above 0.5; edges of the boundary
// of a one-dimensional mesh and edges already split are left alone. Every
// mesh is compiled and every candidate evaluated before the first split,
// so that a failure leaves the structure unchanged: a text that does not
// compile ("Refinement equation won't parse " and the text) or gives a
// value other than a scalar ("using a scalar return on function that did
// not compute a scalar"), both TervanError. Then the repair pass (also
// when an edge's split is refused, before the error goes on).
// Returns the number of candidate edges over the bulk meshes' edge lists
// (an edge two bulk meshes share counts for each).
int RefineEdges(TclInterp_cl& interp, FieldServer& f, const std::string& text, double minLength);

// Two dimensions: every quadrilateral (only when `all`) becomes two
// triangles along the diagonal from its first node, every five-node face
// the fan of triangles from its first node; the meshes split no longer
// keep quadrilaterals and get a Delaunay pass. Nothing in one dimension;
// refused in three (TervanError "Can't do simplex in 3D yet").
void Simplex(FieldServer& f, bool all);

#endif
