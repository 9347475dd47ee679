// The planar outline a remeshing hands to a mesher: closed loops of
// segments, each loop bounding a region of one material. Before a mesher
// sees it the outline is checked: every loop closed, no segment of zero
// length, no segment twice in one material's loops, no two segments
// crossing or touching except at a shared end, every loop's material
// known. The crossing tests use an exact orientation predicate, so that the
// check does not depend on the order of the segments or on rounding.
#ifndef TERVAN_MESH_OUTLINE_H
#define TERVAN_MESH_OUTLINE_H

#include <string>
#include <utility>
#include <vector>

#include "mesh/Location.h"

// The sign of twice the signed area of the triangle a, b, c in the x-y
// plane, evaluated exactly: 1 counter-clockwise, -1 clockwise, 0 collinear.
int Orient2D(const Location& a, const Location& b, const Location& c);

// Distance from p to the segment a-b in the x-y plane.
double SegmentDistance(const Location& p, const Location& a, const Location& b);

// What the check found wrong, and where.
struct OutlineFault {
    enum Kind { kNone, kOpen, kZeroLength, kDoubled, kCrossing, kNoMaterial };
    Kind kind = kNone;
    Location where;     // a point of the faulty segment or the crossing
    int material = -1;  // the material of the loop at fault
    explicit operator bool() const { return kind != kNone; }
    // "an open loop", "a segment of zero length", ...
    std::string Describe() const;
};

class Outline {
public:
    // tol: points closer than this are one point (a positive length).
    explicit Outline(double tol) : tol_(tol) {}

    // A closed loop through the points (the last joined to the first) of
    // the material (negative for unknown).
    void AddLoop(const std::vector<Location>& points, int material);
    // One segment of a loop of the material.
    void AddSegment(const Location& a, const Location& b, int material);
    // Points of a mesh the step keeps (nodes of a sound mesh, exactly as
    // they stand): two of them are one point only when they coincide, and
    // a kept point lies on a segment between two kept points only when it
    // lies there exactly. A layer thinner than the tolerance that the step
    // does not touch (a native film) keeps its sides apart.
    void AddKeptPoints(const std::vector<Location>& points);

    // The first fault found, in the order: unknown material, zero length,
    // doubled, open, crossing; kNone for a sound outline.
    OutlineFault Check() const;

    double tolerance() const { return tol_; }

private:
    struct Segment {
        Location a, b;
        int material;
    };
    bool IsKept(const Location& p) const;

    double tol_;
    std::vector<Segment> segments_;
    std::vector<std::pair<double, double>> kept_;  // sorted
};

#endif
