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

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "mesh/Location.h"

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
    struct Key {
        int64_t i, j;
        bool operator==(const Key& o) const { return i == o.i && j == o.j; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    // Whether p is finite and small enough for the cell numbers.
    bool Indexable(const Location& p) const;
    // The number of the held corner at p, or -1.
    long Find(const Location& p) const;
    // The number of the corner at p, a new one when none is there yet; -1
    // for a point that is not indexable.
    long Take(const Location& p);
    Key Cell(const Location& p) const;
    bool HoldsHere(const Face& f) const;

    double cell_;
    std::vector<Location> corners_;
    std::unordered_multimap<Key, long, KeyHash> index_;
    std::set<std::vector<long>> faces_;
    FixedCells* outer_;
    static FixedCells* innermost_;
};

#endif
