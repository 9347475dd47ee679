// Cells that the two-dimensional Delaunay pass leaves as they are while a
// guard lives. A step that meshes new cells beside old ones of the same
// material (a deposit glues its layer to the layer of that material under
// it) keeps the old cells: flipping them would make the profile they carry
// interpolate across new diagonals, which changes the dose and every value
// read between the nodes, although no node value moved. The cells are held
// by the positions of their corners (within Location::epsilon), so that a
// structure remeshed into new nodes and points still finds them.
#ifndef TERVAN_MESH_FIXEDCELLS_H
#define TERVAN_MESH_FIXEDCELLS_H

#include <vector>

#include "mesh/PointIndex.h"

class Face;
class Mesh;

class FixedCells {
public:
    // Holds every face of the two-dimensional meshes given (others are
    // left out). Guards nest: a face is held while any guard holds it.
    explicit FixedCells(const std::vector<Mesh*>& meshes);
    ~FixedCells();
    FixedCells(const FixedCells&) = delete;
    FixedCells& operator=(const FixedCells&) = delete;

    // Whether a living guard holds a face on the corners of f (the same
    // positions, in any order).
    static bool Holds(const Face& f);

private:
    bool HoldsHere(const Face& f) const;

    // The held cells' corners, one number per position.
    PointIndex corners_;
    // Each held cell's corner numbers in rising order; the list sorted,
    // without repeats.
    std::vector<std::vector<int>> faces_;
    FixedCells* outer_;
    static FixedCells* innermost_;
};

#endif
