// A `work` implant into the current structure: the beam frame, the exposed
// and unmasked surface, one profile model per bulk mesh, one source element
// per surface element, and every node of every bulk mesh raised by the sum
// of the sources' contributions to at least the table's minimum
// concentration.
#ifndef TERVAN_DOPING_IMPLANTWORK_H
#define TERVAN_DOPING_IMPLANTWORK_H

#include <memory>
#include <string>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class ImpData;
class Implant;
class Material;
class SolutionID;
class SurfaceMask;

// The profile model of a material (owned by the caller); tilt and rotation
// in radians. The Tasch and dual-Pearson choices need the solutions Boron,
// Arsenic and Phosphorus; out of their range a Pearson model is built with
// the printed fallback line.
std::unique_ptr<Implant> BuildImplant(const Material* m, const ImpData& table, double energy, double dose,
                                      double tilt, double rotation);

// The answer of a `query` implant: the peak depth and the spread of the
// material's profile model, in the user's length unit, as "%e %e". Tilt
// and rotation in degrees. Refuses (TervanError) an energy not above 0 keV.
std::string ImplantQuery(const Material* m, const ImpData& table, double energy, double dose, double tilt,
                         double rotation);

// Refuses (TervanError), before a `work` implant changes anything, a beam
// that cannot be: an energy not above 0 keV, a negative dose, a tilt
// outside (-90, 90) degrees, any of them or the rotation not finite, and
// in 2D a rotation more than 0.1 degree from a multiple of 90. The
// rotation to use (degrees): in 2D that multiple, else the one given.
double CheckImplantBeam(int dimension, double energy, double dose, double tilt, double rotation);

// One exposed surface element facing the beam: its corners in order and
// its representative point.
struct SurfaceElement {
    std::vector<Location> points;
    Location position;
    // Unit normal out of the solid, into the gas.
    Location normal;
    // A piece of a solid's face on a reflecting side, lit by the ions that
    // leave the box across the other side through the gas: it stands for
    // itself only and is not continued beyond the side.
    bool onSide = false;
};

// The elements of the gas mesh's boundary with the bulk (nodes in 1D,
// edges in 2D, faces in 3D) whose outward normal faces the beam direction
// d, less those whose corners the mask covers all. In 2D, under a beam
// along the x axis, each edge keeps only the part the beam reaches before
// it crosses a region (cut into pieces where one lies over it).
std::vector<SurfaceElement> ImplantSurface(FieldServer& s, const Location& d, const SurfaceMask* mask);

// Implants into the structure: the field named after the species (made on
// nodes with 1.0 when missing), "Error" and "ErrDose" (made with 0 when
// missing). Everything that can be refused (models, frame) is checked
// before the structure changes. In one and two dimensions the cells a
// profile is too thin for are refined first (RefineForProfile); a failure
// after the first split throws AdaptFailed with the structure's text from
// before, for the caller to put back. Tilt and rotation in degrees.
void ImplantWork(FieldServer& s, SolutionID& species, const ImpData& table, double energy, double dose, double tilt,
                 double rotation, const SurfaceMask* mask);

#endif
