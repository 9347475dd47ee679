// Keeping the dose through a mesh change: the piecewise-linear integral of
// the stored node fields over the cells a change touches, and the scaling
// that gives a field's integral back after the change. Refinement, the
// Delaunay flips of the adaptation and edge collapse use it, each over the
// cells of the one mesh it changed, so that every region keeps the dose of
// every field.
#ifndef TERVAN_ADAPT_KEEPINTEGRAL_H
#define TERVAN_ADAPT_KEEPINTEGRAL_H

#include <array>
#include <set>
#include <vector>

#include "mesh/MeshContainers.h"

class Element;
class FieldServer;
class Mesh;
class Node;
class RealData;

// The stored real node fields of the structure (named, stored, with node
// values): the fields a structure file keeps, the dopants among them.
std::vector<RealData*> StoredNodeFields(FieldServer& f);

// The share of the cell's measure that its corner k (of `corners`, the
// cell's nodes in order) weighs by in the anneal's time terms and in
// `integrate`: a half at the right angle and a quarter at the other
// corners of a triangle that is half of an axis-aligned rectangle whose
// other half is present (BoxPairRightAngle) in a plane (not cylindrical)
// structure, else the same share for each corner. A change to a cell
// changes the shares of its partner across its diagonal: an integral
// kept through a change is taken over the cells at the changed cells'
// corners (CellsAt(CornersOf(...))), which hold every such partner.
double CornerShare(const Element& cell, const NodeSeq& corners, int k);

// The node's weight in the integral of a field over its mesh: its share
// (CornerShare) of the measure of each of its cells.
double NodeWeight(Node& n);

// The integral of a field over the cells as the anneal weighs it: each
// cell's measure times its corners' values by their shares (CornerShare;
// the piecewise-linear integral except on rectangles' pairs of halves,
// and equal to it for a linear field over every pair and so over any set
// of cells that holds both halves of each pair).
double CellIntegral(const std::vector<Element*>& cells, RealData& field);

// CellIntegral of each field over the same cells, in the fields' order:
// the cells' shares are found once for all the fields.
std::vector<double> CellIntegrals(const std::vector<Element*>& cells, const std::vector<RealData*>& fields);

// The cells of the mesh's own dimension at any of the nodes (all of one
// mesh), shells left out, each once.
std::vector<Element*> CellsAt(const std::vector<Node*>& nodes);

// The distinct corners of the cells, in the order first met.
std::vector<Node*> CornersOf(const std::vector<Element*>& cells);

// Gives back a field's piecewise-linear integral over its mesh after a
// change that moved it by `change`: the values at the given nodes (of one
// mesh), when they share one sign, are moved within their own range
// (RangeBoundShift), so that no value leaves the span its neighbourhood
// held and the sign is kept. Nothing is done when the values change sign
// among the nodes, or when the change is of rounding size against the
// nodes' share of the integral (a linear field, which every triangulation
// integrates exactly, keeps its values to the last bit).
void KeepIntegral(RealData& field, const std::vector<Node*>& nodes, double change);
// The same with the nodes' weights (NodeWeight, in the order of `nodes`)
// held in `weights`, or found and put there when it is empty: the fields
// kept over the same nodes in turn find them once.
void KeepIntegral(RealData& field, const std::vector<Node*>& nodes, double change, std::vector<double>& weights);

// NodeWeight of every node of mesh m, in its list order, each cell's
// shares found once for all its corners.
std::vector<double> MeshNodeWeights(Mesh& m);

// Gives back a field's integral over the whole of mesh m after changes
// that moved it by `change` (after - before): taken by one factor on every
// value, given by raising each value in proportion to it and to its
// distance from the largest, which stays the largest. No value leaves the
// span of the field over the mesh, none changes sign, and none moves by a
// larger fraction of itself than the change is of the mesh's integral: a
// profile's tail keeps its shape. `weights` holds the nodes' weights
// (NodeWeight) in the mesh's list order, or is empty and then filled.
// False (nothing changed) for a field of both signs, or one that cannot
// take the change so.
bool GiveBackOverMesh(Mesh& m, RealData& field, double change, std::vector<double>& weights);

// Adds `add` to the weighted sum of the values (sum of weights[i] *
// values[i], weights not negative): each value moves towards the end of
// the values' range that the sum must move to (the largest value for an
// addition), in proportion to its distance from it, so that every value
// stays within the range the values span and the end value itself stays.
// When even moving every value to that end would not add enough, each
// goes there. Returns the part of `add` that could not be added (0 when
// all of it was).
double RangeBoundShift(std::vector<double>& values, const std::vector<double>& weights, double add);

// The dose of every stored node field in each mesh, taken before a change
// that splits edges of the meshes (and the repair after it) and given
// back after it. A split keeps the piecewise-linear field, but the halves
// of an axis-aligned rectangle weigh their corners by the rectangle's box
// dual (as the anneal and `integrate` do), and a split or a repair that
// ends such a pair moves the dose so weighed: the difference goes back
// onto the nodes the change made and the corners of their cells.
class MeshDoses {
public:
    MeshDoses(FieldServer& s, const std::vector<Mesh*>& meshes);
    // A mesh the structure no longer holds, or one without new nodes, is
    // left as it is.
    void GiveBack(FieldServer& s);
    // As GiveBack, but a mesh's change of a field goes onto its new nodes
    // alone, by one factor on their values, where every one of them then
    // stays within the span of its cells' other corners: the mesh's older
    // nodes keep their values (a region a step only splits at its border
    // keeps its profile as it was). Elsewhere as GiveBack.
    void GiveBackOnMade(FieldServer& s);

private:
    void Give(FieldServer& s, bool madeFirst);

    using Point = std::array<double, 3>;
    struct Held {
        Mesh* mesh;
        std::set<Point> points;
        std::vector<double> doses;
    };
    std::vector<RealData*> fields_;
    std::vector<Held> held_;
};

#endif
