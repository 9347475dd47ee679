// Tecplot ASCII of a three-dimensional structure: one finite-element zone
// per bulk mesh, the coordinates (in the user's length unit) and the stored
// real and vector node fields as variables. A zone of tetrahedra only is a
// TETRAHEDRON zone; a zone holding bricks is a BRICK zone, its tetrahedra
// written as collapsed bricks. Corners follow the right-hand rule.
#include <unordered_map>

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

namespace {

// Bricks list the loop of one face, then the loop across from it.
const int kHexOrder[8] = {1, 3, 5, 7, 0, 2, 4, 6};
// A tetrahedron as a collapsed brick.
const int kTetAsHex[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

void TecplotWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() != 3)
        throw TervanError("TECH output supported only for three-dimensional structures", {"TERVAN", "WRITE"});
    for (Mesh* m : f.bulkMeshes())
        for (Volume* v : m->Volumes())
            if (v != nullptr && !v->IsTet() && !v->IsBrick())
                throw TervanError("TECH output: a volume that is neither a tetrahedron nor a brick (in " +
                                      FieldServer::RegionOf(*m).pdbName() + ") cannot be written",
                                  {"TERVAN", "WRITE"});
    std::vector<BaseData*> fields = StoredFields(f, Element::kNode);
    std::string text = "Title = \"PRAVEL generated 3d structure\"  \nVariables = \"X\" \"Y\" \"Z\" ";
    for (BaseData* d : fields) {
        if (d->Type() == FieldServer::kVectorData)
            text += "\"" + d->name() + "X\" \"" + d->name() + "Y\" \"" + d->name() + "Z\" ";
        else
            text += "\"" + d->name() + "\" ";
    }
    text += "\n";
    const double s = simopts.lengthScale;
    int zone = 0;
    NodeSeq corners(8);
    for (Mesh* m : f.bulkMeshes()) {
        std::unordered_map<const Node*, long> number;
        std::vector<const Node*> nodes;
        for (Node* n : m->Nodes())
            if (n != nullptr) {
                number[n] = static_cast<long>(nodes.size()) + 1;
                nodes.push_back(n);
            }
        long volumes = 0;
        bool bricks = false;
        for (Volume* v : m->Volumes())
            if (v != nullptr) {
                ++volumes;
                bricks = bricks || v->IsBrick();
            }
        text += "Zone T=\"" + FieldServer::RegionOf(*m).pdbName() + std::to_string(zone++) +
                "\", N=" + std::to_string(nodes.size()) + ", E=" + std::to_string(volumes) +
                ", F=FEPOINT, ET=" + (bricks ? "BRICK" : "TETRAHEDRON") + "\n";
        for (const Node* n : nodes) {
            const Coordinate& c = *n->point();
            text += Num(c.x() / s) + " " + Num(c.y() / s) + " " + Num(c.z() / s) + " ";
            for (BaseData* d : fields) {
                if (d->Type() == FieldServer::kVectorData) {
                    Location v = (*static_cast<LocationData*>(d))[*n];
                    text += Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + " ";
                } else {
                    text += Num((*static_cast<RealData*>(d))[*n]) + " ";
                }
            }
            text += "\n";
        }
        for (Volume* v : m->Volumes()) {
            if (v == nullptr) continue;
            v->nodes(corners);
            const int* order = v->IsBrick() ? kHexOrder : bricks ? kTetAsHex : nullptr;
            const int k = bricks ? 8 : 4;
            for (int i = 0; i < k; ++i)
                text += (i > 0 ? " " : "") + std::to_string(number.at(corners[order != nullptr ? order[i] : i]));
            text += "\n";
        }
    }
    WriteWholeFile(path, text);
}
