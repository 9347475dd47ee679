// A point or vector of three doubles; two locations are equal when closer
// than the global length tolerance Location::epsilon.
#ifndef TERVAN_MESH_LOCATION_H
#define TERVAN_MESH_LOCATION_H

class Location {
public:
    Location() = default;
    Location(double x, double y, double z) : x_(x), y_(y), z_(z) {}

    double x() const { return x_; }
    double y() const { return y_; }
    double z() const { return z_; }

    // The global length tolerance for coincident points, border tests and
    // point location: 0 until the first structure is made.
    static double epsilon;

private:
    double x_ = 0.0, y_ = 0.0, z_ = 0.0;
};

#endif
