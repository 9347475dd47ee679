// The VTK writer of `struct vtk`: the faces of a two- or three-dimensional
// structure (or the boundary edges of a two-dimensional skeleton) as a
// legacy ASCII unstructured grid, with the plot variable (the last `select` expression)
// evaluated at the written points as point data.
#ifndef TERVAN_STRUCTURE_VTKWRITER_H
#define TERVAN_STRUCTURE_VTKWRITER_H

#include <iosfwd>
#include <string>

class FieldServer;
class TclInterp_cl;

// Writes the VTK text of structure f to out. The written points are the
// nodes of the bulk meshes (tensor-product meshes included), mesh by mesh
// in node order, and the written cells their faces in face order: all of
// them with `volume`, else those on the mesh boundary (the outer skeleton)
// with their nodes. Triangles are VTK type 5, quadrilaterals 9, other
// faces polygons (7). The skeleton of a two-dimensional structure is each
// bulk mesh's boundary edges instead, as line cells (type 3). Coordinates are in centimetres, numbers in six
// significant digits. With a select text the point data follow: the
// expression compiled on each mesh and evaluated at its written points.
//
// Everything is computed before anything is written, so a refusal writes
// nothing: a one-dimensional structure, a text that does not compile on a
// mesh (the parser's reasons), a value that is not a scalar ("using a
// scalar return on function that did not compute a scalar"). Compiling may
// add the solution variable "PlotVariable" and the field "Weight".
void WriteVtk(TclInterp_cl& interp, FieldServer& f, bool volume, std::ostream& out);

// WriteVtk into the file of that name (truncated); a file that cannot be
// opened is refused with "Could not open file " and the name, after the
// checks above and before the file is touched.
void WriteVtkFile(TclInterp_cl& interp, FieldServer& f, bool volume, const std::string& path);

#endif
