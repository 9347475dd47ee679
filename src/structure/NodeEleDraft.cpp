// The ".node"/".ele" pair that TetGen and Triangle both write: a point file
// (count, dimension, attribute and marker counts, then numbered points) and
// a cell file (count, corners per cell, attribute count, then numbered
// cells). Both files are read and checked whole; point numbers start at the
// number of the first point record (0 or 1).
#include <string>

#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

// Scans the point file to its last record before the cell file, because the corners are checked
// against the point count and the first point number. Cells go into a single region named after
// the material.
MeshDraft NodeEleDraft(const TextFile& nodes, const TextFile& elements, const NodeEleKind& kind,
                       const std::string& material) {
    MeshDraft d;
    d.dim = kind.dim;

    TokenScan s(nodes);
    const long n = s.Int("the point count");
    const long dim = s.Int("the dimension");
    const long attributes = s.Int("the attribute count");
    const long markers = s.Int("the marker count");
    if (n < 1 || n > 100000000) s.Fail("a point count of " + std::to_string(n));
    if (dim != kind.dim) s.Fail(std::string("a ") + kind.program + " node file of dimension " + std::to_string(dim));
    if (attributes < 0 || attributes > 1000 || markers < 0 || markers > 1) s.Fail("a bad attribute or marker count");
    // The first record fixes the numbering base, and later numbers must follow without gaps: with
    // first = 1 the record at i = 2 has to be number 3.
    long first = 0;
    for (long i = 0; i < n; ++i) {
        long number = s.Int("a point number");
        if (i == 0) {
            if (number != 0 && number != 1) s.Fail("the first point is numbered " + std::to_string(number));
            first = number;
        }
        if (number != first + i) s.Fail("point number " + std::to_string(number) + " out of order");
        // The declarators are evaluated left to right, so the coordinates are scanned in file
        // order. In two dimensions no z is read and it stays 0.
        double x = s.Coord("x"), y = s.Coord("y"), z = kind.dim == 3 ? s.Coord("z") : 0.0;
        // Attributes and the marker are read only to move the scan to the next record.
        for (long a = 0; a < attributes + markers; ++a) s.Real("an attribute");
        d.points.emplace_back(x, y, z);
    }

    const std::string count = std::string("the ") + kind.cell + " count";
    const std::string number = std::string("a ") + kind.cell + " number";
    TokenScan e(elements);
    const long t = e.Int(count.c_str());
    const long corners = e.Int("the corner count");
    const long eattributes = e.Int("the attribute count");
    if (t < 0 || t > 1000000000) e.Fail(std::string("a ") + kind.cell + " count of " + std::to_string(t));
    // A linear cell has one corner more than the dimension: 3 for a triangle, 4 for a tetrahedron,
    // which is the room c has. Second-order cells, such as tetrahedra of 10 corners, are refused.
    const int nc = kind.dim + 1;
    if (corners != nc)
        e.Fail(std::string(kind.cells) + " of " + std::to_string(corners) + " corners: only linear " + kind.cells +
               " are read");
    if (eattributes < 0 || eattributes > 1000) e.Fail("a bad attribute count");
    DraftRegion r;
    r.name = material;
    int c[4];
    for (long i = 0; i < t; ++i) {
        // The cell number must be an integer but, unlike a point number, need not be in sequence.
        e.Int(number.c_str());
        for (int k = 0; k < nc; ++k) {
            // Corners become positions from 0. With first = 1 and n = 8, corner 8 becomes 7, while
            // corner 0 becomes -1 and fails; the message adds first back to show the file's own
            // number.
            long p = e.Int("a corner") - first;
            if (p < 0 || p >= n)
                e.Fail("point number " + std::to_string(p + first) + " out of range " + std::to_string(first) + " to " +
                       std::to_string(n - 1 + first));
            c[k] = static_cast<int>(p);
        }
        for (long a = 0; a < eattributes; ++a) e.Real("an attribute");
        r.Add(c, nc, e.line());
    }
    d.regions.push_back(std::move(r));
    CheckDraft(d, elements);
    return d;
}

