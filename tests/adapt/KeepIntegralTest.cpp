#include <gtest/gtest.h>

#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "adapt/KeepIntegral.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Tri.h"

namespace {

using meshtest::EpsilonScope;
using meshtest::NodeAt;

// The rectangle 0 < x < 2, 0 < y < 1 as two triangles on its diagonal from
// (0,0) to (2,1), each with its right angle at its own corner, and beside
// it a right triangle (2,0), (3,0), (2,1) whose other half is missing.
// Fields: 1 + x, and three that are 1 at one node and 0 elsewhere.
// By hand, with the rectangle's halves weighing a half at the right angle
// and a quarter at the others and the lone triangle a third at each:
// 1 + x over the rectangle is exact (4) and the lone triangle adds
// 0.5 * (3 + 4 + 3) / 3; a one at (0,0), a sharp corner of both halves, is
// 2 * 1/4; at (2,0), the right angle of one half and a corner of the lone
// triangle, 1/2 + 0.5/3; at (3,0) 0.5/3.
TEST(CellIntegrals, EachFieldWeighedByItsCellsShares) {
    EpsilonScope eps(1e-8);
    FieldServer f("shares");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    auto n = [&](double x, double y) -> Node& { return NodeAt(m, x, y); };
    std::vector<Element*> cells{new Tri(m, n(0, 0), n(2, 0), n(2, 1)), new Tri(m, n(0, 0), n(2, 1), n(0, 1)),
                                new Tri(m, n(2, 0), n(3, 0), n(2, 1))};
    m.BuildBoundary();
    auto* linear = new RealData(f, Element::kNode, "Linear");
    std::vector<RealData*> fields{linear};
    const struct {
        const char* name;
        double x, y;
    } ones[] = {{"AtOrigin", 0, 0}, {"AtRightAngle", 2, 0}, {"AtLoneCorner", 3, 0}};
    for (const auto& at : ones) {
        auto* one = new RealData(f, Element::kNode, at.name);
        for (Node* k : m.Nodes()) (*one)[*k] = k->position().x == at.x && k->position().y == at.y ? 1.0 : 0.0;
        fields.push_back(one);
    }
    for (Node* k : m.Nodes()) (*linear)[*k] = 1.0 + k->position().x;
    const double hand[] = {4.0 + 0.5 * 10.0 / 3.0, 0.5, 0.5 + 0.5 / 3.0, 0.5 / 3.0};
    const std::vector<double> all = CellIntegrals(cells, fields);
    ASSERT_EQ(all.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_NEAR(all[i], hand[i], 1e-14) << i;
        EXPECT_EQ(all[i], CellIntegral(cells, *fields[i])) << i;
    }
    EXPECT_TRUE(CellIntegrals(cells, {}).empty());
}

}  // namespace
