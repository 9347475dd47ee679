// The chords of a mesh along the implant beam: where the line through a
// point, parallel to the beam, meets the mesh's border. A layer that stops
// every ion at its entry holds them along these chords.
#ifndef TERVAN_DOPING_BEAMCHORDS_H
#define TERVAN_DOPING_BEAMCHORDS_H

#include <vector>

#include "mesh/Location.h"

class Mesh;
class Node;
class ReflectInfo;

// Where a line meets a piece of a mesh's border: the line's parameter and
// the piece's corners (one, two or three) with the weights of the point
// among them.
struct BorderCrossing {
    double t = 0.0;
    int count = 0;
    const Node* nodes[3] = {nullptr, nullptr, nullptr};
    double weights[3] = {0.0, 0.0, 0.0};
};

class BeamChords {
public:
    // The border of m: the end nodes, edges or faces of its cells that
    // belong to one cell only (faces split into triangles from their first
    // corner); d is the beam direction. With sides, the pieces lying on a
    // reflecting side across the beam are left out and the others are
    // mirrored once across each such side: the layers go on beyond a side
    // as they are inside, and a line that leaves the box across one goes
    // on through them. Reads the mesh only; keeps no pointer to it.
    BeamChords(Mesh& m, const Location& d, const ReflectInfo* sides);

    // The crossings of the line p + t u (u the unit beam direction) with the
    // border, sorted by t. A piece the line runs along is not crossed.
    void Crossings(const Location& p, std::vector<BorderCrossing>& out) const;

    // The unit beam direction.
    const Location& direction() const { return u_; }
    // Two crossings closer than this along the line are one.
    double tolerance() const { return tol_; }

private:
    struct Piece {
        int count;
        Location at[3];
        const Node* nodes[3];
        double lo[2], hi[2];  // the lateral extent
    };
    bool Cross(const Piece& piece, const Location& p, BorderCrossing& out) const;
    int Bin(double a, int axis) const;

    int dim_;
    Location u_, lat_[2];
    double tol_ = 0.0;
    std::vector<Piece> pieces_;
    // Lateral bins (one axis in two dimensions, two in three) holding the
    // pieces whose extent meets them.
    int bins_[2] = {1, 1};
    double from_[2] = {0.0, 0.0}, width_[2] = {1.0, 1.0};
    std::vector<std::vector<int>> binned_;
};

#endif
