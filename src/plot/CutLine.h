// Cut lines: a straight line through the structure along one axis, from
// the xvalue/yvalue/zvalue options of a command; the pieces of it in each
// bulk mesh; the samples along it (each piece's entry and exit and every
// grid line of the plot copy between them, each with the element of the
// piece's mesh that holds it); and the plot variable at every sample.
#ifndef TERVAN_PLOT_CUTLINE_H
#define TERVAN_PLOT_CUTLINE_H

#include <optional>
#include <string>
#include <vector>

#include "mesh/Location.h"

class Element;
class FieldServer;
class Mesh;
class TclInterp_cl;
class UserParamFloat;

// Origin and direction in centimetres; axis 0 x, 1 y, 2 z, -1 none.
struct CutLine {
    Location origin;
    Location direction;
    int axis = -1;
};

// The line that the given coordinates (user's length unit) define in a
// structure of dimension dim: in 1D along x; in 2D x given: along y, else y
// given: along x; in 3D two coordinates fix the line along the third (x and
// y: along z, a given z ignored). Otherwise axis -1.
CutLine ParseVector(int dim, std::optional<double> x, std::optional<double> y, std::optional<double> z);
// The same from option objects (null or not given: absent).
CutLine ParseVector(int dim, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z);
// Refuses a line that the options did not define (axis -1) in a structure
// of dimension dim, with the message Parse1D gives.
void RequireLine(const CutLine& line, int dim);
// The axis alone, by the same rule; 0 where no line is defined.
int ParseStep(int dim, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z);

// The samples of a cut line, in order along it.
struct CutSamples {
    CutLine line;
    std::vector<double> position;  // along the axis, centimetres
    std::vector<Element*> element;
    std::vector<double> value;
    // The piece each sample belongs to, numbered along the line: a new
    // piece of the same mesh begins after a stretch the mesh does not hold.
    std::vector<int> piece;

    int count() const { return static_cast<int>(position.size()); }
    // The mesh of sample i's element.
    Mesh& MeshOf(int i) const;
    // The material name of sample i.
    const std::string& Material(int i) const;
};

// Samples of the line through the structure. A line that no option set
// defines is refused (TervanError "a cut line in 2 dimensions needs xvalue
// or yvalue", "... in 3 dimensions needs two of xvalue, yvalue and
// zvalue"). A piece is a stretch between consecutive border crossings of a
// bulk mesh whose middle the mesh holds; a probe point that no element of
// the mesh holds, nor one Location::epsilon across the line from it (a
// line grazing a corner), gives no sample.
CutSamples Parse1D(FieldServer& f, const CutLine& line);
CutSamples Parse1D(FieldServer& f, UserParamFloat* x, UserParamFloat* y, UserParamFloat* z);

// Fills the values: the selection text compiled on each bulk mesh and
// evaluated at the samples in that mesh's elements. Refused with
// TervanError: a text that does not compile on a mesh (its reasons, then
// "Error in Building an equation from " and the text), a value that is not
// a scalar ("Can only handle scalar values and equation is more complex "
// and the text).
void BuildData1D(TclInterp_cl& interp, FieldServer& f, const std::string& text, CutSamples& s);

#endif
