// One exposed element of the implant surface as a source of ions: it
// traces the beam through its centre across the bulk meshes, gives each
// mesh's model a depth offset and an effective dose (dose matching through
// the layers), and returns for any node the concentration it contributes,
// the point response integrated over the element's extent.
#ifndef TERVAN_DOPING_IMPLANTELEMENT_H
#define TERVAN_DOPING_IMPLANTELEMENT_H

#include <memory>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class Implant;
class Mesh;

class ImplantElement {
public:
    // points: the element's corners in order (one point in 1D, two in 2D,
    // three or more in 3D, integrated as a fan of triangles); position: the
    // point the beam is traced from. models[k] is the model of the
    // structure's bulk mesh k (null: none); the element keeps copies.
    // continuedAtSides: a corner on a reflecting side carries the element
    // on beyond it (false for an element lying along a side).
    ImplantElement(std::vector<Location> points, const Location& position, FieldServer& s,
                   const std::vector<std::unique_ptr<Implant>>& models, bool continuedAtSides = true);
    ~ImplantElement();
    ImplantElement(const ImplantElement&) = delete;
    ImplantElement& operator=(const ImplantElement&) = delete;

    // The contribution at a point of bulk mesh k; with own, that of the
    // element alone, without its continuation beyond a reflecting side.
    double Value(int k, const Location& p, bool own = false) const;
    // True when a corner lies on a reflecting side: the element then goes
    // on beyond it, standing for the same surface continued outside.
    bool continued() const { return continued_; }

    // The lateral distance (along ImpLat) beyond which the element adds
    // nothing to a point of mesh k.
    double LateralReach(int k) const;
    // The depth along the beam beyond which mesh k's profile is negligible
    // (the same count of spreads below the range).
    double DepthReach(int k) const;

    // The depth offset and effective dose given to mesh k's model.
    double offset(int k) const { return offsets_[k]; }
    double dose(int k) const { return doses_[k]; }
    const std::vector<Location>& points() const { return points_; }

    // The ions this element puts into mesh k (per unit length across the
    // section in 2D, a number in 3D, per cm2 in 1D): the dose mesh k's
    // layer takes along the beam line, times the element's measure, times
    // flux, the dose per unit area of the element over the dose per unit
    // wafer area (|n.b| / cos tilt for the element's normal n and the unit
    // beam direction b: 1 on a flat surface).
    double SurfaceDose(int k, double flux) const;
    // The element's length (2D) or area (3D); 1 in 1D.
    double SurfaceMeasure() const;
    // The corners of the element carried along the beam onto mesh k's
    // entry surface.
    std::vector<Location> EntryCorners(int k) const;

private:
    void ComputeOffsets(FieldServer& s);
    void BoundaryRepair(FieldServer& s, double width);
    double PointResponse(const Implant& m, int k, const Location& p, const Location& src) const;
    double Segment(const Implant& m, int k, const Location& p, const Location& a, const Location& b) const;
    double Triangle(const Implant& m, int k, const Location& p, const Location& a, const Location& b,
                    const Location& c) const;

    std::vector<Location> points_;
    // The corners as the surface has them, before the reflecting sides
    // continue the element.
    std::vector<Location> corners_;
    bool continued_ = false;
    Location position_;
    int dim_;
    std::vector<std::unique_ptr<Implant>> models_;
    std::vector<double> offsets_;
    std::vector<double> doses_;
    // Per mesh: the beam's distance to its entry (ImpDir units) and the
    // dose its model takes in the layer.
    std::vector<double> entries_;
    std::vector<double> layers_;
    // 1/cos t where depth is the path length x/cos t (ImpDir longer than 1):
    // the vertical value is scaled so that every implant puts its dose per
    // unit wafer area.
    double vscale_;
};

#endif
