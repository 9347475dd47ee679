// The Delaunay pass on a given triangulation: reads the points and
// triangles that bench/delaunay_bench.py writes, builds one 2D region mesh
// of them and times the pass (Voronoi) alone. Prints "flips F seconds S"
// and, with a second argument, writes the resulting triangles there (one
// line of three point numbers each).
//
// Input (binary, native byte order): int32 point count n, int32 triangle
// count t, n pairs of doubles, t triples of int32.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "adapt/Delaunay.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Output.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: delaunay_pass INPUT [OUTPUT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    int32_t n = 0, t = 0;
    in.read(reinterpret_cast<char*>(&n), 4);
    in.read(reinterpret_cast<char*>(&t), 4);
    std::vector<double> xy(2 * static_cast<size_t>(n));
    std::vector<int32_t> tri(3 * static_cast<size_t>(t));
    in.read(reinterpret_cast<char*>(xy.data()), static_cast<std::streamsize>(xy.size() * 8));
    in.read(reinterpret_cast<char*>(tri.data()), static_cast<std::streamsize>(tri.size() * 4));
    if (!in) {
        std::fprintf(stderr, "short input\n");
        return 1;
    }
    out::Capture quiet;
    FieldServer f("bench");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    std::vector<Node*> nodes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) nodes[i] = new Node(m, *new Coordinate(f, xy[2 * i], xy[2 * i + 1], 0.0));
    for (int32_t k = 0; k < t; ++k) new Tri(m, *nodes[tri[3 * k]], *nodes[tri[3 * k + 1]], *nodes[tri[3 * k + 2]]);
    m.BuildBoundary();
    m.geomDirty = 1;
    auto start = std::chrono::steady_clock::now();
    int flips = Voronoi(m);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("flips %d seconds %.6f\n", flips, seconds);
    if (argc > 2) {
        std::unordered_map<const Node*, int32_t> index;
        for (int32_t i = 0; i < n; ++i) index[nodes[i]] = i;
        FILE* o = std::fopen(argv[2], "w");
        for (Face* face : m.Faces()) {
            NodeSeq c;
            face->nodes(c);
            std::fprintf(o, "%d %d %d\n", index[c[0]], index[c[1]], index[c[2]]);
        }
        std::fclose(o);
    }
    return 0;
}
