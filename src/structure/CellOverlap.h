// Cells that fold over or overlap their neighbours. A structure file whose
// point or face records were changed (one digit of a face's point number,
// one digit of a coordinate) can still name cells that each have corners,
// area and a shape, while together they cover some places twice: a dose
// or an area summed over them then counts those places twice.
#ifndef TERVAN_STRUCTURE_CELLOVERLAP_H
#define TERVAN_STRUCTURE_CELLOVERLAP_H

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/Location.h"

class Face;
class Volume;

// A cell and the line of the record that made it.
template <class Cell>
struct CellRecord {
    Cell* cell;
    int line;
};

// What CheckCellOverlap found: the line to name (0 when none) and why.
struct CellOverlap {
    int line = 0;
    std::string what;
};

// In two dimensions (faces of the region meshes, interfaces left out):
// every cell must turn the way its region's cells turn, and the corners
// of the cells of all regions that meet at a point must lie side by side
// around it, none over another; then the cells together must not cover
// more than the box their points span. In three dimensions: the two
// volumes on a face of a region must lie on its two sides. Time linear in
// the number of cells (the cells at one point are sorted among
// themselves).
CellOverlap CheckCellOverlap(int dimension, const std::vector<CellRecord<Face>>& faces,
                             const std::vector<CellRecord<Volume>>& volumes);

// Two-dimensional cells as plain numbers, for readers that check a mesh
// before making it: points by number, each cell's corner numbers one
// after another (cell i from corners[at[i]] to corners[at[i + 1]]), and
// per cell whether its loop runs clockwise (empty: none does).
struct PlanarCells {
    std::vector<Location> points;
    std::vector<int> corners;
    std::vector<size_t> at;
    std::vector<char> reversed;
};

// The signed area of cell i, positive counter-clockwise.
double PlanarArea(const PlanarCells& cells, size_t i);

// What FindPlanarOverlap found: cells a and b lying over each other at
// point `point`; or (point -1) cells that together cover more than the
// box of their points, `what` saying so, a the last cell; a -1: nothing.
struct PlanarOverlap {
    int a = -1;
    int b = -1;
    int point = -1;
    std::string what;
};

// The check of CheckCellOverlap on plain cells: the corners of the cells
// at each point must lie side by side, none over another, and the cells
// must not cover more than the box their points span.
PlanarOverlap FindPlanarOverlap(const PlanarCells& cells);

#endif
