#include "doping/Native.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "adapt/Delaunay.h"
#include "adapt/KeepIntegral.h"
#include "adapt/Repair.h"
#include "adapt/SurfaceSlivers.h"
#include "batch/SolutionID.h"
#include "doping/GridHooks.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/CellShapeError.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

namespace {

// The least cosine between a border the layer's point slides along and the
// layer's direction: about 80 degrees.
constexpr double kSlideCosine = 0.17;

// The least sine of the angle at the layer's point between the border it
// slides along and a side of a triangle on that border: below it the
// triangle is a sliver whose third corner lies almost on the border, and
// the slide's split would leave a cell between the point, the moved point
// and that corner whose height (the layer's thickness times the sine) is
// a few thousandths of the grid's tolerance at most: a cell with no area.
constexpr double kSliverSine = 1e-3;

// Sets the region's "Grid" "Remove.Dist" for the life of the guard and puts
// the saved value back whatever happens in between.
class RemoveDistance {
public:
    RemoveDistance(Tcl_Interp* interp, const Region& r, double value) : interp_(interp), region_(r.pdbName()) {
        saved_ = 1e-8;
        double v = saved_;
        if (pdbgetDouble(interp, v, {"BaseMat", "Grid", "Remove.Dist"}) == TCL_OK) saved_ = v;
        int avail = 0;
        if (pdbIsAvailable(interp, avail, {region_, "Grid", "Remove.Dist"}) == TCL_OK && avail &&
            pdbgetDouble(interp, v, {region_, "Grid", "Remove.Dist"}) == TCL_OK)
            saved_ = v;
        Tcl_ResetResult(interp);
        pdbsetDouble(interp, value, {region_, "Grid", "Remove.Dist"});
    }
    ~RemoveDistance() {
        pdbsetDouble(interp_, saved_, {region_, "Grid", "Remove.Dist"});
        Tcl_ResetResult(interp_);
    }
    RemoveDistance(const RemoveDistance&) = delete;
    RemoveDistance& operator=(const RemoveDistance&) = delete;

private:
    Tcl_Interp* interp_;
    std::string region_;
    double saved_;
};

// Evaluates a procedure of the start-up scripts, ignoring its failure.
void Optional(Tcl_Interp* interp, const std::vector<std::string>& words) {
    TclInterp_cl ti(interp);
    ti.EvalObjv(words);
    Tcl_ResetResult(interp);
}

// The corner points of a face in the order of its oriented edges.
std::vector<Coordinate*> FacePoints(const Face& face) {
    OEdgeSeq edges;
    face.edges(edges);
    std::vector<Coordinate*> out;
    for (const OEdge& e : edges) out.push_back(e.Start()->point());
    return out;
}

// The stored copies of the variables that hold a separate value on each
// side of an interface (not continuous, scalar, an unknown in the region):
// the dopants. A new layer starts them at zero, so that its nodes add no
// dose; continuous variables, vector ones and those that are a constant
// expression in the region keep the copied values.
std::vector<RealData*> SeparateFields(const FieldServer& f, const Region& region) {
    std::vector<RealData*> out;
    for (SolutionID* s : SolList()) {
        if (s->continuous() || s->dim() || s->circuit()) continue;
        if (s->Find(&region).kind == EqnComplex::kConstant) continue;
        for (const char* suffix : {"", "Old", "Beg", "Real", "Imag"}) {
            RealData* d = f.RealFindMatch(s->name() + suffix);
            if (d != nullptr && d->DefinedOn(Element::kNode)) out.push_back(d);
        }
    }
    return out;
}

// The corners of the node's cells (shells left out), each a triangle in
// its loop order; false when a cell around the node is no triangle.
bool TriangleFan(const Node& n, std::vector<std::pair<Element*, std::vector<Node*>>>& out) {
    ElementSeq all;
    n.elements(all);
    out.clear();
    for (Element* e : all) {
        if (e->HasMark(Element::kShell)) continue;
        if (e->Type() != Element::kFace || !static_cast<const Face*>(e)->IsTriangle()) return false;
        const Face& f = static_cast<const Face&>(*e);
        std::vector<Node*> corners;
        for (int i = 0; i < 3; ++i) corners.push_back(f.LoopData()[i].Start());
        out.emplace_back(e, corners);
    }
    return true;
}

// Merges node a of a triangle mesh into its neighbour b across the edge
// that joins them: the cells holding both go, the others take b in a's
// place.
void MergeIntoNeighbour(Node& a, Node& b) {
    Mesh& m = *a.mesh();
    std::vector<std::pair<Element*, std::vector<Node*>>> fan;
    if (!TriangleFan(a, fan))
        throw TervanError("a native layer cannot close on a cell that is no triangle", {"TERVAN", "NATIVE"});
    const bool boundary = a.HasMark(Element::kOnBoundary);
    if (boundary) m.RemoveBoundary();
    for (auto& [cell, corners] : fan) {
        if (std::find(corners.begin(), corners.end(), &b) != corners.end()) continue;
        for (Node*& n : corners)
            if (n == &a) n = &b;
        Element* made = new Tri(m, *corners[0], *corners[1], *corners[2]);
        m.DataCopy(*made, *cell);
    }
    for (auto& entry : fan) m.ElementDelete(*entry.first);
    b.GeomDirty();
    if (boundary) m.BuildBoundary();
}

// In two dimensions, once the layer's cells are made: refuses (TervanError)
// a layer that left a cell at one of its points (an interface point or its
// partner) turned over or without area (its loop's signed area not above
// 1e-10 of its longest side squared, nor above Location::epsilon squared),
// as where the above material held points within the layer's thickness of
// the surface. The anneal puts the structure back.
void CheckCells(const std::vector<Coordinate*>& old,
                const std::unordered_map<const Coordinate*, Coordinate*>& partner, const Material& layer) {
    std::unordered_set<const Face*> seen;
    auto check = [&](const Coordinate& c) {
        for (Node* n : c.nodes()) {
            if (n->mesh()->kind() == Mesh::kInterface) continue;
            FaceSeq cells;
            n->faces(cells);
            for (Face* cell : cells) {
                if (cell->HasMark(Element::kShell) || !seen.insert(cell).second) continue;
                std::vector<Location> corners;
                for (const Coordinate* p : FacePoints(*cell)) corners.push_back(*p);
                const double twice = CellTwiceArea(corners);
                if (twice > 0.0 && CellHasArea(corners, twice)) continue;
                std::ostringstream at;
                at << "(" << c.x() / simopts.lengthScale << ", " << c.y() / simopts.lengthScale << ")";
                throw TervanError("a native " + layer.pdbName() + " layer would leave a cell of " +
                                      FieldServer::RegionOf(*n->mesh()).pdbName() + " without area at " + at.str() +
                                      ", where points lie within the layer's thickness of the surface; an anneal "
                                      "without the oxidizing ambient grows no native layer",
                                  {"TERVAN", "NATIVE"});
            }
        }
    };
    for (const Coordinate* c : old) {
        check(*c);
        auto it = partner.find(c);
        if (it != partner.end()) check(*it->second);
    }
}

}  // namespace

Native::Native(FieldServer& f, Tcl_Interp* interp, const Material& newMat, const Material& base,
               const Material& above)
    : f_(&f), interp_(interp), thickness_(4 * Location::epsilon), newMat_(&newMat), base_(&base), above_(&above) {
    CheckFaces();
    // The repair glues the layer to the new material already there (the
    // screen oxide under a gate), and the Delaunay pass then flips the
    // cells of the glued mesh: on a refined or irregular grid, cells that
    // were not Delaunay before, whose flips move dose between nodes.
    DoseKeepingFlips flips;
    {
        RemoveDistance keep(interp, above, 1.1 * thickness_);
        // Gas points within that distance of the surface (left where a film
        // as thin as the layer was taken whole) merge into it first: the
        // update cannot collapse a quadrilateral's side.
        if (above.Match("Gas") && f.gasMesh() != nullptr) CloseSurfaceSlivers(*f.gasMesh(), 1.1 * thickness_);
        f.StoreLocations();
        RunGridUpdate(f, 0);
    }
    if (f.dimension() > 1) {
        Optional(interp, {"Smooth", "gas"});
        if (simopts.verbosity == 2) Optional(interp, {"plot.2d", "bound", "grid", "gas"});
    }
    // A cell the mesh refuses for its shape is the layer's refusal, said
    // where it is in the user's units.
    try {
        BuildCoords();
        NewLayer();
        if (f.dimension() == 2) CheckCells(old_, partner_, newMat);
        f.CleanandRepair();
        f.StoreLocations();
        RunGridUpdate(f, 0);
    } catch (const CellShapeError& e) {
        if (f.dimension() != 2) throw;
        Refuse(e);
    }
}

bool Native::IsAbove(const Mesh& m) const { return m.kind() != Mesh::kInterface && m.region() == above_; }
bool Native::IsBase(const Mesh& m) const { return m.kind() != Mesh::kInterface && m.region() == base_; }

bool Native::UnCovered(const Coordinate& c) const {
    bool a = false, b = false;
    for (Node* n : c.nodes()) {
        a = a || IsAbove(*n->mesh());
        b = b || IsBase(*n->mesh());
    }
    return a && b;
}

// In 2D: an edge of the base/above interface ends on the point. Where
// the two materials touch only at a point (a poly sliver's tip meeting the
// gas under a spacer's foot, beside the oxide below), there is no interface
// to cover: moving the above material off that point would open a gap no
// cell of the layer fills.
bool Native::OnInterfaceEdge(const Coordinate& c) const {
    for (Node* b : c.nodes()) {
        if (!IsBase(*b->mesh())) continue;
        for (const OEdge& oe : b->edgeList()) {
            Edge* e = oe.edge;
            Node* far = e->head() == b ? e->tail() : e->head();
            if (!UnCovered(*far->point())) continue;
            ElementSeq copies;
            e->ElementMatch(copies);
            for (Element* copy : copies)
                if (IsAbove(*copy->mesh())) return true;
        }
    }
    return false;
}

// In 2D, at the layer's end c where a third material's border leaves c
// along `along` at a wide angle and the normal points away from it (a
// wall's top corner under a mask's edge whose own wall rises back over
// the surface): the normal's point lies on the third material's side of
// the border's line, so the above material's cell on the border, moved
// there, would overlap that material, and a slide along the border would
// take the point back over the interface and cross the layer's cell. The
// point goes instead along the bisector of the border's and the
// interface's lines behind c, which lies on the above material's side of
// both: the above material's cells keep their turn and the wedge between
// c, the point and the border fills the gap. target becomes that point;
// false (and target unchanged) where c ends no single interface edge or
// the bisector does not lie in the above material.
bool Native::TurnOffBorder(const Coordinate& c, const Location& along, double third, Location& target) const {
    auto cross = [](const Location& u, const Location& v) { return u.x * v.y - u.y * v.x; };
    std::vector<const Coordinate*> ends;
    for (Node* b : c.nodes()) {
        if (!IsBase(*b->mesh())) continue;
        for (const OEdge& oe : b->edgeList()) {
            Edge* e = oe.edge;
            const Coordinate* far = (e->head() == b ? e->tail() : e->head())->point();
            if (interface_.count(far) == 0) continue;
            ElementSeq copies;
            e->ElementMatch(copies);
            for (Element* copy : copies) {
                // The interface's own mesh: the above material's copy may
                // already have left far for its partner.
                if (copy->mesh()->kind() != Mesh::kInterface) continue;
                auto* iface = static_cast<InterfaceMesh*>(copy->mesh());
                Mesh *s1 = iface->side1(), *s2 = iface->side2();
                if (s1 == nullptr || s2 == nullptr || !((IsAbove(*s1) && IsBase(*s2)) || (IsAbove(*s2) && IsBase(*s1))))
                    continue;
                if (std::find(ends.begin(), ends.end(), far) == ends.end()) ends.push_back(far);
            }
        }
    }
    if (ends.size() != 1) return false;
    const Location wall = *ends[0] - c, moved = target - c;
    const Location back = Location(0, 0, 0) - along / along.Length() - wall / wall.Length();
    if (!(back.Length() > 1e-6)) return false;
    const Location dir = back / back.Length();
    const double onBorder = cross(along, dir), onWall = cross(wall, dir), normal = cross(wall, moved);
    if (onBorder == 0 || (onBorder > 0) == (third > 0) || onWall == 0 || (onWall > 0) != (normal > 0)) return false;
    if (!InsideAbove(c, dir)) return false;
    target = c + dir * thickness_;
    return true;
}

// In 2D: the direction d from c lies strictly inside the corner at c of a
// cell of the above material.
bool Native::InsideAbove(const Coordinate& c, const Location& d) const {
    auto cross = [](const Location& u, const Location& v) { return u.x * v.y - u.y * v.x; };
    for (Node* n : c.nodes()) {
        if (!IsAbove(*n->mesh())) continue;
        FaceSeq cells;
        n->faces(cells);
        for (Face* cell : cells) {
            if (cell->HasMark(Element::kShell)) continue;
            const std::vector<Coordinate*> corners = FacePoints(*cell);
            std::vector<Location> at;
            for (const Coordinate* p : corners) at.push_back(*p);
            const double turn = CellTwiceArea(at) > 0 ? 1.0 : -1.0;
            const size_t k = corners.size();
            for (size_t i = 0; i < k; ++i) {
                if (corners[i] != &c) continue;
                const Location next = *corners[(i + 1) % k] - c, prev = *corners[(i + k - 1) % k] - c;
                if (turn * cross(next, d) > 0 && turn * cross(d, prev) > 0) return true;
            }
        }
    }
    return false;
}

// A layer over an interface face needs a brick (four points) or a prism
// (three); any other face is refused before anything changes.
void Native::CheckFaces() const {
    if (f_->dimension() < 3) return;
    for (Mesh* m : f_->interfaceMeshes()) {
        auto* iface = static_cast<InterfaceMesh*>(m);
        Mesh *s1 = iface->side1(), *s2 = iface->side2();
        if (s1 == nullptr || s2 == nullptr) continue;
        if (!((IsAbove(*s1) && IsBase(*s2)) || (IsAbove(*s2) && IsBase(*s1)))) continue;
        for (Face* face : m->Faces()) {
            const size_t n = FacePoints(*face).size();
            if (n != 3 && n != 4)
                throw TervanError("a native " + newMat_->pdbName() + " layer cannot cover an interface face of " +
                                      std::to_string(n) + " points",
                                  {"TERVAN", "NATIVE"});
        }
    }
}

// The mean normal of the base/above interface's edges (2D) or faces (3D)
// at the point, pointing into the above material, through the base node's
// reflecting sides.
Location Native::InterfaceNormal(const Coordinate& c, Node& baseNode, Node& aboveNode) const {
    // The side of the above material: towards its node's neighbours.
    Location into(0, 0, 0);
    for (const OEdge& oe : aboveNode.edgeList()) {
        Node* far = oe.edge->head() == &aboveNode ? oe.edge->tail() : oe.edge->head();
        if (!UnCovered(*far->point())) into = into + (*far->point() - c);
    }
    Location sum(0, 0, 0);
    // Every base node on the point: at a step's inner corner the wall and
    // the floor can be edges of two regions of the base material.
    NodeSeq bases;
    if (f_->dimension() == 2) {
        for (Node* n : c.nodes())
            if (IsBase(*n->mesh())) bases.append(n);
    } else {
        bases.append(&baseNode);
    }
    for (Node* b : bases) {
        for (const OEdge& oe : b->edgeList()) {
            Edge* e = oe.edge;
            Node* far = e->head() == b ? e->tail() : e->head();
            if (!UnCovered(*far->point())) continue;
            if (f_->dimension() == 2) {
                // Both ends on the interface do not make an interface edge (a
                // diagonal across the base's corner): the above material must
                // hold the same edge.
                ElementSeq copies;
                e->ElementMatch(copies);
                bool shared = false;
                for (Element* copy : copies) shared = shared || IsAbove(*copy->mesh());
                if (!shared) continue;
                Location t = *far->point() - c;
                Location perp(-t.y, t.x, 0);
                // Away from the base: from the base's own cell on the edge where
                // there is one (the side of the above material's neighbours
                // can be either side of an edge at a corner), else towards them.
                // The mesh's border loop also holds the edge, and comes first
                // where the cell was remade after the loop was built; its
                // points sum to the region's middle, which lies on either side
                // of a wall's line (the window's wall beside the bulk of the
                // silicon), and would turn the wall's normal into the base.
                Location base(0, 0, 0);
                for (Face* face : e->faceList()) {
                    if (face->HasMark(Element::kShell)) continue;
                    for (Coordinate* p : FacePoints(*face)) base = base + (*p - c);
                    break;
                }
                if (base.Length() > 0 ? perp.Dot(base) > 0 : perp.Dot(into) < 0) perp = perp * -1.0;
                sum = sum + perp / perp.Length();
            }
        }
    }
    if (f_->dimension() == 3) {
        FaceSeq faces;
        baseNode.faces(faces);
        for (Face* face : faces) {
            std::vector<Coordinate*> pts = FacePoints(*face);
            bool onInterface = true;
            for (Coordinate* p : pts) onInterface = onInterface && UnCovered(*p);
            if (!onInterface || pts.size() < 3) continue;
            Location a = *pts[1] - *pts[0], b = *pts[2] - *pts[0];
            Location perp(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            if (perp.Dot(into) < 0) perp = perp * -1.0;
            if (perp.Length() > 0) sum = sum + perp / perp.Length();
        }
    }
    // A corner of reflecting sides may mask every component: the normal
    // itself then. Only the structure's sides reflect: the top, under the
    // gas, keeps its flag from the structure's first build.
    Location masked = sum;
    c.loc().ReflectMask(masked, *f_);
    return masked.Length() > 1e-12 ? masked : sum;
}

// The unit direction from the interface point into the above material:
// from the above nodes' normals, or, where these cancel or are undefined,
// from the mean normal of the interface's edges or faces at the point.
Location Native::Direction(const Coordinate& c) const {
    Location n(0, 0, 0);
    if (f_->dimension() == 1) {
        // Along the line, towards the above material's neighbour point.
        for (Node* node : c.nodes())
            if (IsAbove(*node->mesh()))
                for (const OEdge& oe : node->edgeList()) {
                    Node* far = oe.edge->head() == node ? oe.edge->tail() : oe.edge->head();
                    n = n + (*far->point() - c) / far->point()->Distance(c);
                }
        const double len = n.Length();
        if (len > 0) return n / len;
    }
    const bool gas = above_->Match("Gas");
    Node* baseNode = nullptr;
    Node* aboveNode = nullptr;
    for (Node* node : c.nodes()) {
        if (IsBase(*node->mesh()) && baseNode == nullptr) baseNode = node;
        if (IsAbove(*node->mesh()) && aboveNode == nullptr) aboveNode = node;
    }
    // In two dimensions the interface's own edges give the normal: the
    // above material's node normals follow its mesh, which at the corners
    // of a step can lean along the interface and flatten the layer.
    if (f_->dimension() == 2 && baseNode != nullptr && aboveNode != nullptr) {
        n = InterfaceNormal(c, *baseNode, *aboveNode);
        const double len = n.Length();
        if (len > 1e-12 && std::isfinite(len)) return n / len;
        n = Location(0, 0, 0);
    }
    try {
        for (Node* node : c.nodes()) {
            if (!IsAbove(*node->mesh())) continue;
            if (gas)
                n = n - node->SurfaceNormal();
            else
                n = n + node->InteriorNormal(1);
        }
    } catch (const TervanError&) {
        n = Location(0, 0, 0);
    }
    if (!(n.Length() > 1e-12) || !std::isfinite(n.Length())) {
        n = Location(0, 0, 0);
        if (baseNode != nullptr && aboveNode != nullptr) n = InterfaceNormal(c, *baseNode, *aboveNode);
    }
    const double len = n.Length();
    if (!(len > 0) || !std::isfinite(len))
        throw TervanError("no normal for the native layer at an interface point", {"TERVAN", "NATIVE"});
    return n / len;
}

void Native::BuildCoords() {
    CoordinateList& points = f_->coordinates();
    points.compact();
    std::vector<std::pair<Coordinate*, Location>> chosen;
    for (Coordinate* c : points)
        if (UnCovered(*c) && (f_->dimension() != 2 || OnInterfaceEdge(*c)))
            chosen.emplace_back(c, *c + Direction(*c) * thickness_);
    for (const auto& choice : chosen) interface_.insert(choice.first);
    for (auto& [c, target] : chosen) {
        Coordinate& p = NewCoord(*c, target);
        old_.push_back(c);
        partner_[c] = &p;
    }
}

Coordinate& Native::NewCoord(Coordinate& c, const Location& aim) {
    Location target = aim;
    Location d = target - c;
    d = d / d.Length();
    Edge* best = nullptr;
    Location bestDir;
    double bestCos = -std::numeric_limits<double>::infinity();
    // Ties keep the first candidate.
    NodeSeq aboveNodes;
    for (Node* n : c.nodes())
        if (IsAbove(*n->mesh())) aboveNodes.append(n);
    for (Node* n : aboveNodes) {
        for (const OEdge& oe : n->edgeList()) {
            Edge* e = oe.edge;
            if (e->HasMark(Element::kShell)) continue;
            // A border edge has a copy in another region or interface. An
            // interface's shell edge (the segment closing its chain, from
            // one end to the other) is no copy: where the chain bends, as on
            // a wall whose middle point lies off the line, that segment can
            // lie on an edge inside the above material, and the point would
            // slide along an edge no other region holds.
            ElementSeq matches;
            e->ElementMatch(matches);
            int copies = 0;
            for (Element* m : matches)
                if (!m->HasMark(Element::kShell)) ++copies;
            if (copies <= 1) continue;
            // Points already given their partner no longer look covered:
            // the interface is the one before the layer.
            Node* far = e->head() == n ? e->tail() : e->head();
            if (interface_.count(far->point()) != 0) continue;
            Location dir = *far->point() - c;
            dir = dir / dir.Length();
            const double cosine = dir.Dot(d);
            if (cosine > bestCos) {
                bestCos = cosine;
                best = e;
                bestDir = dir;
            }
        }
    }
    // A border that runs on along the interface (a cap as wide as the step
    // it covers, whose wall continues the step's wall) gives the layer no
    // room: the point would lie on the interface's own line and flatten
    // the layer's cell there. The point is placed along the normal then,
    // as where no border meets the interface.
    // The above material's nodes then leave the border's end at c: the
    // triangle between c, the moved point and the border's next point
    // would be a gap in the structure, a hole between the layer, the above
    // material and the third one (at a gate's top corner, where a spacer's
    // top meets the poly, the regions' union had three outlines). The
    // layer fills it (Fill). Only where the moved point lies on the above
    // material's side of the border; else the point slides along it.
    // The same wedge replaces a slide whose split would leave a cell of no
    // area: where a triangle of the third material on the border is a
    // sliver whose far corner lies almost on the border (left by an etch
    // that thinned that material to an edge at c), the slide's point splits
    // the border at a layer's thickness from c, and the cell between c, the
    // point and that corner has no height to speak of. The wedge leaves the
    // third material's cells as they are.
    Coordinate* wedge = nullptr;
    if (best != nullptr && f_->dimension() == 2) {
        Coordinate* far = best->head()->point() == &c ? best->tail()->point() : best->head()->point();
        const Location along = *far - c, moved = target - c;
        double third = 0;
        bool sliver = false;
        ElementSeq copies;
        best->ElementMatch(copies);
        for (Element* el : copies) {
            auto* e = static_cast<Edge*>(el);
            if (e->mesh()->kind() == Mesh::kInterface || IsAbove(*e->mesh())) continue;
            for (Face* face : e->faceList()) {
                // A shell face is the mesh's border loop, not a cell.
                if (face->HasMark(Element::kShell)) continue;
                const std::vector<Coordinate*> corners = FacePoints(*face);
                for (Coordinate* q : corners) {
                    const Location r = *q - c;
                    const double side = along.x * r.y - along.y * r.x;
                    if (std::fabs(side) > std::fabs(third)) third = side;
                    if (corners.size() == 3 && q != &c && q != far &&
                        std::fabs(side) < kSliverSine * along.Length() * r.Length())
                        sliver = true;
                }
            }
        }
        if (bestCos < kSlideCosine || sliver) {
            const double side = along.x * moved.y - along.y * moved.x;
            if (third != 0 && side != 0 && (side > 0) != (third > 0)) {
                wedge = far;
            } else if (!sliver && third != 0 && InsideAbove(c, moved) && TurnOffBorder(c, along, third, target)) {
                wedge = far;
            } else {
                bestCos = std::max(bestCos, kSlideCosine);
            }
        }
    }
    if (wedge != nullptr || (best != nullptr && bestCos < kSlideCosine)) best = nullptr;
    if (best == nullptr) {
        auto* p = new Coordinate(*f_, target);
        for (Node* n : aboveNodes) p->AddNode(*n);
        if (wedge != nullptr) wedges_.emplace_back(&c, wedge);
        return *p;
    }
    // The layer meets a border with a third material: the point slides
    // along that border, and the neighbour's edge is split on it. (Placed
    // along the normal instead, where that leans away from the border,
    // the point would leave the edge it splits and kink the neighbour.)
    ElementSeq copies;
    best->ElementMatch(copies);
    // A border no longer than the layer is thick (the end of a film as
    // thin as the layer, left by an earlier anneal and cut by an etch):
    // the border's far end is the point itself, and the above material's
    // node on c merges into its node there; the cells that held both (a
    // sliver as wide as the film) go. A new point a layer's thickness
    // along the border would fall within the tolerance of that end, and
    // the repair would pinch the film's cell on the two.
    Coordinate* far = best->head()->point() == &c ? best->tail()->point() : best->head()->point();
    if (far->Distance(c) <= thickness_ + Location::epsilon) {
        std::vector<std::pair<Node*, Node*>> merges;
        std::vector<std::pair<Element*, std::vector<Node*>>> fan;
        for (Element* el : copies) {
            auto* e = static_cast<Edge*>(el);
            if (!IsAbove(*e->mesh())) continue;
            Node* onC = e->head()->point() == &c ? e->head() : e->tail();
            if (!TriangleFan(*onC, fan))
                throw TervanError("a native layer cannot close on a cell that is no triangle", {"TERVAN", "NATIVE"});
            merges.emplace_back(onC, e->Other(*onC));
        }
        for (auto& [a, b] : merges) MergeIntoNeighbour(*a, *b);
        return *far;
    }
    const Location at = c + bestDir * thickness_;
    // The split keeps the third material's piecewise-linear field, but the
    // cell it cuts may be half of an axis-aligned rectangle, whose halves
    // weigh their corners by the rectangle's box dual (as the anneal and
    // `integrate` do): ending that pair when the repair pass reduces the
    // cell moved dose (2e-4 of the total beside a pad oxide holding an
    // implant's tail). The dose over the cells at the corners of the
    // edge's cells (every partner among them) is taken before the split,
    // the cells are reduced at once, and the dose goes back onto the same
    // neighbourhood of the new node.
    const std::vector<RealData*> fields = StoredNodeFields(*f_);
    struct Held {
        Mesh* mesh;
        std::vector<Element*> cells;  // the edge's own cells
        std::vector<double> doses;
    };
    std::vector<Held> held;
    for (Element* el : copies) {
        auto* e = static_cast<Edge*>(el);
        Mesh& m = *e->mesh();
        if (IsAbove(m) || m.kind() == Mesh::kInterface || m.dim() != f_->dimension()) continue;
        std::vector<Element*> cells;
        for (Element* k : CellsAt({e->head()})) {
            const std::vector<Node*> corners = CornersOf({k});
            if (std::find(corners.begin(), corners.end(), e->tail()) != corners.end()) cells.push_back(k);
        }
        if (cells.empty()) continue;
        held.push_back({&m, cells, CellIntegrals(CellsAt(CornersOf(cells)), fields)});
    }
    // A quadrilateral of an earlier layer on the border (the native layer
    // on the silicon, where the layer on a poly wall standing on it ends)
    // is split across: its side on the base gets a point too, and so does
    // the base's cell there. The dose over the cells at the corners of the
    // base's cells at those points is taken before and given back after
    // in the same way.
    struct Across {
        Mesh* mesh;
        std::vector<Node*> nodes;  // the mesh's nodes on the split cells' corners
        std::vector<double> doses;
    };
    std::vector<Across> across;
    for (const Held& h : held)
        for (Node* corner : CornersOf(h.cells))
            for (Node* n : corner->point()->nodes()) {
                Mesh& m = *n->mesh();
                if (IsAbove(m) || m.kind() == Mesh::kInterface || m.dim() != f_->dimension()) continue;
                if (std::any_of(held.begin(), held.end(), [&](const Held& x) { return x.mesh == &m; })) continue;
                auto entry = std::find_if(across.begin(), across.end(), [&](const Across& a) { return a.mesh == &m; });
                if (entry == across.end()) entry = across.insert(across.end(), Across{&m, {}, {}});
                if (std::find(entry->nodes.begin(), entry->nodes.end(), n) == entry->nodes.end())
                    entry->nodes.push_back(n);
            }
    for (Across& a : across) a.doses = CellIntegrals(CellsAt(CornersOf(CellsAt(a.nodes))), fields);
    auto* p = new Coordinate(*f_, at);
    for (Element* el : copies) {
        auto* e = static_cast<Edge*>(el);
        Node* onC = e->head()->point() == &c ? e->head() : e->tail();
        if (IsAbove(*e->mesh())) {
            p->AddNode(*onC);
        } else {
            auto* mid = new Node(*e->mesh(), *p);
            e->Split(*mid);
        }
    }
    if (held.empty()) return *p;
    ElementQueue q(64);
    for (const Held& h : held)
        for (Element* cell : h.cells) q.Add(*cell);
    DrainQueue(q);
    for (const Held& h : held) {
        Node* mid = p->NodeofRegion(*h.mesh);
        if (mid == nullptr) continue;
        const std::vector<Node*> corners = CornersOf(CellsAt({mid}));
        const std::vector<double> after = CellIntegrals(CellsAt(corners), fields);
        for (size_t i = 0; i < fields.size(); ++i) KeepIntegral(*fields[i], corners, after[i] - h.doses[i]);
    }
    for (const Across& a : across) {
        const std::vector<Node*> corners = CornersOf(CellsAt(a.nodes));
        const std::vector<double> after = CellIntegrals(CellsAt(corners), fields);
        for (size_t i = 0; i < fields.size(); ++i) KeepIntegral(*fields[i], corners, after[i] - a.doses[i]);
    }
    return *p;
}

Coordinate* Native::FindCoord(const Coordinate& c) const {
    auto it = partner_.find(&c);
    return it == partner_.end() ? nullptr : it->second;
}

void Native::NewLayer() {
    std::vector<InterfaceMesh*> matched;
    for (Mesh* m : f_->interfaceMeshes()) {
        auto* iface = static_cast<InterfaceMesh*>(m);
        Mesh *s1 = iface->side1(), *s2 = iface->side2();
        if (s1 == nullptr || s2 == nullptr) continue;
        if ((IsAbove(*s1) && IsBase(*s2)) || (IsAbove(*s2) && IsBase(*s1))) matched.push_back(iface);
    }
    for (InterfaceMesh* iface : matched) {
        Mesh& layer = f_->MakeBulk(*newMat_);
        layer.growthRole = 2;
        Fill(*iface, layer);
        f_->DeleteInterfaces(*iface);
    }
}

// The material of a region on the point at `at` other than the base and
// the above material and the new one: the third material the layer's end
// meets there.
const Material* Native::ThirdAt(const Location& at) const {
    for (Coordinate* c : f_->coordinates()) {
        if (c == nullptr || !(c->Distance(at) < Location::epsilon)) continue;
        for (Node* n : c->nodes()) {
            const Mesh& m = *n->mesh();
            if (m.kind() == Mesh::kInterface || IsAbove(m) || IsBase(m)) continue;
            const Region& r = FieldServer::RegionOf(m);
            if (r.type() == kBulkMaterial && &r != newMat_) return static_cast<const Material*>(&r);
        }
    }
    return nullptr;
}

void Native::Refuse(const CellShapeError& why) const {
    std::ostringstream text;
    text << "a native " << newMat_->pdbName() << " layer would leave a cell of "
         << (why.region().empty() ? newMat_->pdbName() : why.region())
         << (why.shape() == CellShapeError::kFlat ? " without area" : " crossing itself") << " at ("
         << why.at().x / simopts.lengthScale << ", " << why.at().y / simopts.lengthScale << "), where ";
    if (const Material* third = ThirdAt(why.at()))
        text << "the layer's end meets " << third->pdbName() << " at a corner of the surface";
    else
        text << "the surface turns within the layer's thickness";
    text << "; an anneal without the oxidizing ambient grows no native layer";
    throw TervanError(text.str(), {"TERVAN", "NATIVE"});
}

void Native::Fill(InterfaceMesh& iface, Mesh& layer) {
    Mesh* baseSide = IsBase(*iface.side1()) ? iface.side1() : iface.side2();
    Mesh* aboveSide = baseSide == iface.side1() ? iface.side2() : iface.side1();
    // The layer's node on a point; new nodes take the values of the base
    // node on an interface point, of the above node on a partner point,
    // except the dopants, which start at zero. On a point where the new
    // material is already present (the layer's edge meets a layer of it),
    // the node takes that material's values: the repair pass merges the two
    // nodes, and the value there stays.
    const Region& region = FieldServer::RegionOf(layer);
    const std::vector<RealData*> separate = SeparateFields(*f_, region);
    auto nodeOn = [&](Coordinate& c, Mesh& source) -> Node& {
        if (Node* n = c.NodeofRegion(layer)) return *n;
        Node* same = nullptr;
        for (Node* other : c.nodes())
            if (other->mesh() != &layer && other->mesh()->kind() != Mesh::kInterface &&
                &FieldServer::RegionOf(*other->mesh()) == &region) {
                same = other;
                break;
            }
        auto* n = new Node(layer, c);
        if (same != nullptr) {
            f_->DataCopy(*n, *same);
        } else {
            if (Node* from = c.NodeofRegion(source)) f_->DataCopy(*n, *from);
            for (RealData* d : separate) (*d)[*n] = 0.0;
        }
        return *n;
    };
    for (Node* n : iface.Nodes()) {
        Coordinate* c = n->point();
        Coordinate* p = FindCoord(*c);
        if (p == nullptr) continue;
        Node& a = nodeOn(*c, *baseSide);
        Node& b = nodeOn(*p, *aboveSide);
        if (a.EdgeMatch(b) == nullptr) new Edge(layer, a, b);
    }
    if (f_->dimension() >= 2) {
        for (Edge* e : iface.Edges()) {
            Coordinate *a = e->head()->point(), *b = e->tail()->point();
            Coordinate *pa = FindCoord(*a), *pb = FindCoord(*b);
            if (pa == nullptr || pb == nullptr) continue;
            Node& na = nodeOn(*a, *baseSide);
            Node& nb = nodeOn(*b, *baseSide);
            Node& npb = nodeOn(*pb, *aboveSide);
            Node& npa = nodeOn(*pa, *aboveSide);
            if (f_->dimension() == 2) new Quad(layer, na, nb, npb, npa);
        }
    }
    if (f_->dimension() == 2) {
        for (const auto& [c, far] : wedges_) {
            Coordinate* p = FindCoord(*c);
            if (p == nullptr || c->NodeofRegion(iface) == nullptr) continue;
            new Tri(layer, nodeOn(*c, *baseSide), nodeOn(*p, *aboveSide), nodeOn(*far, *aboveSide));
        }
    }
    if (f_->dimension() == 3) {
        for (Face* face : iface.Faces()) {
            std::vector<Coordinate*> pts = FacePoints(*face);
            std::vector<Node*> low, high;
            bool all = true;
            for (Coordinate* c : pts) {
                Coordinate* p = FindCoord(*c);
                if (p == nullptr) {
                    all = false;
                    break;
                }
                low.push_back(&nodeOn(*c, *baseSide));
                high.push_back(&nodeOn(*p, *aboveSide));
            }
            if (!all) continue;
            if (pts.size() == 4) {
                new Brick(layer, *high[0], *high[1], *high[2], *high[3], *low[0], *low[1], *low[2], *low[3]);
            } else if (pts.size() == 3) {
                // The prism in three tetrahedra, every side quadrilateral
                // split from its lowest-numbered point.
                auto num = [&](int k) { return pts[static_cast<size_t>(k)]->ListIndex(); };
                int r = 0;
                for (int k = 1; k < 3; ++k)
                    if (num(k) < num(r)) r = k;
                const int s = (r + 1) % 3, t = (r + 2) % 3;
                auto L = [&](int k) -> Node& { return *low[static_cast<size_t>(k)]; };
                auto H = [&](int k) -> Node& { return *high[static_cast<size_t>(k)]; };
                new Tet(layer, L(r), L(s), L(t), H(r));
                if (num(s) < num(t)) {
                    new Tet(layer, H(r), L(s), L(t), H(s));
                    new Tet(layer, H(r), H(s), L(t), H(t));
                } else {
                    new Tet(layer, H(r), L(s), L(t), H(t));
                    new Tet(layer, H(r), H(s), L(s), H(t));
                }
            }
        }
    }
}
