// Geomview OFF of a three-dimensional structure: the points on the outer
// surface of the bulk meshes (each point once) and every boundary face as a
// polygon coloured by its material. Coordinates in centimetres. Beside it,
// the debugging dumps of mesh code: edges, a mesh, a set of faces or the
// volumes around an element, to files of fixed names.
#include <cctype>
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Edge.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshFormats.h"

namespace {

// The colour of a material by its name or alias; others keep the colour of
// the mesh before (the first mesh starts from the oxide colour).
const char* Colour(const Region& r, const char* previous) {
    static const struct {
        const char* name;
        const char* colour;
    } kColours[] = {{"oxide", " 0 0 250 "}, {"nitride", " 250 0 0 "}, {"silicon", " 0 250 0"}, {"poly", " 250 250 250"}};
    // The name is lowered for the comparison with the table's lower-case entries; Match gets the
    // entry as it stands and covers the aliases.
    std::string lower = r.pdbName();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& k : kColours)
        if (lower == k.name || r.Match(k.name)) return k.colour;
    return previous;
}

}  // namespace

// Collects the surface points first and numbers them, then writes faces in terms of those numbers.
// The file is written in one go at the end, so an error on the way leaves the path untouched.
void GeomWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() != 3)
        throw TervanError("GeomView output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    std::unordered_map<const Coordinate*, long> number;
    std::vector<const Coordinate*> points;
    for (Coordinate* c : PointList(f)) {
        // A point can carry several nodes; one marked node in a mesh of either accepted kind is
        // enough, and the point is still added once.
        bool onSurface = false;
        for (Node* n : c->nodes())
            if (n != nullptr && (n->mesh()->kind() == Mesh::kBulk || n->mesh()->kind() == Mesh::kAni) &&
                n->HasMark(Element::kOnBoundary))
                onSurface = true;
        if (!onSurface) continue;
        // The size before the push is the point's position, which matches the order of the
        // coordinate lines below.
        number[c] = static_cast<long>(points.size());
        points.push_back(c);
    }
    // Face lines are gathered separately because the OFF header, which comes first, needs their
    // count.
    std::string faces;
    long count = 0;
    const char* colour = " 0 0 250 ";
    NodeSeq nodes(8);
    for (Mesh* m : f.bulkMeshes()) {
        colour = Colour(FieldServer::RegionOf(*m), colour);
        for (Face* face : m->Faces()) {
            if (face == nullptr || !face->HasMark(Element::kOnBoundary)) continue;
            face->nodes(nodes);
            std::string line = std::to_string(nodes.count());
            for (Node* n : nodes) {
                auto it = number.find(n->point());
                // Points were chosen by node marks and faces by face marks, so a corner may lack a
                // number. Failing here keeps an invalid index out of the file.
                if (it == number.end())
                    throw TervanError("GeomView output: a boundary face has a corner off the surface",
                                      {"TERVAN", "WRITE"});
                line += " " + std::to_string(it->second);
            }
            // The colour strings begin with a blank, which separates them from the last point
            // number.
            faces += line + colour + "\n";
            ++count;
        }
    }
    // The third OFF count is for edges; Geomview wants a number there but does not use it.
    std::string text = "OFF \n" + std::to_string(points.size()) + " " + std::to_string(count) + " " +
                       std::to_string(count) + "\n";
    for (const Coordinate* c : points) text += Num(c->x()) + " " + Num(c->y()) + " " + Num(c->z()) + "\n";
    WriteWholeFile(path, text + faces);
}

namespace {

// Numbers nodes from 0 in order of first appearance.
struct NodeNumbers {
    // Keyed by node and not by point, so a point with nodes in two meshes gets two numbers and two
    // coordinate lines.
    std::unordered_map<const Node*, long> number;
    std::vector<const Node*> nodes;
    long Of(const Node* n) {
        // emplace leaves an existing entry alone, so a node keeps its first number: nodes a, b, a
        // give 0, 1, 0. Only a fresh node is appended, which keeps nodes[i] the node numbered i.
        auto [it, fresh] = number.emplace(n, static_cast<long>(nodes.size()));
        if (fresh) nodes.push_back(n);
        return it->second;
    }
    std::string Points() const {
        std::string t;
        for (const Node* n : nodes) {
            const Coordinate& c = *n->point();
            t += Num(c.x()) + " " + Num(c.y()) + " " + Num(c.z()) + "\n";
        }
        return t;
    }
};

// The body must be complete before this call, since building it is what gives nodes their numbers
// and the header and point lines are taken from k as it stands.
std::string Off(const NodeNumbers& k, long records, const std::string& body) {
    return "OFF \n" + std::to_string(k.nodes.size()) + " " + std::to_string(records) + " " + std::to_string(records) +
           "\n" + k.Points() + body;
}

// Numbers nodes not met before as a side effect. The sequence passed in is scratch space, refilled
// on each call so that callers can reuse it.
std::string Polygon(NodeNumbers& k, const Element& e, NodeSeq& nodes, bool countFirst) {
    e.nodes(nodes);
    std::string t = countFirst ? std::to_string(nodes.count()) : "";
    for (Node* n : nodes) t += " " + std::to_string(k.Of(n));
    return t;
}

}  // namespace

// Writes each edge as a polygon of two corners. The overload for an element uses the same file
// name.
void GeomDump(EdgeSeq& edges) {
    NodeNumbers k;
    std::string body;
    long count = 0;
    for (Edge* e : edges) {
        if (e == nullptr) continue;
        long a = k.Of(e->head()), b = k.Of(e->tail());
        body += "2 " + std::to_string(a) + " " + std::to_string(b) + " 0  250 \n";
        ++count;
    }
    WriteWholeFile("geom.in", Off(k, count, body));
}

void GeomMeshDump(Mesh& m, const std::string& name) {
    NodeNumbers k;
    // Numbering the nodes up front makes the points follow the mesh's node order and includes
    // nodes that no face uses.
    for (Node* n : m.Nodes())
        if (n != nullptr) k.Of(n);
    std::string body;
    long count = 0;
    NodeSeq nodes(8);
    for (Face* face : m.Faces()) {
        if (face == nullptr) continue;
        body += Polygon(k, *face, nodes, true) + " 0 0 250 \n";
        ++count;
    }
    WriteWholeFile(name + "_debug.off", Off(k, count, body));
}

void GeomDumpImpSurf(FaceIter& faces) {
    out::Write(" working on dumping geometry \n");
    NodeNumbers k;
    std::string body;
    long count = 0;
    NodeSeq nodes(8);
    // The iterator is advanced before each read, so a face it already stands on is not dumped, and
    // it is used up on return.
    while (++faces) {
        Face* face = faces.current();
        if (face == nullptr) continue;
        body += Polygon(k, *face, nodes, true) + "  0 250 0\n";
        ++count;
    }
    WriteWholeFile("impsurf.off", Off(k, count, body));
    out::Write(" working on dumping geometry \n");
}

void GeomDump(Element& e) {
    if (e.mesh() == nullptr || e.mesh()->dim() != 3)
        throw TervanError("GeomView output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    VolumeSeq volumes;
    e.volumes(volumes);
    NodeNumbers k;
    NodeSeq nodes(8);
    // All nodes of the volumes get their numbers here, before the faces, so the point order
    // follows the volumes.
    for (Volume* v : volumes) {
        v->nodes(nodes);
        for (Node* n : nodes) k.Of(n);
    }
    std::unordered_map<const Face*, bool> seen;
    std::string body;
    long count = 0;
    FaceSeq faces;
    for (Volume* v : volumes) {
        v->faces(faces);
        for (Face* face : faces) {
            // Neighbouring volumes share a face; the insertion succeeds only the first time, so
            // the face is written and counted once.
            if (!seen.emplace(face, true).second) continue;
            // Blue marks faces on the boundary, green the inner ones.
            body += Polygon(k, *face, nodes, true) +
                    (face->HasMark(Element::kOnBoundary) ? " 0 0 250 \n" : " 0 250 0\n");
            ++count;
        }
    }
    WriteWholeFile("geom.in", Off(k, count, body));
}
