/*
 * Computes, for each node of a structure, the smallest distance to a chosen interface region and
 * keeps it in a node field. The Tcl command parses the materials, unit and field name, then hands
 * the region and a scale to FillDistance. That sets the field to infinity and measures the
 * interface's vertices, edges and faces in turn, each sweep passing through Lower, which can only
 * reduce a value. The kernels answer infinity where the perpendicular foot misses their shape, so
 * such a shape leaves the node to the others.
 */
#include "topography/Distance.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "fields/BaseData.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/ValueSeq.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double Dot(const Location& a, const Location& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Location Cross(const Location& a, const Location& b) {
    return Location(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double Norm(const Location& a) { return std::sqrt(Dot(a, a)); }
Location Sub(const Location& a, const Location& b) { return Location(a.x - b.x, a.y - b.y, a.z - b.z); }

// Every node on every point of the structure takes the smaller of its value
// and the distance that `dist` gives for the point.
template <class F>
void Lower(FieldServer& f, RealData& field, double scale, F dist) {
    // One sweep visits every coordinate of the structure, so the total work grows as coordinates
    // times distinct interface shapes.
    for (Coordinate* c : f.coordinates()) {
        if (c == nullptr || c->nodes().count() == 0) continue;
        double d = scale * dist(static_cast<const Location&>(*c));
        if (std::isnan(d)) continue;
        for (Node* n : c->nodes()) {
            // All nodes sharing a point get the same distance, whichever mesh they belong to. The
            // strict comparison means an infinite distance changes nothing.
            if (n != nullptr && field[*n] > d) field[*n] = d;
        }
    }
}

}  // namespace

double Edge2Pt(const Edge& e, const Location& p) {
    const Location a = e.head()->position();
    const Location b = e.tail()->position();
    const Location v = Sub(b, a);
    const Location w = Sub(p, a);
    const double vv = Dot(v, v);
    // A zero-length edge has no direction to project on, and the negated test also catches NaN.
    // Its end points are still measured by the vertex sweep in FillDistance.
    if (!(vv > 0.0)) return kInf;
    const double eps = Location::epsilon;
    // Position of the foot along the edge: 0 at the head, 1 at the tail.
    const double s = Dot(w, v) / vv;
    const Location n = Cross(v, w);
    // The cross product's length is the edge length times the perpendicular distance, so near zero
    // means p is on the line. Here the range is exactly 0 to 1, without the slack used below.
    if (Norm(n) < eps * eps) return (s >= 0.0 && s <= 1.0) ? 0.0 : kInf;
    if (s < -eps || s > 1.0 + eps) return kInf;
    // With v = (3,0,0) and w = (1,2,0) the cross product has length 6, and 6 / 3 gives the
    // distance 2.
    return Norm(n) / std::sqrt(vv);
}

double Tri2Pt(const Location& a, const Location& b, const Location& c, const Location& p) {
    const Location e = Sub(b, a);
    const Location f = Sub(c, a);
    Location normal = Cross(e, f);
    const double nn = Norm(normal);
    // nn is twice the triangle's area; a degenerate triangle has no normal to divide by.
    if (!(nn > 0.0)) return kInf;
    normal = Location(normal.x / nn, normal.y / nn, normal.z / nn);
    // Signed height over the plane; the sign is needed to project p, and is dropped only in the
    // result.
    const double h = Dot(Sub(p, a), normal);
    // The projection of p onto the plane, and the areas it forms with the
    // sides: inside exactly when they add up to the triangle's area.
    const Location q(p.x - h * normal.x, p.y - h * normal.y, p.z - h * normal.z);
    const double area = 0.5 * nn;
    const double a1 = 0.5 * Norm(Cross(Sub(b, q), Sub(c, q)));
    const double a2 = 0.5 * Norm(Cross(Sub(c, q), Sub(a, q)));
    const double a3 = 0.5 * Norm(Cross(Sub(a, q), Sub(b, q)));
    // The tolerance is relative to the area. For corners (0,0), (1,0), (0,1) and q = (1,1) the
    // three parts are 0.5 each, 1.5 against 0.5, so q is outside.
    if (std::fabs(a1 + a2 + a3 - area) / area < Location::epsilon) return std::fabs(h);
    return kInf;
}

void FillDistance(FieldServer& f, const Region& interface, const std::string& name, double scale) {
    RealData* field = f.RealFindMatch(name);
    if (field != nullptr && !field->DefinedOn(Element::kNode)) {
        throw TervanError("distance: the field \"" + name + "\" has no node values", {"TERVAN", "DISTANCE"});
    }
    if (field == nullptr) field = new RealData(f, Element::kNode, name.c_str());
    *field = kInf;
    field->SetStore(1);

    std::vector<Element*> elements;
    for (Mesh* m : f.meshes()) {
        if (m == nullptr || !(FieldServer::RegionOf(*m) == interface)) continue;
        ElementIter it = m->elements();
        while (++it) elements.push_back(it.current());
    }
    // Shared vertices, edges and faces are measured once.
    std::set<const Node*> doneNodes;
    std::set<const Edge*> doneEdges;
    std::set<const Face*> doneFaces;
    // Vertices come first and give each point a finite bound; edges and faces then lower it where
    // a perpendicular is shorter. As only minima are kept, the order of the three sweeps does not
    // affect the result.
    for (Element* el : elements) {
        NodeSeq nodes;
        el->nodes(nodes);
        for (Node* n : nodes) {
            if (!doneNodes.insert(n).second) continue;
            const Location at = n->position();
            Lower(f, *field, scale, [&](const Location& p) { return Norm(Sub(p, at)); });
        }
    }
    for (Element* el : elements) {
        OEdgeSeq edges;
        el->edges(edges);
        // An element that is itself an edge is added to its own list; doneEdges drops it if it was
        // already there.
        if (el->Type() == Element::kEdge) edges.append(OEdge(static_cast<Edge*>(el), 0));
        for (const OEdge& oe : edges) {
            if (!doneEdges.insert(oe.edge).second) continue;
            Lower(f, *field, scale, [&](const Location& p) { return Edge2Pt(*oe.edge, p); });
        }
    }
    for (Element* el : elements) {
        FaceSeq faces;
        el->faces(faces);
        if (el->Type() == Element::kFace) faces.append(static_cast<Face*>(el));
        for (Face* face : faces) {
            // Faces marked as boundary get no sweep of their own, so they count only through their
            // vertices and edges.
            if (face->HasMark(Element::kOnBoundary) || !doneFaces.insert(face).second) continue;
            std::vector<Location> u;
            for (int i = 0; i < face->LoopCount(); ++i) u.push_back(face->LoopData()[i].End()->position());
            if (u.size() == 3) {
                Lower(f, *field, scale, [&](const Location& p) { return Tri2Pt(u[0], u[1], u[2], p); });
            } else if (u.size() == 4) {
                Lower(f, *field, scale, [&](const Location& p) {
                    // A quadrilateral is measured as two triangles split along the diagonal from
                    // u[0] to u[2]. Faces with other corner counts add nothing here.
                    return std::min(Tri2Pt(u[0], u[1], u[2], p), Tri2Pt(u[2], u[3], u[0], p));
                });
            }
        }
    }
}

int distance_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList unitChoices(3);
    ParamParse parse(ti, "Etch");
    parse.AddAllMaterials(0);
    UserParamList& list = parse.List();
    auto* name = new UserParamString("name", "dist", "datafield to store into", 0, list);
    auto* cm = new UserParamBool("cm", 0, nullptr, 1, unitChoices);
    auto* um = new UserParamBool("um", 0, nullptr, 1, unitChoices);
    auto* nm = new UserParamBool("nm", 0, nullptr, 1, unitChoices);
    new UserParamSwitch("units", unitChoices, "default length specifier", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "distance");
    if (code != 0) return code;

    if (!parse.MatSpecified()) {
        ti.ResetResult();
        ti.AppendResult("A material must be specified");
        return TCL_ERROR;
    }
    Region* first = nullptr;
    Region* second = nullptr;
    Region* region = nullptr;
    parse.MaterParse(first, second, region);
    // When the parse yields only a first region, that region itself is taken and must pass the
    // interface test below.
    if (region == nullptr && second == nullptr) region = first;
    if (region == nullptr || !region->isType(kInterface)) {
        ti.ResetResult();
        if (region == nullptr) {
            ti.AppendResult("The materials specified have no interface");
        } else {
            ti.AppendResult("The material ", region->pdbName().c_str(), "specified must be an interface");
        }
        return TCL_ERROR;
    }
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError("No Grid Defined", {"TERVAN", "DISTANCE"});
    FieldServer& f = *fs;
    StructureHold hold(&f, f.name(), "distance");

    auto chosenUnit = [](const UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    // Without a unit the result is divided by the session's length scale. If several units are
    // set, um overrides cm and nm overrides both. A distance of 1e-5 cm is stored as 0.1 in um or
    // 100 in nm.
    double scale = chosenUnit(cm) ? 1.0 : 1.0 / simopts.lengthScale;
    if (chosenUnit(um)) scale = 1e4;
    if (chosenUnit(nm)) scale = 1e7;
    const std::string field = name->StringValue() != nullptr ? name->StringValue() : "dist";
    CheckFieldName(field, "distance name");
    ti.ResetResult();
    FillDistance(f, *region, field, scale);
    return TCL_OK;
}
