// A plain listing of the bulk meshes: node locations (centimetres times
// 0.01, that is metres) numbered from 1 mesh by mesh, then the edges by
// their two node numbers.
#include <unordered_map>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"

void CoutWrite(FieldServer& f, const std::string& path) {
    std::unordered_map<const Node*, long> number;
    std::string text = "***** List of node location *****\n";
    for (Mesh* m : f.bulkMeshes())
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            long k = static_cast<long>(number.size()) + 1;
            number[n] = k;
            text += std::to_string(k) + " " + Num(n->point()->x() * 0.01) + " " + Num(n->point()->y() * 0.01) + "\n";
        }
    text += "\n***** List of edge formed by the two respective nodes *****\n";
    long count = 0;
    for (Mesh* m : f.bulkMeshes())
        for (Edge* e : m->Edges())
            if (e != nullptr)
                text += std::to_string(++count) + " " + std::to_string(number.at(e->head())) + " " +
                        std::to_string(number.at(e->tail())) + "\n";
    WriteWholeFile(path, text);
}
