// A spatial lookup of structure points, or of bare positions: which of a
// set of points lies closer than Location::epsilon to a given place.
// Points are hashed into cubes of twice the tolerance, so a query looks at
// no more than eight cubes whatever the number of points. Each added point
// has a number, its place in the order of adding.
#ifndef TERVAN_MESH_POINTINDEX_H
#define TERVAN_MESH_POINTINDEX_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mesh/Location.h"

class Coordinate;

class PointIndex {
public:
    // An empty index for the current Location::epsilon.
    PointIndex();

    // Adds the point (not owned; it must outlive the index, and not move
    // while indexed) and returns its number. A point whose position is not
    // finite is left out: -1.
    int Add(Coordinate& c);
    // Adds a bare position, likewise.
    int Add(const Location& p);
    // The added point closest to p among those closer than
    // Location::epsilon, or null (also when that is a bare position).
    Coordinate* Find(const Location& p) const;
    // The number of that point, or -1.
    int FindNumber(const Location& p) const;
    int count() const { return static_cast<int>(where_.size()); }
    // The position of the point numbered id (0 <= id < count()).
    const Location& at(int id) const { return where_[static_cast<size_t>(id)]; }
    // Room for n points in all, so that adding them moves nothing.
    void Reserve(int n);

private:
    struct Key {
        int64_t i, j, k;
        bool operator==(const Key& o) const { return i == o.i && j == o.j && k == o.k; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    // The cube of a coordinate value; false when it is out of range.
    bool Cell(double v, int64_t& out) const;

    int Insert(const Location& p, Coordinate* c);

    double cell_;
    double tol_;
    std::vector<Location> where_;
    // Per point, its coordinate; null for a bare position.
    std::vector<Coordinate*> points_;
    // Per point, the next point of the same cube (-1 ends the chain).
    std::vector<int> next_;
    std::unordered_map<Key, int, KeyHash> first_;
};

#endif
