// Geomview OFF of a three-dimensional structure: the points on the outer
// surface of the bulk meshes (each point once) and every boundary face as a
// polygon coloured by its material. Coordinates in centimetres.
#include <cctype>
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"

namespace {

// The colour of a material by its name or alias; others keep the colour of
// the mesh before (the first mesh starts from the oxide colour).
const char* Colour(const Region& r, const char* previous) {
    static const struct {
        const char* name;
        const char* colour;
    } kColours[] = {{"oxide", " 0 0 250 "}, {"nitride", " 250 0 0 "}, {"silicon", " 0 250 0"}, {"poly", " 250 250 250"}};
    std::string lower = r.pdbName();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& k : kColours)
        if (lower == k.name || r.Match(k.name)) return k.colour;
    return previous;
}

}  // namespace

void GeomWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() != 3)
        throw TervanError("GeomView output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    std::unordered_map<const Coordinate*, long> number;
    std::vector<const Coordinate*> points;
    for (Coordinate* c : PointList(f)) {
        bool onSurface = false;
        for (Node* n : c->nodes())
            if (n != nullptr && n->mesh()->kind() == Mesh::kBulk && n->HasMark(Element::kOnBoundary)) onSurface = true;
        if (!onSurface) continue;
        number[c] = static_cast<long>(points.size());
        points.push_back(c);
    }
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
                if (it == number.end())
                    throw TervanError("GeomView output: a boundary face has a corner off the surface",
                                      {"TERVAN", "WRITE"});
                line += " " + std::to_string(it->second);
            }
            faces += line + colour + "\n";
            ++count;
        }
    }
    std::string text = "OFF \n" + std::to_string(points.size()) + " " + std::to_string(count) + " " +
                       std::to_string(count) + "\n";
    for (const Coordinate* c : points) text += Num(c->x) + " " + Num(c->y) + " " + Num(c->z) + "\n";
    WriteWholeFile(path, text + faces);
}
