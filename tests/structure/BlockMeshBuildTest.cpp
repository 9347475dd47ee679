/*
 * Checks the step from block mesh to structure: a finished build appends its points and one bulk
 * mesh to what the structure already holds, and a failed build leaves points, meshes and dimension
 * untouched. The first test goes through the mesh commands, the second hands BuildBlockStructure a
 * layout made by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "StructureTestSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using BlockMeshBuild = structuretest::BuildTest;

TEST_F(BlockMeshBuild, FinishAddsTheBlocksToTheStructureWithoutEmptyingIt) {
    {
        out::Capture cap;
        Ok("line x loc=0 tag=a; line x loc=1 tag=b; region silicon xlo=a xhi=b; init");
    }
    // Taken before the build because the structure is not empty; the old mesh count is also the
    // index of the mesh that finish appends.
    int points = fs->coordinates().Length();
    int meshes = fs->meshes().count();
    Ok("mesh begin dimension=2;"
       "vertex tag=lo x.location=0 y.location=0 x.spacing=0.5 y.spacing=0.5;"
       "vertex tag=hi x.location=1 y.location=1 x.spacing=0.5 y.spacing=0.5;"
       "block silicon cor1=lo cor2=hi");
    out::Capture cap;
    Ok("mesh finish");
    EXPECT_NE(cap.out.find("Points: " + std::to_string(points + 9) + "\n"), std::string::npos) << cap.out;
    ASSERT_EQ(fs->meshes().count(), meshes + 1);
    Mesh& m = *fs->meshes()[meshes];
    EXPECT_EQ(m.kind(), Mesh::kBulk);
    EXPECT_EQ(m.dim(), 2);
    EXPECT_EQ(fs->dimension(), 2);
    // A spacing of 0.5 on a side of 1 gives 3 x 3 = 9 points and 2 x 2 cells, each cut into two
    // triangles.
    EXPECT_EQ(m.Faces().count(), 8);
    double area = 0;
    for (Face* f : m.Faces()) area += f->Size();
    EXPECT_NEAR(area, 1e-8, 1e-20);
}

// A layout whose triangle is refused is taken back whole.
TEST_F(BlockMeshBuild, ARefusedTriangleLeavesTheStructureAsItWas) {
    fs->SetDimension(1);
    new Coordinate(*fs, 5, 5, 0);
    BlockMeshLayout layout;
    layout.points = {Location(0, 0, 0), Location(1, 0, 0), Location(0, 1, 0), Location(2, 0, 0)};
    BlockMeshLayout::Block good, bad;
    good.material = silicon;
    good.triangles = {{0, 1, 2}};
    bad.material = oxide;
    // Points 0, 1 and 3 all lie on y = 0, so this triangle has no area. The good block comes
    // first, so there is earlier work to take back.
    bad.triangles = {{0, 1, 3}};
    layout.blocks = {good, bad};
    EXPECT_THROW(BuildBlockStructure(layout), TervanError);
    EXPECT_EQ(fs->coordinates().Length(), 1);
    EXPECT_EQ(fs->meshes().count(), 0);
    EXPECT_EQ(fs->dimension(), 1);
}

}  // namespace
