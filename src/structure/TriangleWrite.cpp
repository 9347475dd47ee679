// Triangle input files of a two-dimensional structure: "<base>.poly" (the
// points and edges as segments), "<base>.node" (the points) and
// "<base>.ele" (the triangles among the written points), in Triangle's own
// layout with headers that announce what the records hold (no attributes,
// no markers), coordinates in centimetres as the Triangle readers take
// them. The ".ele" file holds the triangles with `all`, else none (the
// outline is for Triangle to mesh). Points and edges are those of the bulk meshes: every one with
// `all`, else those on a mesh boundary; a point or edge shared by two
// meshes is written once.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"

void TriWrite(FieldServer& f, const std::string& base, bool all) {
    if (f.dimension() != 2)
        throw TervanError("Triangle output supported only for two dimensional structures", {"TERVAN", "WRITE"});
    std::unordered_map<const Coordinate*, long> number;
    std::vector<const Coordinate*> points;
    auto take = [&](const Node& n) {
        auto [it, fresh] = number.emplace(n.point(), static_cast<long>(points.size()) + 1);
        if (fresh) points.push_back(n.point());
        return it->second;
    };
    for (Mesh* m : f.bulkMeshes())
        for (Node* n : m->Nodes())
            if (n != nullptr && (all || n->HasMark(Element::kOnBoundary))) take(*n);
    std::vector<std::pair<long, long>> segments;
    std::unordered_set<long long> seen;
    for (Mesh* m : f.bulkMeshes())
        for (Edge* e : m->Edges()) {
            if (e == nullptr || !(all || e->HasMark(Element::kOnBoundary))) continue;
            long a = take(*e->head()), b = take(*e->tail());
            long long key = static_cast<long long>(std::min(a, b)) * 4000000000LL + std::max(a, b);
            if (seen.insert(key).second) segments.emplace_back(a, b);
        }
    std::vector<std::array<long, 3>> triangles;
    NodeSeq nodes(4);
    for (Mesh* m : f.bulkMeshes())
        for (Face* face : m->Faces()) {
            if (!all || face == nullptr || !face->IsTriangle()) continue;
            face->nodes(nodes);
            std::array<long, 3> t{};
            bool written = true;
            for (int i = 0; i < 3 && written; ++i) {
                auto it = number.find(nodes[i]->point());
                written = it != number.end();
                if (written) t[static_cast<size_t>(i)] = it->second;
            }
            if (written) triangles.push_back(t);
        }

    std::string pointLines;
    for (size_t i = 0; i < points.size(); ++i)
        pointLines += std::to_string(i + 1) + " " + Num(points[i]->x()) + " " + Num(points[i]->y()) + "\n";
    const std::string header = std::to_string(points.size()) + " 2 0 0\n";
    std::string poly = header + pointLines + std::to_string(segments.size()) + " 0\n";
    for (size_t i = 0; i < segments.size(); ++i)
        poly += std::to_string(i + 1) + " " + std::to_string(segments[i].first) + " " +
                std::to_string(segments[i].second) + "\n";
    poly += "0\n";
    std::string ele = std::to_string(triangles.size()) + " 3 0\n";
    for (size_t i = 0; i < triangles.size(); ++i)
        ele += std::to_string(i + 1) + " " + std::to_string(triangles[i][0]) + " " + std::to_string(triangles[i][1]) +
               " " + std::to_string(triangles[i][2]) + "\n";
    WriteWholeFiles({{base + ".poly", poly}, {base + ".node", header + pointLines}, {base + ".ele", ele}});
}
