#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RemeshTestSupport.h"
#include "mesh/GeomInfo.h"
#include "topography/TriMesh.h"
#include "topography/WorkDir.h"

namespace {

using Cell = std::array<Location, 3>;

// The cells of a Triangle run's output (base.1.node, base.1.ele).
std::vector<Cell> ReadCells(const std::string& base) {
    std::vector<Location> points;
    std::ifstream nodes(base + ".1.node");
    int count = 0, rest = 0;
    nodes >> count >> rest >> rest >> rest;
    for (int i = 0; i < count; ++i) {
        std::string line;
        int id = 0;
        double x = 0, y = 0;
        nodes >> id >> x >> y;
        std::getline(nodes, line);
        points.emplace_back(x, y, 0.0);
    }
    std::vector<Cell> cells;
    std::ifstream ele(base + ".1.ele");
    ele >> count >> rest >> rest;
    for (int i = 0; i < count; ++i) {
        int id = 0, a = 0, b = 0, c = 0;
        ele >> id >> a >> b >> c;
        cells.push_back({points[static_cast<size_t>(a - 1)], points[static_cast<size_t>(b - 1)],
                         points[static_cast<size_t>(c - 1)]});
    }
    return cells;
}

// Flat as the element geometry tells: twice the area against the longest
// side squared.
bool Flat(const Cell& c) {
    const double twice = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
    double l2 = 0;
    for (int i = 0; i < 3; ++i) l2 = std::max(l2, (c[(i + 1) % 3] - c[i]).Dot(c[(i + 1) % 3] - c[i]));
    return !(std::fabs(twice) > geom::kFlat * l2);
}

bool HasSide(const std::vector<Cell>& cells, const Location& a, const Location& b) {
    for (const Cell& c : cells)
        for (int i = 0; i < 3; ++i)
            if ((c[i] == a && c[(i + 1) % 3] == b) || (c[i] == b && c[(i + 1) % 3] == a)) return true;
    return false;
}

using TriPatch = remeshtest::RemeshTest;

// The patch of a pad oxide's wall (cm), closed at its one free point, the
// middle of the old cell's side from the pad's top to the wall's foot, its
// coordinates rounded: kept, that side would pass the point by a rounding
// and close a cell of no area on it. A side clear of every other vertex
// is kept.
TEST_F(TriPatch, KeptSideThroughAVertexButForRoundingIsLeftOut) {
    const Location mid(3.425e-07, 4.0149999500000002e-05, 0.0);
    const Location foot(6.8500000000000001e-07, 4.0299998999999994e-05, 0.0);
    const Location corner(6.8500000000000001e-07, 4.0000000000000003e-05, 0.0);
    const Location top(0.0, 4.0000000000000003e-05, 0.0);
    LocationSeq piece, chain;
    piece.append(mid);
    for (const Location& q : {foot, corner, top}) chain.append(q);
    struct Case {
        Location a, b;
        bool kept;
    };
    for (const Case& c : {Case{top, foot, false}, Case{corner, mid, true}}) {
        WorkDir dir(false);
        TriMesh tri(*fs, dir);
        tri.callTri(piece, chain, *oxide, LocationSeq(), 0.0, {{c.a, c.b}});
        const std::vector<Cell> cells = ReadCells(dir.Path("triCoord"));
        ASSERT_FALSE(cells.empty());
        for (const Cell& cell : cells) EXPECT_FALSE(Flat(cell)) << cell[0] << " " << cell[1] << " " << cell[2];
        EXPECT_EQ(HasSide(cells, c.a, c.b), c.kept) << c.a << " " << c.b;
    }
}

}  // namespace
