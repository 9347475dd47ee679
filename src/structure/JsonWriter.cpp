// A JSON object of the bulk meshes for web plotting of triangle meshes: the
// node coordinates (centimetres; nodes numbered from 1 mesh by mesh), the
// triangles as three index lists with a colour each (a quadrilateral as two
// triangles), and the edges as two index lists.
#include <unordered_map>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"

namespace {

void Add(std::string& list, const std::string& v) {
    if (!list.empty()) list += ',';
    list += v;
}

}  // namespace

void JsonWrite(FieldServer& f, const std::string& path) {
    std::unordered_map<const Node*, long> number;
    std::string x, y, z;
    for (Mesh* m : f.bulkMeshes())
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            number[n] = static_cast<long>(number.size()) + 1;
            Add(x, Num(n->point()->x()));
            Add(y, Num(n->point()->y()));
            Add(z, Num(n->point()->z()));
        }
    std::string i, j, k, c, e1, e2;
    NodeSeq nodes(8);
    auto triangle = [&](const Node* a, const Node* b, const Node* d) {
        Add(i, std::to_string(number.at(a)));
        Add(j, std::to_string(number.at(b)));
        Add(k, std::to_string(number.at(d)));
        Add(c, "\"rgb(0,0,255)\"");
    };
    for (Mesh* m : f.bulkMeshes()) {
        for (Face* face : m->Faces()) {
            if (face == nullptr) continue;
            face->nodes(nodes);
            if (face->IsTriangle()) {
                triangle(nodes[0], nodes[1], nodes[2]);
            } else if (face->IsQuad()) {
                triangle(nodes[0], nodes[1], nodes[2]);
                triangle(nodes[0], nodes[2], nodes[3]);
            }
        }
        for (Edge* e : m->Edges()) {
            if (e == nullptr) continue;
            Add(e1, std::to_string(number.at(e->head())));
            Add(e2, std::to_string(number.at(e->tail())));
        }
    }
    WriteWholeFile(path, "{\n\"x\" : [" + x + "],\n\"y\" : [" + y + "],\n\"z\" : [" + z + "],\n\"i\" : [" + i +
                             "],\n\"j\" : [" + j + "],\n\"k\" : [" + k + "],\n\"c\":  [" + c + "],\n\"e1\": [" + e1 +
                             "],\n\"e2\": [" + e2 + "]\n}\n");
}
