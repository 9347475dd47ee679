// The doses of a remeshed patch. The new nodes of a patch that replaces
// cells of its region take values interpolated in those cells; on a
// coarse cell across a steep profile (a dopant piled up at the far side
// of a thin layer) the new triangles' chords then hold more, or less,
// than the old cells held over the same area, and an etch would add dose
// to what it leaves. The patch's integral of each stored node field is
// given back the old cells' integral over the patch's area.
#ifndef TERVAN_TOPOGRAPHY_PATCHDOSE_H
#define TERVAN_TOPOGRAPHY_PATCHDOSE_H

#include <utility>
#include <vector>

class Element;
class FieldServer;
class Mesh;
class Node;
class RealData;

// The piecewise-linear integral over the patch's cells of each field
// (node fields of the old triangles' structure) as the old triangles hold
// it: each patch cell is clipped against each old triangle, and the
// overlap integrated exactly. Empty when an old cell or a patch cell is
// not a triangle.
std::vector<double> OldIntegralsOver(const std::vector<RealData*>& fields, const std::vector<Element*>& patch,
                                     const std::vector<Element*>& old);

// Gives each stored real node field of `to` (one of `from` by its name)
// over the patch's cells the old triangles' integral of it (cells of
// `from`, which may be `to`), moving only the values of the nodes in
// `free`: new nodes that only patch cells weigh. Too much is taken off by
// scaling their values down together (towards zero: where the new cells'
// chords reach a pile-up on the patch's border, the smallest new value
// may not be low enough); too little is added within their range
// (KeepIntegral). A new value below zero by no more than the rounding of
// its interpolation (a trace of the old cells' largest value) is first
// taken as the zero it stands for. Nothing is done in a cylindrical
// structure, or when OldIntegralsOver is empty. Answers, for each field whose new nodes,
// scaled down to zero, still leave the patch holding more than the old
// cells did there, that field and the excess left (TakeExcessAround).
std::vector<std::pair<RealData*, double>> KeepPatchIntegrals(FieldServer& to, const std::vector<Element*>& patch,
                                                             const std::vector<Node*>& free, FieldServer& from,
                                                             const std::vector<Element*>& old);

// Takes each excess KeepPatchIntegrals left off the field's integral over
// its mesh, through the values at `corners` (the patch's corners, of one
// mesh, the old nodes on its border among them): moved down together
// within their range (KeepIntegral), so that the region holds no more
// than the old cells held over its new area. The patch's new nodes hold
// next to nothing there, and the excess is what its cells draw from the
// old nodes on its border over more area than the old cells did (the
// implanted row under an old surface that lies within a hair of the new
// one, too near it for the old surface's own nodes to stay vertices):
// only those values can give it back. The cells beside the border share
// their nodes, and are counted with them (NodeWeight).
void TakeExcessAround(const std::vector<std::pair<RealData*, double>>& excess, const std::vector<Node*>& corners);

#endif
