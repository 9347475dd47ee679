// DF-ISE text of a three-dimensional structure of tetrahedra: the boundary
// file ("<base>.bnd"), the grid file ("<base>.grd": vertices, edges, faces
// and elements numbered once across the bulk meshes, so that a point, edge
// or face shared by two regions appears once) and the data-set file
// ("<base>.dat": every stored real node field). Coordinates are in the
// user's length unit, written as y, x, -z.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <sstream>
#include <unordered_map>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "structure/MeshFormats.h"
#include "structure/StructureFile.h"

namespace {

// The DF-ISE material of a material, by its name or alias; any other
// material is written under its own name.
std::string DfiseMaterial(const Region& r) {
    // Keys are in lower case because each word is lowered before it is looked up; a key with a
    // capital letter would never match.
    static const std::map<std::string, const char*> kNames = {
        {"gas", "Gas"},
        {"oxide", "Oxide"},
        {"nitride", "Si3N4"},
        {"si3n4", "Si3N4"},
        {"insulator1", "Insulator1"},
        {"semiconductor", "Semiconductor"},
        {"silicon", "Silicon"},
        {"poly", "PolySilicon"},
        {"polysilicon", "PolySilicon"},
        {"photoresist", "PhotoResist"},
        {"copper", "Copper"},
        {"silicide", "Silicide"},
        {"refractory", "Refractory"},
    };
    // The region's own name is tried before its aliases, and the first word found in the table
    // decides. The loop lowers copies, so the fallback below still gives the name in its own
    // spelling.
    std::vector<std::string> words{r.pdbName()};
    for (const std::string& a : r.aliases().names()) words.push_back(a);
    for (std::string w : words) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = kNames.find(w);
        if (it != kNames.end()) return it->second;
    }
    return r.pdbName();
}

using Key3 = std::array<const Coordinate*, 3>;
// The hash depends on the order of the three pointers, so keys must be built sorted, as FaceKey
// does.
struct Key3Hash {
    size_t operator()(const Key3& k) const {
        return std::hash<const void*>()(k[0]) * 31u ^ std::hash<const void*>()(k[1]) * 7u ^ std::hash<const void*>()(k[2]);
    }
};
// Identifies a face by the addresses of its first three corner points, sorted so that neither the
// starting corner nor the sense of the loop matters. Points are used rather than nodes because two
// regions meeting at a face can each have their own node on the same point.
Key3 FaceKey(Face& f) {
    NodeSeq n(4);
    f.nodes(n);
    Key3 k{n[0]->point(), n[1]->point(), n[2]->point()};
    std::sort(k.begin(), k.end());
    return k;
}
using Key2 = std::pair<const Coordinate*, const Coordinate*>;
struct Key2Hash {
    size_t operator()(const Key2& k) const {
        return std::hash<const void*>()(k.first) * 31u ^ std::hash<const void*>()(k.second);
    }
};
// Ordering the two ends by address drops the edge's direction, so both senses share one number.
// The direction is found again when the faces are written, by comparing with the head of the
// stored edge.
Key2 EdgeKey(const Edge& e) {
    const Coordinate* a = e.head()->point();
    const Coordinate* b = e.tail()->point();
    return a < b ? Key2{a, b} : Key2{b, a};
}

}  // namespace

// Checks the structure, numbers everything, builds all three texts in memory and writes the files
// last, so an error thrown on the way comes before anything is written. A number is an index from
// 0 into vertices, edges, faces or elements, and those vectors must not be reordered once the
// numbering is done.
void DfiseWrite(FieldServer& f, const std::string& base) {
    if (f.dimension() != 3)
        throw TervanError("dfise output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    std::vector<Mesh*> meshes(f.bulkMeshes().begin(), f.bulkMeshes().end());
    for (Mesh* m : meshes)
        for (Volume* v : m->Volumes())
            if (v != nullptr && !v->IsTet())
                throw TervanError("dfise output: only tetrahedra can be written (" +
                                      FieldServer::RegionOf(*m).pdbName() + " holds another volume)",
                                  {"TERVAN", "WRITE"});

    // Shared numbering: for each mesh its nodes, volumes, faces, edges.
    std::unordered_map<const Coordinate*, long> vertexOf;
    std::vector<Node*> vertices;
    std::unordered_map<Key2, long, Key2Hash> edgeOf;
    std::vector<Edge*> edges;
    std::unordered_map<Key3, long, Key3Hash> faceOf;
    std::vector<Face*> faces;
    std::unordered_map<const Volume*, long> elementOf;
    std::vector<Volume*> elements;
    std::vector<std::vector<long>> regionElements;
    for (Mesh* m : meshes) {
        // A point gets one vertex and so one value per field, taken from the node kept in
        // vertices. Where regions meet, a silicon node replaces the one stored earlier: if oxide
        // gave vertex 5 first, silicon takes over entry 5 and the number stays. With several
        // silicon regions the last one wins.
        const bool silicon = FieldServer::RegionOf(*m).Match("silicon") || FieldServer::RegionOf(*m).Match("Silicon");
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            auto [it, fresh] = vertexOf.emplace(n->point(), static_cast<long>(vertices.size()));
            if (fresh)
                vertices.push_back(n);
            else if (silicon)
                vertices[static_cast<size_t>(it->second)] = n;
        }
        // Added even for a mesh without volumes, so that entry i stays in step with meshes, labels
        // and materials.
        regionElements.emplace_back();
        for (Volume* v : m->Volumes()) {
            if (v == nullptr) continue;
            elementOf[v] = static_cast<long>(elements.size());
            regionElements.back().push_back(static_cast<long>(elements.size()));
            elements.push_back(v);
        }
        // The first mesh to bring a face supplies the stored one. Its loop is the orientation that
        // is written, and later copies from a neighbouring region only find its number.
        for (Face* face : m->Faces())
            if (face != nullptr && faceOf.emplace(FaceKey(*face), static_cast<long>(faces.size())).second)
                faces.push_back(face);
        for (Edge* e : m->Edges())
            if (e != nullptr && edgeOf.emplace(EdgeKey(*e), static_cast<long>(edges.size())).second) edges.push_back(e);
    }
    for (Face* face : faces)
        if (!face->IsTriangle())
            throw TervanError("dfise output: only triangular faces can be written", {"TERVAN", "WRITE"});

    std::vector<std::string> labels, materials;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const Region& r = FieldServer::RegionOf(*meshes[i]);
        // The index tells apart regions of the same name: two called silicon at positions 0 and 2
        // become silicon0 and silicon2.
        labels.push_back(r.pdbName() + std::to_string(i));
        materials.push_back(DfiseMaterial(r));
    }

    // Boundary file.
    std::ostringstream bnd;
    for (size_t i = 0; i < meshes.size(); ++i) {
        bnd << materials[i] << " \"" << labels[i] << "\" {\npolyhedron\n{\n";
        meshes[i]->DumpISEBND(bnd);
        bnd << "}\n}\n";
    }

    const std::string grid = base + ".grd";
    // Shared by the grid and data-set headers so that their counts agree. It reads the vectors by
    // reference and must run after the numbering.
    auto info = [&](std::string& t, const char* type) {
        t += "Info { \nversion     = 1\ntype        = ";
        t += type;
        t += "\ndimension   = 3\nnb_vertices = " + std::to_string(vertices.size()) +
             "\nnb_edges    = " + std::to_string(edges.size()) + "\nnb_faces    = " + std::to_string(faces.size()) +
             "\nnb_elements = " + std::to_string(elements.size()) + "\nnb_regions  = " + std::to_string(meshes.size()) +
             "\n";
    };
    std::string g = "DF-ISE text\n\n# filename: " + grid + "\n";
    info(g, "grid");
    g += "regions     = [ ";
    for (const std::string& l : labels) g += "\"" + l + "\" ";
    g += " ]\nmaterials     = [ ";
    for (const std::string& m : materials) g += m + " ";
    g += " ]\n } \nData {\nCoordSystem { \ntranslate = [  0  0  0 ] \ntransform = [  1  0  0  0  1  0  0  0  1 ] \n } \n";
    const double s = simopts.lengthScale;
    g += "Vertices ( " + std::to_string(vertices.size()) + ") { \n";
    for (Node* n : vertices) {
        const Coordinate& c = *n->point();
        // Swapping two axes and negating the third is a rotation, not a mirror image, so the
        // orientation tests below may use the structure's own coordinates. With a length scale of
        // 1, the point (1, 2, 3) is written as 2, 1, -3.
        g += " " + Num(c.y() / s) + " " + Num(c.x() / s) + " " + Num(-c.z() / s) + "\n";
    }
    g += " } \nEdges ( " + std::to_string(edges.size()) + ") { \n";
    for (Edge* e : edges)
        g += " " + std::to_string(vertexOf.at(e->head()->point())) + " " + std::to_string(vertexOf.at(e->tail()->point())) +
             "\n";
    g += " } \nFaces ( " + std::to_string(faces.size()) + ") { \n";
    OEdgeSeq loop;
    for (Face* face : faces) {
        face->edges(loop);
        g += " 3 ";
        // An edge followed against the direction it is written in is
        // given as -(k + 1), so that the entries chain around the face.
        for (int i : {loop.count() - 1, 0, 1}) {
            const OEdge& oe = loop[i];
            long k = edgeOf.at(EdgeKey(*oe.edge));
            // The comparison is with the stored edge k, whose head is written first, not with this
            // face's own edge, which may run the other way in another region. Edge 7 followed from
            // its head gives 7, from its tail -8; the added 1 lets edge 0 be reversed too, as -1.
            bool same = *oe.Start()->point() == *edges[static_cast<size_t>(k)]->head()->point();
            g += std::to_string(same ? k : -(k + 1)) + " ";
        }
        g += "\n";
    }
    g += " } \nLocations ( " + std::to_string(faces.size()) + ") { \n";
    for (size_t i = 0; i < faces.size(); ++i) {
        Face* face = faces[i];
        // One letter per face, in the order of the Faces section. The marks are read from the
        // stored face, the one from the first mesh that had it.
        g += !face->HasMark(Element::kOnBoundary)             ? "i "
             : (face->isReflect() || face->IsExposed()) ? "e "
                                                               : "f ";
        if ((i + 1) % 30 == 0) g += "\n";
    }
    g += " } \nElements ( " + std::to_string(elements.size()) + ") { \n";
    FaceSeq volumeFaces;
    NodeSeq corners(8);
    for (Volume* v : elements) {
        v->faces(volumeFaces);
        v->nodes(corners);
        g += " 5 ";
        for (int i = 0; i < 4 && i < volumeFaces.count(); ++i) {
            Face* face = volumeFaces[i];
            long k = faceOf.at(FaceKey(*face));
            Node* apex = nullptr;
            for (Node* n : corners)
                if (!face->Contains(*n)) {
                    // The one corner of the tetrahedron that is not on this face; it shows on
                    // which side of the face the element lies.
                    apex = n;
                    break;
                }
            // The written face's normal by the right-hand rule around its
            // loop; the entry is k when it points out of the element.
            faces[static_cast<size_t>(k)]->edges(loop);
            const Location& a = *loop[0].Start()->point();
            Location normal = (*loop[0].End()->point() - a).Cross(*loop[1].End()->point() - a);
            Location d = *apex->point() - a;
            // A negative product puts the apex behind the normal, which then points out of the
            // element. For a loop (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1): with k = 4, an
            // apex at (0,0,-1) gives 4 and one at (0,0,1) gives -5. A flat element, with product
            // 0, gives -(k + 1).
            g += std::to_string(normal.Dot(d) < 0.0 ? k : -(k + 1)) + " ";
        }
        g += "\n";
    }
    g += " } \n";
    for (size_t i = 0; i < meshes.size(); ++i) {
        g += "Region (\"" + labels[i] + "\") { \nmaterial =" + materials[i] + "\nElements ( " +
             std::to_string(regionElements[i].size()) + ") { \n";
        for (long e : regionElements[i]) g += " " + std::to_string(e);
        g += "} \n} \n";
    }
    g += "} \n";

    // Data-set file.
    std::vector<RealData*> fields;
    // The type test is what makes the static_cast valid; node fields of another type are left out.
    for (BaseData* d : StoredFields(f, Element::kNode))
        if (d->Type() == FieldServer::kRealData) fields.push_back(static_cast<RealData*>(d));
    std::string t = "DF-ISE text\n\n# filename: " + grid + "\n#written by pravel  \n";
    info(t, "dataset");
    t += "datasets     = [ ";
    for (RealData* d : fields) t += "\"" + d->name() + "\" ";
    t += " ]\nfunctions     = [ ";
    for (RealData* d : fields) t += " " + d->name() + " ";
    t += " ]\n } \nData {\n";
    for (RealData* d : fields) {
        t += "Dataset (\"" + d->name() + "\") {\nfunction = " + d->name() +
             "\ntype = scalar\ndimension = 1\nlocation = vertex\nvalidity = [\n";
        // Each field is declared valid in every region, since its values run over the shared
        // vertices of the whole structure.
        for (const std::string& l : labels) t += "\"" + l + "\" ";
        t += " ]\nValues ( " + std::to_string(vertices.size()) + ") {";
        // Values must follow the order of the Vertices section, as they carry no numbers of their
        // own.
        for (Node* n : vertices) t += "\n " + Num((*d)[*n]);
        t += " }\n }\n";
    }
    t += " }\n";
    WriteWholeFiles({{base + ".bnd", bnd.str()}, {grid, g}, {base + ".dat", t}});
}
