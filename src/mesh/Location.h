// A point or vector of three doubles (centimetres for positions). Two
// locations are the same point when they are closer than the global length
// tolerance Location::epsilon.
#ifndef TERVAN_MESH_LOCATION_H
#define TERVAN_MESH_LOCATION_H

#include <cmath>
#include <iosfwd>

#include "mesh/ReflectSide.h"

class MeshHost;

class Location {
public:
    Location() = default;
    Location(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    // Component i (0 x, 1 y, 2 z); any other i is a programming error.
    double get(int i) const;

    Location& operator+=(const Location& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Location& operator-=(const Location& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Location& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    Location& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }

    double Dot(const Location& o) const { return x * o.x + y * o.y + z * o.z; }
    Location Cross(const Location& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double Length() const { return std::sqrt(x * x + y * y + z * z); }
    double Distance(const Location& o) const;

    // Whether the point lies on the given reflecting side of the structure.
    bool isReflect(ReflectSide side, const MeshHost& host) const;
    // Clears the components of v that point through a reflecting Left,
    // Right (and in 3D Front, Back) side on which this point lies.
    void ReflectMask(Location& v, const MeshHost& host) const;

    // The length tolerance for coincident points, border tests and point
    // location, in centimetres: 0 until the first structure is made.
    static double epsilon;

    // The farthest a structure point may lie from the origin along any
    // axis, in centimetres (1e10 cm, 100,000 km): far beyond any structure,
    // and near enough that the squares, areas and volumes the geometry
    // forms of a few coordinates stay far from overflowing. Readers refuse
    // a point beyond it.
    static constexpr double kMaxCoordinate = 1e10;

    double x = 0.0, y = 0.0, z = 0.0;
};

// The comparisons and the arithmetic are free functions, so that a
// structure point (Coordinate, which reads as a const Location) takes part
// as either operand.

// Same object, or closer than Location::epsilon (strictly).
inline bool operator==(const Location& a, const Location& b) {
    return &a == &b || a.Distance(b) < Location::epsilon;
}
inline bool operator!=(const Location& a, const Location& b) { return !(a == b); }

inline Location operator+(const Location& a, const Location& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Location operator-(const Location& a, const Location& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Location operator-(const Location& p) { return {-p.x, -p.y, -p.z}; }
inline Location operator*(const Location& p, double s) { return {p.x * s, p.y * s, p.z * s}; }
inline Location operator*(double s, const Location& p) { return p * s; }
inline Location operator/(const Location& p, double s) { return {p.x / s, p.y / s, p.z / s}; }

inline double Location::Distance(const Location& o) const { return (*this - o).Length(); }

extern const Location LocationZero;

// Writes "( x, y, z )" with the stream's number format.
std::ostream& operator<<(std::ostream& os, const Location& p);

#endif
