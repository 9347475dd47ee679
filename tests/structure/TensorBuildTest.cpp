/*
 * These tests run input scripts of line, region and init commands through the Tcl interpreter and
 * check the structure that results. The commands collect lines and regions in the process-wide
 * TensorInit, and a successful init turns them into the points and meshes of the current
 * structure, fs, which the assertions then read. Because that input is used up by a successful
 * init but kept by a refused one, a test can build repeatedly in a loop, while the refusal test
 * has to empty it between scripts. Script lengths are in microns and stored coordinates in
 * centimetres, so loc=1 is read back as 1e-4.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StructureTestSupport.h"
#include "mesh/MeshKinds.h"
#include "shell/Output.h"

namespace {

using structuretest::BuildTest;
using structuretest::CheckConformity;
using structuretest::Conformity;

// Both helpers read the global fs at the moment of the call, so they describe whatever the latest
// init left there. Neither sorts its result, so comparing against a literal vector checks the
// order of meshes or points as well as their values.
class TensorBuild : public BuildTest {
protected:
    // The meshes of the current structure by kind and material, in order.
    std::vector<std::string> Meshes() {
        std::vector<std::string> out;
        // An entry reads kind:material:elements, for example "0:Silicon:1". The kind is printed as
        // its enumerator's number, so renumbering the mesh kinds changes the expected strings.
        for (Mesh* m : fs->meshes())
            out.push_back(std::to_string(m->kind()) + ":" + FieldServer::RegionOf(*m).pdbName() + ":" +
                          std::to_string(m->ElementCount()));
        return out;
    }
    std::vector<double> Xs() {
        std::vector<double> out;
        for (Coordinate* c : fs->coordinates()) out.push_back(c->x());
        return out;
    }
};

TEST_F(TensorBuild, OneDimensionWithTheGasLayerOnEitherSide) {
    // The second pass enters the same tags a and b again. That works only because the first init
    // emptied the pending lines and regions.
    for (const char* top : {"", "!top"}) {
        SCOPED_TRACE(top);
        Ok("line x loc=0 tag=a; line x loc=1 tag=b; region silicon xlo=a xhi=b");
        out::Capture cap;
        Ok(std::string("init ") + top);
        // Neighbouring meshes share points but not nodes: the points are x = -0.1, 0 and 1, and
        // the one at 0 carries a gas node and a silicon node, which makes four nodes. The two
        // edges are the gas cell and the silicon cell.
        EXPECT_NE(cap.out.find("Points: 3\nNodes: 4\nEdges: 2\nFaces: 0\nVolumes: 0\n"), std::string::npos);
        EXPECT_EQ(fs->dimension(), 1);
        // The gas layer is 0.1 um thick, so it adds a point at -1e-5 before the silicon or, with
        // !top, one beyond 1e-4. The comparison is exact, so the far point is written as the same
        // sum, 1e-4 + 1e-5, rather than as a rounded literal.
        if (top[0] == '\0')
            EXPECT_EQ(Xs(), (std::vector<double>{-1e-5, 0, 1e-4}));
        else
            EXPECT_EQ(Xs(), (std::vector<double>{0, 1e-4, 1e-4 + 1e-5}));
        EXPECT_EQ(Meshes(), (std::vector<std::string>{"2:Gas:1", "0:Silicon:1", "1:Gas_Silicon:1"}));
        EXPECT_EQ(fs->gasMesh(), fs->meshes()[0]);
        // The builder's input is consumed.
        EXPECT_EQ(TensorInit.xLines.count(), 0);
        EXPECT_EQ(TensorInit.regions.count(), 0);
    }
}

TEST_F(TensorBuild, TwoDimensionsSplitCellsByTheSignOfTheirMeanY) {
    // Cells above y = 0 take the diagonal from their low corner to their high corner, cells below
    // (and a cell straddling 0 symmetrically) the other one.
    out::Capture cap;
    Ok("line x loc=0 tag=a; line x loc=1 tag=b; line y loc=-1 tag=l; line y loc=0; line y loc=1 tag=r;"
       "region silicon xlo=a xhi=b ylo=l yhi=r; init nogas");
    // With nogas there is no gas mesh ahead of it, so the silicon is the first mesh.
    Mesh& si = *fs->meshes()[0];
    std::vector<std::string> diagonals;
    for (Edge* e : si.Edges()) {
        const Location& a = *e->head()->point();
        const Location& b = *e->tail()->point();
        // Grid edges keep either x or y constant, so an edge that changes both is a cell's
        // diagonal.
        if (a.x != b.x && a.y != b.y) {
            // Swapping head and tail flips both factors, so the sign does not depend on the edge's
            // direction. From (0, 0) to (1, 1) the product is positive, which means rising.
            bool rising = (b.x - a.x) * (b.y - a.y) > 0;
            // The lower end decides the cell: the diagonal of the cell from y = -1 to 0 has its
            // minimum at -1, that of the cell from 0 to 1 has it at 0, which is not below zero.
            diagonals.push_back(std::string(std::min(a.y, b.y) < 0 ? "below:" : "above:") +
                                (rising ? "rising" : "falling"));
        }
    }
    // Sorting removes the order in which the mesh stores its edges. The comparison still demands
    // exactly one diagonal for each of the two cells.
    std::sort(diagonals.begin(), diagonals.end());
    EXPECT_EQ(diagonals, (std::vector<std::string>{"above:rising", "below:falling"}));
}

// One row of the conformity table: a complete script ending in init, and what it should build.
struct ConformCase {
    const char* name;
    const char* script;
    int dimension;
    // Expected cells over all materials, gas included and interfaces left out; 0 means that no
    // exact count is checked. The 3D rows give 4 x 3 x 2 = 24 bricks, or 120 tetrahedra at five
    // per brick.
    int cells;
};

// Up to 4 x 3 x 2 cells (an even count in x, the gas layer included), two regions with a shared side, the gas layer on either
// side, regions listed shallowest or deepest first, overlapping regions.
const ConformCase kConformCases[] = {
    {"1D two regions", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b;"
                       "region oxide xlo=a xhi=m; region silicon xlo=m xhi=b; init", 1, 4},
    {"2D top", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;"
               "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init", 2, 8},
    {"2D quad", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;"
                "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init quad", 2, 4},
    {"2D deepest first !top",
     "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=-1 tag=l; line y loc=2 tag=r;"
     "region silicon xlo=m xhi=b ylo=l yhi=r; region oxide xlo=a xhi=m ylo=l yhi=r; init !top", 2, 8},
    {"3D top", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=2; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=1;"
               "line y loc=3 tag=r; line z loc=0 tag=f; line z loc=1; line z loc=2 tag=k;"
               "region oxide xlo=a xhi=m ylo=l yhi=r zlo=f zhi=k; region silicon xlo=m xhi=b ylo=l yhi=r zlo=f zhi=k;"
               "init",
     3, 120},
    {"3D !top", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=2; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=1;"
                "line y loc=3 tag=r; line z loc=0 tag=f; line z loc=1; line z loc=2 tag=k;"
                "region oxide xlo=a xhi=m ylo=l yhi=r zlo=f zhi=k; region silicon xlo=m xhi=b ylo=l yhi=r zlo=f zhi=k;"
                "init !top",
     3, 120},
    {"3D deepest first", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=2; line x loc=3 tag=b; line y loc=0 tag=l;"
                         "line y loc=1; line y loc=3 tag=r; line z loc=0 tag=f; line z loc=1; line z loc=2 tag=k;"
                         "region silicon xlo=m xhi=b ylo=l yhi=r zlo=f zhi=k;"
                         "region oxide xlo=a xhi=m ylo=l yhi=r zlo=f zhi=k; init",
     3, 120},
    {"3D bricks top", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=2; line x loc=3 tag=b; line y loc=0 tag=l;"
                      "line y loc=1; line y loc=3 tag=r; line z loc=0 tag=f; line z loc=1; line z loc=2 tag=k;"
                      "region silicon xlo=m xhi=b ylo=l yhi=r zlo=f zhi=k;"
                      "region oxide xlo=a xhi=m ylo=l yhi=r zlo=f zhi=k; init quad",
     3, 24},
    {"3D bricks !top", "line x loc=0 tag=a; line x loc=1 tag=m; line x loc=2; line x loc=3 tag=b; line y loc=0 tag=l;"
                       "line y loc=1; line y loc=3 tag=r; line z loc=0 tag=f; line z loc=1; line z loc=2 tag=k;"
                       "region oxide xlo=a xhi=m ylo=l yhi=r zlo=f zhi=k;"
                       "region silicon xlo=m xhi=b ylo=l yhi=r zlo=f zhi=k; init quad !top",
     3, 24},
    {"3D overlapping, split in y", "line x loc=0 tag=a; line x loc=2 tag=b; line y loc=0 tag=l; line y loc=1 tag=m;"
                                   "line y loc=3 tag=r; line z loc=0 tag=f; line z loc=2 tag=k;"
                                   "region oxide xlo=a xhi=b ylo=l yhi=m zlo=f zhi=k;"
                                   "region silicon xlo=a xhi=b ylo=l yhi=r zlo=f zhi=k; init !top",
     3, 0},
};

// The side counts and the total measure complement each other: a gap and an overlap of equal size
// could cancel in the sum, but they would leave sides held by the wrong number of cells.
TEST_F(TensorBuild, StructuresAreConformingAndFillTheirBox) {
    for (const ConformCase& c : kConformCases) {
        SCOPED_TRACE(c.name);
        {
            out::Capture cap;
            // A failed assertion inside Ok returns from Ok alone, so the loop carries on and the
            // trace name tells which case the later failures belong to.
            Ok(c.script);
        }
        EXPECT_EQ(fs->dimension(), c.dimension);
        Conformity k = CheckConformity(*fs);
        if (c.cells > 0) {
            EXPECT_EQ(k.cells, c.cells);
        }
        EXPECT_GT(k.cells, 0);
        EXPECT_EQ(k.badSides, 0);
        // The tolerance is relative because the measures are tiny in centimetres: a 3D box of 3.1
        // x 3 x 2 um is 1.86e-11, far below an absolute 1e-9.
        EXPECT_NEAR(k.measure, k.box, 1e-9 * k.box);
        // The interface meshes were built between every pair of touching regions.
        int interfaces = 0;
        // Each comparison adds 0 or 1, and an interface mesh without elements does not count.
        for (Mesh* m : fs->meshes()) interfaces += m->kind() == Mesh::kInterface && m->ElementCount() > 0;
        // Two is a lower bound that stacked layers meet exactly, for example gas to oxide and
        // oxide to silicon.
        EXPECT_GE(interfaces, 2);
    }
}

// With radius, x is read as the radius and y as the angle in degrees, so the lines at y = 0 and 90
// bound a quarter turn.
TEST_F(TensorBuild, RadiusMakesAQuarterAnnulus) {
    Ok("line x loc=1 tag=a; line x loc=2 tag=b; line y loc=0 tag=l; line y loc=90 tag=r;"
       "region silicon xlo=a xhi=b ylo=l yhi=r");
    {
        out::Capture cap;
        Ok("init radius nogas");
    }
    std::vector<std::pair<double, double>> polar;
    // Stored Cartesian points are turned back into a radius in microns and an angle in radians, so
    // 90 degrees is compared with pi / 2.
    for (Coordinate* c : fs->coordinates())
        polar.emplace_back(std::hypot(c->x(), c->y()) / 1e-4, std::atan2(c->y(), c->x()));
    // This has to be an ASSERT, since the lines after it index up to polar[3].
    ASSERT_EQ(polar.size(), 4u);
    EXPECT_NEAR(polar[0].first, 1, 1e-12);
    EXPECT_NEAR(polar[1].first, 2, 1e-12);
    EXPECT_NEAR(polar[3].second, std::acos(-1.0) / 2, 1e-12);
    // The cell is the quadrilateral (1, 0), (2, 0), (0, 2), (0, 1) um.
    EXPECT_NEAR(CheckConformity(*fs).measure, 1.5e-8, 1e-20);
}

// Refusals come before anything changes: the structure built before stays, and so does the input.
TEST_F(TensorBuild, RefusedInitsChangeNothing) {
    // A valid structure is built first, so that each refusal has something it could have damaged.
    Ok("line x loc=0 tag=a; line x loc=1 tag=b; region silicon xlo=a xhi=b");
    {
        out::Capture cap;
        Ok("init");
    }
    std::string before = fs->md5_hash();
    struct Case {
        const char* script;
        const char* message;
    };
    // The last two rows reach a forbidden radius in different ways: without gas the line at x = 0
    // does it, while with gas a line at 0.05 minus the 0.1 layer gives -0.05.
    const Case cases[] = {
        // The region with the missing tag is dropped, the lines stay.
        {"line x loc=0 tag=a; line x loc=1; region silicon xlo=a xhi=nope; init",
         "Xhi tag not found nope: the silicon region was dropped, enter it again\n"
         "The lines and the other regions stay pending until an init builds (nothing else clears them): enter "
         "only the missing line and the dropped region; a pending tag keeps its first location"},
        {"line x loc=1 tag=a; line x loc=2 tag=b; line y loc=0; line y loc=90; region silicon aniso xlo=a "
         "xhi=b; init radius",
         "init radius: an anisotropic region (region aniso) is a grid along x, y and z and cannot follow the "
         "angles of a radial grid"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0; line y loc=1; line z loc=0; line z loc=1;"
         "region silicon aniso xlo=a xhi=b; init",
         "init: an anisotropic region (region aniso) in three dimensions is a grid of bricks, whose faces the "
         "tetrahedra of the other regions and of the gas cannot share; give quad"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r; "
         "region gas aniso xlo=a xhi=b ylo=l yhi=r; init nogas",
         "init: a gas region cannot be anisotropic (region aniso): the gas is one plain mesh"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0; line y loc=90; region silicon xlo=a xhi=b;"
         "init radius nogas",
         "init radius: x is the radius and must stay above 0, but the grid reaches x = 0"},
        {"line x loc=0.05 tag=a; line x loc=1 tag=b; line y loc=0; line y loc=90; region silicon xlo=a xhi=b;"
         "init radius",
         "init radius: x is the radius and must stay above 0, but the grid reaches x = -0.05 (the gas layer is 0.1 "
         "thick)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A refused script leaves its lines pending, and a pending tag keeps its first location.
        // Without this, tag a of the second case would still be at 0 instead of 1.
        TensorInit.clear();
        EXPECT_EQ(Run(c.script), TCL_ERROR);
        // Evaluation stops at the first command that fails, so TCL_ERROR alone could come from a
        // mistyped line or region. Matching the whole message shows that the intended refusal was
        // reached.
        EXPECT_EQ(Result(), c.message);
        EXPECT_GT(TensorInit.xLines.count(), 0);
        // In the missing-tag case the only region entered is the one dropped, so no region is
        // required to remain.
        if (std::string(c.message).find("tag not found") == std::string::npos) {
            EXPECT_GT(TensorInit.regions.count(), 0);
        }
        EXPECT_EQ(fs->md5_hash(), before);
        // The three are the gas, the silicon and the interface between them, from the init before
        // the loop.
        EXPECT_EQ(fs->meshes().count(), 3);
    }
}

TEST_F(TensorBuild, BuildAcceptsOneDimensionChoice) {
    EXPECT_EQ(Run("build 2dim"), TCL_OK);
    // Both words are values of one switch, which the message calls dir, so the second exceeds what
    // it accepts. The first call shows that 2dim on its own is valid.
    EXPECT_EQ(Run("build 2dim 3dim"), TCL_ERROR);
    EXPECT_EQ(Result(), "\nCommand build\n  Too many values supplied for switch dir");
}

}  // namespace
