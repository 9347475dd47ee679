// Gmsh geometry scripts of a two-dimensional structure: every region as a
// plane surface bounded by its border loops, either with all its nodes and
// interior edges embedded (so that Gmsh meshes again around the present
// grid) or as a contour only. Names go into the script only when the
// registry's name rule accepts them; the check comes before the file is
// opened.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshFormats.h"

namespace {

// Geometry tags start at 1: Gmsh takes no tag 0.
struct Numbers {
    // Keyed by coordinate, not by node, so nodes that share a coordinate get the same point tag.
    std::unordered_map<const Coordinate*, long> point;
    // at() throws std::out_of_range for a node whose coordinate was not numbered, instead of
    // writing a made-up tag.
    long Of(const Node& n) const { return point.at(n.point()); }
};

// Fills points as well as the table; the two must stay in step, since GmshGeoWrite writes
// points[i] under tag i + 1.
Numbers NumberPoints(FieldServer& f, std::vector<Coordinate*>& points) {
    Numbers k;
    points = PointList(f);
    for (size_t i = 0; i < points.size(); ++i) k.point[points[i]] = static_cast<long>(i) + 1;
    return k;
}

// Builds the comma list inside Gmsh braces: 3, 5 and 8 give "3,5,8". An empty list gives an empty
// string, so callers test for that before writing a statement.
std::string Join(const std::vector<long>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i > 0 ? "," : "") + std::to_string(v[i]);
    return s;
}

// The border loops of a mesh as oriented edges, the outer loop (largest
// enclosed area) first.
std::vector<OEdgeSeq> Loops(Mesh& m) {
    // The border is built here when the mesh has none yet, so writing a file can change the mesh.
    if (m.Shell().count() == 0) m.BuildBoundary();
    std::vector<std::pair<double, OEdgeSeq>> loops;
    ElementIter it = m.Borders();
    while (++it) {
        Element* shell = it.current();
        if (shell == nullptr) continue;
        OEdgeSeq edges;
        shell->edges(edges);
        double area = 0.0;
        for (const OEdge& e : edges) {
            const Location& a = *e.Start()->point();
            const Location& b = *e.End()->point();
            // Shoelace sum, which is twice the signed area. The unit square (0,0), (1,0), (1,1),
            // (0,1) adds 0 + 1 + 1 + 0 = 2. The factor does not matter for sorting, and fabs below
            // removes the sign that the loop's direction gives.
            area += a.x * b.y - a.y * b.x;
        }
        loops.emplace_back(std::fabs(area), std::move(edges));
    }
    // Gmsh takes the first loop of a plane surface as its outline and the later ones as holes, so
    // the largest must lead. The stable sort keeps loops of equal area in mesh order, so the
    // output is repeatable.
    std::stable_sort(loops.begin(), loops.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<OEdgeSeq> out;
    for (auto& l : loops) out.push_back(std::move(l.second));
    return out;
}

// The gas mesh, when wanted, comes last, so the bulk regions keep the same indices with or without
// it. All the names are checked here, before the callers build any text.
std::vector<Mesh*> Regions(FieldServer& f, bool gas) {
    std::vector<Mesh*> out(f.bulkMeshes().begin(), f.bulkMeshes().end());
    if (gas && f.gasMesh() != nullptr) out.push_back(f.gasMesh());
    for (Mesh* m : out) CheckWrittenName(FieldServer::RegionOf(*m).pdbName(), "Gmsh output");
    return out;
}

}  // namespace

void GmshGeoWrite(FieldServer& f, const std::string& path) {
    if (f.dimension() < 2)
        throw TervanError("Gmsh output supported only for two or three dimensional structures", {"TERVAN", "WRITE"});
    if (f.dimension() == 3)
        throw TervanError("Gmsh geometry output: 3D not supported", {"TERVAN", "WRITE"});
    std::vector<Mesh*> regions = Regions(f, true);
    std::vector<Coordinate*> points;
    Numbers k = NumberPoints(f, points);

    std::string text = "// Points : num points = " + std::to_string(points.size()) + "\nMeshSpac = 1;\n";
    for (size_t i = 0; i < points.size(); ++i)
        text += "Point(" + std::to_string(i + 1) + ") = {" + Num(points[i]->x()) + ", " + Num(points[i]->y()) + ", " +
                Num(points[i]->z()) + ", MeshSpac};\n";
    // These counters run on across all regions, because line and loop tags must be unique in the
    // whole script. An edge on the border of two regions is therefore written once for each, under
    // two tags.
    long line = 0, loop = 0;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        Mesh& m = *regions[ri];
        // The surface tag follows the region's index, so a region skipped for having no loops
        // leaves a gap in the numbering.
        const long s = static_cast<long>(ri) + 1;
        // Remembers the edges this region has already written as loop lines, whatever their
        // direction, so the interior pass below does not write them again.
        std::unordered_set<const Edge*> border;
        std::vector<long> loopIds;
        for (const OEdgeSeq& edges : Loops(m)) {
            std::vector<long> lines;
            for (const OEdge& e : edges) {
                border.insert(e.edge);
                text += "Line(" + std::to_string(++line) + ") = {" + std::to_string(k.Of(*e.Start())) + ", " +
                        std::to_string(k.Of(*e.End())) + "};\n";
                lines.push_back(line);
            }
            if (lines.empty()) continue;
            text += "Curve Loop(" + std::to_string(++loop) + ") = {" + Join(lines) + "};\n";
            loopIds.push_back(loop);
        }
        if (loopIds.empty()) continue;
        text += "Plane Surface(" + std::to_string(s) + ") = {" + Join(loopIds) + "};\n";
        text += "Physical Surface(\"" + FieldServer::RegionOf(m).pdbName() + "\") = {" + std::to_string(s) + "};\n";
        std::vector<long> inside;
        // Only nodes without the boundary mark are embedded by name in the surface.
        for (Node* n : m.Nodes())
            if (n != nullptr && !n->HasMark(Element::kOnBoundary)) inside.push_back(k.Of(*n));
        if (!inside.empty()) text += "Point {" + Join(inside) + "} In Surface {" + std::to_string(s) + "};\n";
        std::vector<long> lines;
        for (Edge* e : m.Edges()) {
            if (e == nullptr || border.count(e) > 0 || e->isOnSkeletal()) continue;
            text += "Line(" + std::to_string(++line) + ") = {" + std::to_string(k.Of(*e->head())) + ", " +
                    std::to_string(k.Of(*e->tail())) + "};\n";
            lines.push_back(line);
        }
        if (!lines.empty()) text += "Line {" + Join(lines) + "} In Surface {" + std::to_string(s) + "};\n";
    }
    // The script is complete in memory by now; an error thrown above leaves the target file
    // untouched.
    WriteWholeFile(path, text);
}

void GmshGeoContourWrite(FieldServer& f, const std::string& path, bool flip) {
    if (f.dimension() != 2)
        throw TervanError("Gmsh contour output supported only for two dimensional structures", {"TERVAN", "WRITE"});
    // Unlike the full script, the contour leaves the gas mesh out.
    std::vector<Mesh*> regions = Regions(f, false);
    std::vector<Coordinate*> points;
    Numbers k = NumberPoints(f, points);

    std::string text = "MeshSpac = 1;\n";
    // Holds the point tags already written, so a corner shared by loops or regions is defined
    // once. Tags come from the numbering of all coordinates, so those of interior points are
    // simply missing from the script.
    std::unordered_set<long> written;
    long line = 0, loop = 0;
    std::vector<long> surfaces;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        Mesh& m = *regions[ri];
        std::vector<long> loopIds;
        // Each loop is walked twice, so its points are defined before the lines that name them.
        // Taking only the start of each edge is enough, because in a closed loop every corner
        // starts one edge.
        for (const OEdgeSeq& edges : Loops(m)) {
            for (const OEdge& e : edges) {
                long p = k.Of(*e.Start());
                if (!written.insert(p).second) continue;
                const Coordinate& c = *e.Start()->point();
                // With flip, (x, y) becomes (y, -x): the point (2, 3) is written as (3, -2). This
                // is a quarter turn, not a mirror image, so loops keep their direction.
                double a = flip ? c.y() : c.x(), b = flip ? -c.x() : c.y();
                text += "Point(" + std::to_string(p) + ") = {" + Num(a) + ", " + Num(b) + ", 0.0, MeshSpac};\n";
            }
            std::vector<long> lines;
            for (const OEdge& e : edges) {
                text += "Line(" + std::to_string(++line) + ") = {" + std::to_string(k.Of(*e.Start())) + ", " +
                        std::to_string(k.Of(*e.End())) + "};\n";
                lines.push_back(line);
            }
            if (lines.empty()) continue;
            text += "Curve Loop(" + std::to_string(++loop) + ") = {" + Join(lines) + "};\n";
            loopIds.push_back(loop);
        }
        if (loopIds.empty()) {
            // Keeps surfaces parallel to regions. 0 is no valid tag, so the grouping below can use
            // it to mean that no surface was written.
            surfaces.push_back(0);
            continue;
        }
        text += "Plane Surface(" + std::to_string(ri + 1) + ") = {" + Join(loopIds) + "};\n";
        surfaces.push_back(static_cast<long>(ri) + 1);
    }
    // One physical surface per material, in order of its first region.
    std::vector<std::pair<const Region*, std::vector<long>>> groups;
    // For regions of materials A, B, A with surfaces 1, 2, 3 the groups are A with {1,3} and B
    // with {2}. The linear search compares regions by value and keeps the order of first
    // appearance.
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        if (surfaces[ri] == 0) continue;
        const Region* r = &FieldServer::RegionOf(*regions[ri]);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return *g.first == *r; });
        if (it == groups.end()) {
            groups.emplace_back(r, std::vector<long>{});
            // emplace_back may move the vector's storage, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        it->second.push_back(surfaces[ri]);
    }
    for (auto& [r, list] : groups)
        text += "Physical Surface(\"" + r->pdbName() + "\") = {" + Join(list) + "};\n";
    WriteWholeFile(path, text);
    // Lists the material names only after the file is written; a failed write prints none.
    for (auto& g : groups) out::Write(g.first->pdbName() + "\n");
}
