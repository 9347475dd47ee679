// Boundary patches of three-dimensional meshes: the closed boundary surface
// of one shell element, described by planar polygons. Adjacent boundary
// faces that lie in one plane are merged into one polygon, and polygon
// corners that sit in the middle of a straight side shared by two polygons
// are dropped. The line crossings of 3D meshes and the boundary file of the
// DF-ISE writer work on these polygons.
//
// A patch keeps copies of the points it was built from; it refers to no
// entity of the mesh and stays valid when the mesh changes (it is then
// merely out of date).
#ifndef TERVAN_MESH_SUPERBOUND_H
#define TERVAN_MESH_SUPERBOUND_H

#include <iosfwd>
#include <memory>
#include <vector>

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

class Element;

// One planar polygon of a patch: its corners in space (in order, the
// normal pointing out of the region), an orthonormal frame of its plane and
// the corners in that frame.
class SuperElement {
public:
    // The polygon of the closed loop of corners (at least three, not all
    // on one line; refused with TervanError otherwise).
    explicit SuperElement(const LocationSeq& corners);
    // The polygon of a face's corners, in the face's node order.
    explicit SuperElement(const Element& face);

    // 1 and the point in x when the line through p with direction d meets
    // the polygon (its border included); 0 otherwise, also for a line
    // parallel to the plane.
    int GetCrossing(const Location& p, const Location& d, Location& x) const;

    const LocationSeq& corners() const { return corners_; }
    // The corners as (axis1 . P, axis2 . P, 0).
    const LocationSeq& polygon() const { return polygon_; }
    const Location& normal() const { return normal_; }
    const Location& axis1() const { return axis1_; }
    const Location& axis2() const { return axis2_; }
    const Location& lo() const { return lo_; }
    const Location& hi() const { return hi_; }

private:
    void Build();

    LocationSeq corners_;
    LocationSeq polygon_;
    Location normal_, axis1_, axis2_, lo_, hi_;
};

class SuperBound {
public:
    // The patch of one boundary shell element of a 3D mesh (its boundary
    // faces, each oriented out of the region). Prints " tot length " with
    // the number of polygons and the user CPU times of the face merging,
    // the corner reduction and the whole construction on standard output.
    // A structure that is not three-dimensional is refused (TervanError
    // " superbound only for 3d now").
    explicit SuperBound(const Element& shellElement);
    SuperBound(const SuperBound&) = delete;
    SuperBound& operator=(const SuperBound&) = delete;

    const std::vector<std::unique_ptr<SuperElement>>& elements() const { return elements_; }

    // Appends the points where the line through p with direction d crosses
    // the patch, dropping any point closer than Location::epsilon to one
    // already in out (including those there before the call); returns the
    // number appended.
    int BorderCrossings(const Location& p, const Location& d, LocationSeq& out) const;
    // The polygon records of the boundary file: per polygon the line
    // "polygon [", one line "(Y, X, Z)" per corner (the point's y, x and -z
    // in the user's length unit) and the line "]".
    void DumpISEBND(std::ostream& os) const;
    // The volume the polygons enclose.
    double Volume() const;

private:
    std::vector<std::unique_ptr<SuperElement>> elements_;
};

// Point-in-polygon test in the x-y plane: 1 on the border (Mesh::PT_ON_SEG
// of a side) or inside by the crossing parity, else 0; 0 for fewer than two
// points.
int TestLocInList(const Location& q, const LocationSeq& poly);

#endif
