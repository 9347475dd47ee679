// A stand-in for the Triangle mesher on CGAL: reads a planar straight-line
// graph from <base>.poly and writes its quality mesh to <base>.1.node and
// <base>.1.ele.
//
//   triangle -p[q[angle]][a[area]][A][Y][Q] <base>[.poly]
//
// Any other switch, a malformed file or a failed write ends with a message
// on standard error and exit status 1.

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "triangle/PolyFile.h"
#include "triangle/Refine.h"
#include "triangle/Switches.h"

int main(int argc, char** argv) {
    try {
        if (argc != 3 || argv[1][0] != '-') {
            throw std::runtime_error("usage: triangle -p[q[angle]][a[area]][A][Y][Q] file[.poly]");
        }
        trimesh::Switches sw = trimesh::ParseSwitches(argv[1]);
        std::string base = argv[2];
        if (base.size() > 5 && base.compare(base.size() - 5, 5, ".poly") == 0) base.resize(base.size() - 5);
        trimesh::Poly poly = trimesh::ReadPoly(base);
        trimesh::MeshResult mesh = trimesh::Triangulate(poly, sw);
        trimesh::WriteMesh(base + ".1", poly.firstNumber, poly.attributeCount, mesh.vertices, mesh.triangles,
                           sw.regionAttributes);
        if (!sw.quiet) {
            std::printf("%s.1: %zu vertices, %zu triangles\n", base.c_str(), mesh.vertices.size(),
                        mesh.triangles.size());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "triangle: %s\n", e.what());
        return 1;
    }
}
