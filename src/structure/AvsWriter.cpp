// AVS UCD ASCII of a three-dimensional structure: the nodes of the bulk
// meshes (mesh by mesh; a point shared by two meshes is a node of each),
// their tetrahedra and bricks as cells with the mesh's position as the
// material number, and the stored real and vector node fields as node
// data. Coordinates in the user's length unit.
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "structure/MeshFormats.h"
#include "structure/StructureFile.h"

#include <unordered_map>

namespace {

// AVS lists a tetrahedron's corners against the right-hand rule, and a
// hexahedron's top loop before its bottom loop.
const int kTetOrder[4] = {0, 2, 1, 3};
const int kHexOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};

}  // namespace

void AvsWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() != 3)
        throw TervanError("AVS output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    std::unordered_map<const Node*, long> number;
    std::string nodes;
    for (Mesh* m : f.bulkMeshes())
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            long k = static_cast<long>(number.size()) + 1;
            number[n] = k;
            const double s = simopts.lengthScale;
            nodes += std::to_string(k) + " " + Num(n->point()->x() / s) + " " + Num(n->point()->y() / s) + " " +
                     Num(n->point()->z() / s) + "\n";
        }
    std::string cells;
    long count = 0;
    int material = 0;
    NodeSeq corners(8);
    for (Mesh* m : f.bulkMeshes()) {
        for (Volume* v : m->Volumes()) {
            if (v == nullptr) continue;
            const int* order;
            const char* type;
            if (v->IsBrick()) {
                order = kHexOrder;
                type = "hex ";
            } else if (v->IsTet()) {
                order = kTetOrder;
                type = "tet ";
            } else {
                throw TervanError("AVS output: a volume that is neither a tetrahedron nor a brick (in " +
                                      FieldServer::RegionOf(*m).pdbName() + ") cannot be written",
                                  {"TERVAN", "WRITE"});
            }
            v->nodes(corners);
            cells += std::to_string(++count) + " " + std::to_string(material) + " " + type;
            for (int i = 0; i < corners.count(); ++i) {
                if (i > 0) cells += ' ';
                cells += std::to_string(number.at(corners[order[i]]));
            }
            cells += "\n";
        }
        ++material;
    }
    std::vector<BaseData*> fields = StoredFields(f, Element::kNode);
    int components = 0;
    for (BaseData* d : fields) components += d->Type() == FieldServer::kVectorData ? 3 : 1;

    std::string text = std::to_string(number.size()) + " " + std::to_string(count) + " " +
                       std::to_string(components) + " 0  0\n" + nodes + cells;
    if (!fields.empty()) {
        text += std::to_string(fields.size()) + " ";
        for (BaseData* d : fields) text += d->Type() == FieldServer::kVectorData ? "3 " : "1 ";
        text += "\n";
        for (BaseData* d : fields) text += d->name() + ",\n";
        std::vector<const Node*> order(number.size());
        for (auto& [n, k] : number) order[static_cast<size_t>(k - 1)] = n;
        for (size_t i = 0; i < order.size(); ++i) {
            text += std::to_string(i + 1) + " ";
            for (BaseData* d : fields) {
                if (d->Type() == FieldServer::kVectorData) {
                    Location v = (*static_cast<LocationData*>(d))[*order[i]];
                    text += Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + " ";
                } else {
                    text += Num((*static_cast<RealData*>(d))[*order[i]]) + " ";
                }
            }
            text += "\n";
        }
    }
    WriteWholeFile(path, text);
}
