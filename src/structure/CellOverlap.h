// Cells that fold over or overlap their neighbours. A structure file whose
// point or face records were changed (one digit of a face's point number,
// one digit of a coordinate) can still name cells that each have corners,
// area and a shape, while together they cover some places twice: a dose
// or an area summed over them then counts those places twice.
#ifndef TERVAN_STRUCTURE_CELLOVERLAP_H
#define TERVAN_STRUCTURE_CELLOVERLAP_H

#include <string>
#include <vector>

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

#endif
