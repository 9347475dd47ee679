// Gmsh ASCII MSH 2.2: one physical name per material plot name, every point
// of the structure as a node, every cell of the bulk meshes and the gas mesh
// as an element (elementary tag: the mesh's position among those written).
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshFormats.h"

namespace {

// Gmsh hexahedra list the loop of one face, then the loop across from it,
// with a positive Jacobian; a brick's corners 1, 3, 5, 7 are one face
// (kBrickCorner, t = -1) and 0, 2, 4, 6 the other.
const int kHexOrder[8] = {1, 3, 5, 7, 0, 2, 4, 6};

}  // namespace

// Collects the complete text in memory and writes it in one go at the end. An unsupported cell or
// a refused name therefore throws before the file at path is touched.
void GmshWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() < 2)
        throw TervanError("Gmsh output supported only for two or three dimensional structures", {"TERVAN", "WRITE"});
    const int dim = f.dimension();
    std::vector<Mesh*> meshes(f.bulkMeshes().begin(), f.bulkMeshes().end());
    // The gas mesh goes last, so the bulk meshes keep elementary tags 1, 2 and so on whether or
    // not there is gas.
    if (f.gasMesh() != nullptr) meshes.push_back(f.gasMesh());
    std::vector<Coordinate*> points = PointList(f);
    // Node numbers in the file start at 1 and belong to points, not to mesh nodes. Two meshes that
    // meet at a point thus write the same number, which keeps them joined in the file.
    std::unordered_map<const Coordinate*, long> number;
    for (size_t i = 0; i < points.size(); ++i) number[points[i]] = static_cast<long>(i) + 1;

    std::vector<std::string> names;
    // Physical tag of each mesh, in step with meshes.
    std::vector<int> tags;
    for (Mesh* m : meshes) {
        const std::string& name = FieldServer::RegionOf(*m).plName();
        CheckWrittenName(name, "Gmsh output");
        // Meshes of the same plot name share one physical tag. Plot names A, B, A give two names
        // and the tags 1, 2, 1.
        size_t k = 0;
        while (k < names.size() && names[k] != name) ++k;
        if (k == names.size()) names.push_back(name);
        tags.push_back(static_cast<int>(k) + 1);
    }

    // Cells, checked before anything is written.
    std::string cells;
    long count = 0;
    NodeSeq nodes(8);
    for (size_t mi = 0; mi < meshes.size(); ++mi) {
        Mesh& m = *meshes[mi];
        // Appends one element line: running number, type, the tag count 2, physical tag,
        // elementary tag, then the point numbers. The first cell, a triangle of the first mesh on
        // points 4, 5 and 6, gives "1 2 2 1 1 4 5 6". A null order keeps the mesh's own corner
        // order; at() throws if a corner's point is not in the point list.
        auto emit = [&](Element& e, int type, const int* order) {
            e.nodes(nodes);
            cells += std::to_string(++count) + " " + std::to_string(type) + " 2 " + std::to_string(tags[mi]) + " " +
                     std::to_string(mi + 1);
            for (int i = 0; i < nodes.count(); ++i)
                cells += " " + std::to_string(number.at(nodes[order != nullptr ? order[i] : i]->point()));
            cells += "\n";
        };
        // MSH types used here: 2 is a triangle, 3 a quadrilateral, 4 a tetrahedron and 5 a
        // hexahedron. Only cells of the full dimension are written, no boundary elements.
        if (dim == 2) {
            for (Face* face : m.Faces()) {
                if (face == nullptr) continue;
                if (face->IsQuad())
                    emit(*face, 3, nullptr);
                else if (face->IsTriangle())
                    emit(*face, 2, nullptr);
                else
                    throw TervanError("Gmsh output: a face that is neither a triangle nor a quadrilateral in " +
                                          FieldServer::RegionOf(m).pdbName() + " has no MSH 2.2 element type here",
                                      {"TERVAN", "WRITE"});
            }
        } else {
            for (Volume* v : m.Volumes()) {
                if (v == nullptr) continue;
                if (v->IsTet())
                    emit(*v, 4, nullptr);
                else if (v->IsBrick())
                    emit(*v, 5, kHexOrder);
                else
                    throw TervanError("Gmsh output: a volume that is neither a tetrahedron nor a brick in " +
                                          FieldServer::RegionOf(m).pdbName() + " has no MSH 2.2 element type here",
                                      {"TERVAN", "WRITE"});
            }
        }
    }

    // The header line states version 2.2, 0 for ASCII and 8 for the size of a double. A physical
    // name's number is its position in names plus 1, matching the tags given to the meshes.
    std::string text = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n" + std::to_string(names.size()) + "\n";
    for (size_t k = 0; k < names.size(); ++k)
        text += std::to_string(dim) + " " + std::to_string(k + 1) + "  \"" + names[k] + "\"\n";
    text += "$EndPhysicalNames\n$Nodes\n" + std::to_string(points.size()) + "\n";
    for (size_t i = 0; i < points.size(); ++i) {
        const Coordinate& c = *points[i];
        text += std::to_string(i + 1) + " " + Num(c.x()) + " " + Num(c.y()) + " " + Num(c.z()) + "\n";
    }
    // The element count stands before the elements, which is possible because the cells were
    // gathered first.
    text += "$EndNodes\n$Elements\n" + std::to_string(count) + "\n" + cells + "$EndElements\n";
    WriteWholeFile(path, text);
    for (Mesh* m : meshes) out::Write(FieldServer::RegionOf(*m).pdbName() + "\n");
}
