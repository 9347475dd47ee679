// A native layer: a layer of a new material, one cell across and
// 4 x Location::epsilon thick, inserted along every interface between a
// base material and the material above it (a native oxide between silicon
// and the gas before an oxidizing anneal). The above material's nodes on
// the interface move back along the averaged normal (or slide along a
// border with a third material), and the gap is filled with a new mesh:
// an edge per interface point in 1D, a quadrilateral per interface edge in
// 2D, a brick per four-point interface face (three tetrahedra per
// three-point face) in 3D. The new nodes take the nodal values of the base
// node on the interface point or of the above node on the moved point, so
// values stay equal at shared points; the variables that are not
// continuous across interfaces and are unknowns in the new material (the
// dopants) start at zero instead, so the layer adds no dose. Where the
// layer's edge meets the new material already there (a native oxide on a
// poly gate ending on the oxide below it), its nodes take that material's
// values, which the repair pass's merge keeps. Where the layer's end
// slides along a third material's border, the split of that border keeps
// the third material's doses as the anneal weighs them, and so does the
// base under an earlier layer whose quadrilateral the split cuts across. Where the layer's
// edge meets a third material's border that leaves the base's surface at a wide
// angle (a spacer's top at a gate's wall), or where the third material's
// cell on that border is a sliver whose corner lies almost on it (sliding
// along the border would split the sliver into a cell without area), a
// triangle of the layer closes the gap between that border and the moved
// point; where the normal there points past that border's line on the
// third material's side (a wall's top corner under a mask's edge that
// rises back over it), the point goes between the border's and the
// interface's lines instead. A cell the mesh refuses for its shape is
// refused as the layer's, at its corner in um. The work is done by the
// constructor; what it makes belongs to the structure.
#ifndef TERVAN_DOPING_NATIVE_H
#define TERVAN_DOPING_NATIVE_H

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class Coordinate;
class FieldServer;
class InterfaceMesh;
class Location;
class Material;
class Mesh;
class CellShapeError;
class Node;
struct Tcl_Interp;

class Native {
public:
    // Grows the layer of newMat between base and above, then runs the
    // repair pass, whose flips keep the integral of every node field (so
    // every dose) on the grid it leaves. Interface faces of other than three or four points are
    // refused (TervanError) before anything changes. The above material's
    // "Grid" "Remove.Dist" is put back even when a step fails.
    Native(FieldServer& f, Tcl_Interp* interp, const Material& newMat, const Material& base, const Material& above);
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // The layer's thickness.
    double thickness() const { return thickness_; }

private:
    bool UnCovered(const Coordinate& c) const;
    bool OnInterfaceEdge(const Coordinate& c) const;
    bool IsAbove(const Mesh& m) const;
    bool IsBase(const Mesh& m) const;
    bool InsideAbove(const Coordinate& c, const Location& d) const;
    bool TurnOffBorder(const Coordinate& c, const Location& along, double third, Location& target) const;
    void CheckFaces() const;
    void BuildCoords();
    Location Direction(const Coordinate& c) const;
    Location InterfaceNormal(const Coordinate& c, Node& baseNode, Node& aboveNode) const;
    Coordinate& NewCoord(Coordinate& c, const Location& aim);
    Coordinate* FindCoord(const Coordinate& c) const;
    void NewLayer();
    void Fill(InterfaceMesh& iface, Mesh& layer);
    const Material* ThirdAt(const Location& at) const;
    // Refuses (TervanError) the layer for a cell the mesh would not make
    // (why), at its corner in um, in the form of the layer's other
    // refusals.
    [[noreturn]] void Refuse(const CellShapeError& why) const;

    FieldServer* f_;
    Tcl_Interp* interp_;
    double thickness_;
    const Material* newMat_;
    const Material* base_;
    const Material* above_;
    // Interface points and their partners, in the order they were made.
    std::vector<Coordinate*> old_;
    std::unordered_map<const Coordinate*, Coordinate*> partner_;
    // The base/above interface's points as they were before the first
    // partner moved the above material off its point.
    std::unordered_set<const Coordinate*> interface_;
    // In 2D, where the layer's end meets a border with a third material
    // that gives it no room to slide along (NewCoord): the interface point
    // and the border's next point. The gap between that border and the
    // moved point is a triangle of the layer.
    std::vector<std::pair<Coordinate*, Coordinate*>> wedges_;
};

#endif
