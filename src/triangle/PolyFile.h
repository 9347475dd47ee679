// The planar straight-line graph of a Triangle ".poly" file and the
// ".node"/".ele" output pair.
#ifndef TERVAN_TRIANGLE_POLYFILE_H
#define TERVAN_TRIANGLE_POLYFILE_H

#include <string>
#include <vector>

namespace trimesh {

struct PolyVertex {
    double x = 0.0, y = 0.0;
    std::vector<double> attributes;
    int marker = 0;
};

struct PolySegment {
    int a = 0, b = 0;  // vertex indexes counted from 0
    int marker = 0;
};

struct PolyRegion {
    double x = 0.0, y = 0.0;
    double attribute = 0.0;
    double maxArea = -1.0;  // negative: no bound
};

// One input graph. Vertex indexes inside are counted from 0; `firstNumber`
// (0 or 1) is the number the file gave its first vertex, which the output
// keeps.
struct Poly {
    int firstNumber = 1;
    int attributeCount = 0;
    std::vector<PolyVertex> vertices;
    std::vector<PolySegment> segments;
    std::vector<std::pair<double, double>> holes;
    std::vector<PolyRegion> regions;
};

// Reads `base`.poly (and `base`.node when the .poly file lists no vertices).
// Throws std::runtime_error naming the file and line for anything malformed:
// a missing count, a non-numeric or non-finite entry, a dimension other than
// 2, vertex numbers out of sequence, a segment naming an unknown vertex.
Poly ReadPoly(const std::string& base);

// One output triangle: three vertex indexes counted from 0, counter-clockwise,
// and its regional attribute.
struct OutTriangle {
    int v[3];
    double attribute = 0.0;
};

struct OutVertex {
    double x = 0.0, y = 0.0;
    std::vector<double> attributes;
    int marker = 0;
};

// Writes `base`.node ("M 2 A 1") and `base`.ele ("T 3 R", R = 1 with
// regional attributes) numbered from `firstNumber`, every real with 17
// significant digits. Throws std::runtime_error when a file cannot be
// written.
void WriteMesh(const std::string& base, int firstNumber, int attributeCount,
               const std::vector<OutVertex>& vertices, const std::vector<OutTriangle>& triangles,
               bool regionAttributes);

}  // namespace trimesh

#endif
