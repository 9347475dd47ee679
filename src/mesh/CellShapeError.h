// A cell the mesh refuses to make for its shape: flat (its corners on one
// line, or no area) or crossing itself. Besides the mesh's own message it
// carries a corner of the cell and the name of the cell's region, so that
// the step that asked for the cell can say where, in the user's units.
#ifndef TERVAN_MESH_CELLSHAPEERROR_H
#define TERVAN_MESH_CELLSHAPEERROR_H

#include <string>
#include <utility>

#include "mesh/Location.h"
#include "shell/Error.h"

class CellShapeError : public TervanError {
public:
    enum Shape { kFlat, kCrossing };
    CellShapeError(const std::string& message, Shape shape, std::string region, const Location& at)
        : TervanError(message, {"TERVAN", "MESH"}), shape_(shape), region_(std::move(region)), at_(at) {}

    Shape shape() const { return shape_; }
    // The cell's region ("" where the mesh has none).
    const std::string& region() const { return region_; }
    // A corner of the cell, in the structure's length unit.
    const Location& at() const { return at_; }

private:
    Shape shape_;
    std::string region_;
    Location at_;
};

#endif
