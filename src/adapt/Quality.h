// Element quality: shape measures scaled so that 1 is the best shape (equal
// edge lengths in one dimension, the equilateral triangle, the regular
// tetrahedron) and 0 the degenerate one, and the per-element record that
// the quality report and the mesh edits read.
#ifndef TERVAN_ADAPT_QUALITY_H
#define TERVAN_ADAPT_QUALITY_H

class Edge;
class Face;
class Location;
class Volume;

// The quality record of one element. The caller sets the starting values;
// SetQual overwrites only what it computes, so an element it does not rate
// (a quadrilateral, a brick, a node) keeps them.
struct ElementQual {
    int obtuse;       // 1 when the largest angle exceeds pi/2
    double minAngle;  // smallest internal or dihedral angle, radians
    double maxAngle;  // largest internal or dihedral angle, radians
    double quality;   // shape quality in [0, 1]

    // An edge of a one-dimensional mesh: the shortest over the longest of
    // the edges at either end (shell edges left out, the edge itself
    // included); quality only.
    void SetQual(const Edge& e);
    // A triangle: all four fields (angles at the corners in node order).
    // Other faces leave the record unchanged.
    void SetQual(const Face& f);
    // A tetrahedron: all four fields (dihedral angles). Other volumes leave
    // the record unchanged.
    void SetQual(const Volume& v);
};

// 4 sqrt(3) times the area over the sum of the squared edge lengths.
double TriQual(const Location& a, const Location& b, const Location& c);
// 12 T² / (S P): three times the inradius over the circumradius (T six
// times the volume, S twice the surface, P 24 times volume times
// circumradius); 0 when S P is 0.
double VolQual(const Location& a, const Location& b, const Location& c, const Location& d);
double TetQual(const Location& a, const Location& b, const Location& c, const Location& d);
// The length ratio a node of a one-dimensional mesh would have with its
// neighbour edge if the edge's end (head when end != 0, else tail) stood at
// p: with L the length of the last other non-shell edge at that node and d
// the distance from the node to p, min(d / L, L / d); 1 without such an
// edge.
double EdgeQual(const Edge& e, const Location& p, int end);

#endif
