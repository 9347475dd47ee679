/*
 * Checks the text WriteVtk produces for small structures built by hand or by commands. Text writes
 * the current structure fs to a string, ParseVtk splits that string into its sections, and the
 * tests compare counts, cell types and point values with the known geometry. The global SelectBuf
 * holds the plot expression and decides whether point values follow the cells, so the fixture
 * saves, clears and restores it. Refusals are checked both as exceptions and through the struct
 * command, which must leave no file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "StructureTestSupport.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ExprHost.h"
#include "expr/SolutionFacts.h"
#include "mesh/Quad.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"
#include "structure/VtkWriter.h"

namespace {

using meshtest::NodeAt;

// The sections of a VTK text as a reader sees them.
struct VtkFile {
    std::string header;  // the four lines before POINTS
    std::vector<Location> points;
    // Kept whole, trailing space included, because the tests compare it exactly.
    std::string cellsLine;
    std::vector<std::vector<int>> cells;
    std::vector<int> types;
    bool pointData = false;
    std::vector<double> values;
};

VtkFile ParseVtk(const std::string& text) {
    VtkFile f;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 4 && std::getline(in, line); ++i) f.header += line + "\n";
    std::string word;
    // Stays 0 if the POINTS line is missing, so no points are read.
    size_t n = 0;
    in >> word >> n >> word;
    for (size_t i = 0; i < n; ++i) {
        Location p;
        in >> p.x >> p.y >> p.z;
        f.points.push_back(p);
    }
    // Extraction with >> stops before the newline, so this finishes the last point's line; the
    // next getline then gets the CELLS line.
    std::getline(in, line);
    std::getline(in, f.cellsLine);
    std::istringstream cl(f.cellsLine);
    size_t cells = 0;
    cl >> word >> cells;
    for (size_t i = 0; i < cells; ++i) {
        int k = 0;
        in >> k;
        // Each cell is its number of points followed by that many point indexes, so triangles and
        // quadrilaterals are read alike.
        std::vector<int> c(static_cast<size_t>(k));
        for (int& v : c) in >> v;
        f.cells.push_back(c);
    }
    size_t types = 0;
    in >> word >> types;
    for (size_t i = 0; i < types; ++i) {
        int t = 0;
        in >> t;
        f.types.push_back(t);
    }
    // Fails at the end of the text, which leaves pointData false for a file without values.
    if (in >> word) {
        f.pointData = word == "POINT_DATA";
        size_t count = 0;
        in >> count;
        // Skips the rest of the count line and the two lines that stand before the values.
        std::getline(in, line);
        std::getline(in, line);
        std::getline(in, line);
        for (size_t i = 0; i < count; ++i) {
            double v = 0;
            in >> v;
            f.values.push_back(v);
        }
    }
    return f;
}

class VtkWriter : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        saved_ = SelectBuf;
        SelectBuf.clear();
        ti_ = std::make_unique<TclInterp_cl>(Tcl_CreateInterp(), 1);
    }
    void TearDown() override {
        SelectBuf = saved_;
        // A test may set this hook to a lambda that refers to its own locals, which are gone by
        // now.
        HostHooks().ensureStorage = nullptr;
        ti_.reset();
        BuildTest::TearDown();
    }

    std::string Text(bool volume) {
        std::ostringstream os;
        WriteVtk(*ti_, *fs, volume, os);
        return os.str();
    }
    std::string Refusal(bool volume) {
        try {
            Text(volume);
        } catch (const TervanError& e) {
            return e.what();
        }
        // Returned when nothing was thrown, so a missing refusal shows up as a failed comparison
        // of messages.
        return "(no refusal)";
    }

    // One tetrahedron, or two sharing a face, with their boundary marks.
    void Tetrahedra(int count) {
        fs->SetDimension(3);
        Mesh& m = fs->MakeBulk(*silicon);
        Node& a = NodeAt(m, 0, 0, 0);
        Node& b = NodeAt(m, 1e-4, 0, 0);
        Node& c = NodeAt(m, 0, 1e-4, 0);
        Node& d = NodeAt(m, 0, 0, 1e-4);
        new Tet(m, a, b, c, d);
        // Shares the face b, c, d with the first one and adds a single new node, five in all.
        if (count > 1) new Tet(m, b, c, d, NodeAt(m, 1e-4, 1e-4, 1e-4));
        m.SetDim(3);
        // Comes after the elements, since the boundary is worked out from them.
        m.BuildBoundary();
    }
    Mesh& Square(Mesh& m) {
        fs->SetDimension(2);
        m.SetDim(2);
        new Quad(m, NodeAt(m, 0, 0), NodeAt(m, 1e-4, 0), NodeAt(m, 1e-4, 1e-4), NodeAt(m, 0, 1e-4));
        m.BuildBoundary();
        return m;
    }

    std::unique_ptr<TclInterp_cl> ti_;

private:
    std::string saved_;
};

TEST_F(VtkWriter, TetrahedraSkeletonAndVolume) {
    struct Case {
        int tets;
        bool volume;
        size_t points;
        size_t cells;
    };
    // One tetrahedron has 4 faces, all outside. Two have 8, of which one pair coincides: 6 outer
    // faces for the skeleton, and 7 with Volume, which adds the shared face once.
    const Case cases[] = {{1, false, 4, 4}, {1, true, 4, 4}, {2, false, 5, 6}, {2, true, 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tets) + (c.volume ? " with Volume" : " skeleton"));
        // Only the base class steps are repeated, giving each case a fresh structure while the
        // interpreter and the cleared SelectBuf stay.
        BuildTest::TearDown();
        BuildTest::SetUp();
        Tetrahedra(c.tets);
        std::string text = Text(c.volume);
        VtkFile f = ParseVtk(text);
        EXPECT_EQ(f.header, "# vtk DataFile Version 2.0 \nUnstructured Grid\nASCII\nDATASET UNSTRUCTURED_GRID\n");
        EXPECT_EQ(f.points.size(), c.points);
        // The second number counts the integers that follow: a triangle takes 4, its point count
        // and three indexes, so 6 cells give 24.
        EXPECT_EQ(f.cellsLine, "CELLS " + std::to_string(c.cells) + " " + std::to_string(4 * c.cells) + " ");
        // 5 is the VTK cell type of a triangle; the quadrilateral below is 9.
        EXPECT_EQ(f.types, std::vector<int>(c.cells, 5));
        for (const std::vector<int>& cell : f.cells) {
            ASSERT_EQ(cell.size(), 3u);
            for (int p : cell) EXPECT_TRUE(p >= 0 && p < static_cast<int>(f.points.size()));
        }
        // Without a select text the file ends after the cell types.
        EXPECT_FALSE(f.pointData);
        EXPECT_EQ(text.substr(text.size() - 2), "5\n");
    }
}

TEST_F(VtkWriter, QuadrilateralsOfPlainAndTensorProductMeshes) {
    for (bool tensor : {false, true}) {
        SCOPED_TRACE(tensor ? "tensor-product mesh" : "bulk mesh");
        BuildTest::TearDown();
        BuildTest::SetUp();
        Square(tensor ? fs->MakeBulkAni(*silicon) : fs->MakeBulk(*silicon));
        VtkFile f = ParseVtk(Text(true));
        EXPECT_EQ(f.points.size(), 4u);
        EXPECT_EQ(f.cellsLine, "CELLS 1 5 ");
        ASSERT_EQ(f.cells.size(), 1u);
        EXPECT_EQ(f.types, std::vector<int>{9});
        // The cell runs once around the square through four written points.
        std::vector<int> cell = f.cells[0];
        ASSERT_EQ(cell.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(cell[k] >= 0 && cell[k] < 4);
            const Location& p = f.points[static_cast<size_t>(cell[k])];
            const Location& q = f.points[static_cast<size_t>(cell[(k + 1) % 4])];
            // Neighbouring corners, the last and first included, must be one side apart. A crossed
            // order would step along a diagonal, about 1.41e-4, and fail.
            EXPECT_NEAR((p - q).Length(), 1e-4, 1e-12);
        }
    }
}

TEST_F(VtkWriter, PointDataIsThePlotVariableAtEachPoint) {
    {
        out::Capture cap;
        Ok("line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;"
           "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init");
    }
    for (const char* text : {"2", "x + 10*y"}) {
        SCOPED_TRACE(text);
        SelectBuf = text;
        VtkFile f = ParseVtk(Text(true));
        ASSERT_TRUE(f.pointData);
        ASSERT_EQ(f.values.size(), f.points.size());
        // Every bulk node is a point; the gas layer's nodes are not.
        int nodes = 0;
        // Nodes on the interface at x = 1 exist in both the oxide and the silicon mesh, so the sum
        // counts them once for each.
        for (Mesh* m : fs->bulkMeshes()) nodes += m->Nodes().count();
        EXPECT_EQ(static_cast<int>(f.points.size()), nodes);
        for (size_t i = 0; i < f.points.size(); ++i) {
            const Location& p = f.points[i];
            // The expression sees coordinates in units of lengthScale: at a scale of 1e-4, the
            // point (1e-4, 2e-4) gives 1 + 10 * 2 = 21.
            double expected = SelectBuf == "2" ? 2.0 : (p.x + 10 * p.y) / simopts.lengthScale;
            EXPECT_NEAR(f.values[i], expected, 1e-5 * (1 + std::fabs(expected)));
        }
    }
}

TEST_F(VtkWriter, RefusalsWriteNothing) {
    std::string path = ::testing::TempDir() + "vtk-refusal.vtk";
    auto fileExists = [&]() { return std::ifstream(path).good(); };
    // A file left by an earlier run would make the checks for its absence fail.
    std::remove(path.c_str());
    {
        out::Capture cap;
        Ok("line x loc=0 tag=a; line x loc=1 tag=b; region silicon xlo=a xhi=b; init");
    }
    EXPECT_EQ(Refusal(true), "VTK output needs a two- or three-dimensional structure; this one is one-dimensional");
    EXPECT_EQ(Run("struct vtk=" + path + " Volume"), TCL_ERROR);
    EXPECT_FALSE(fileExists());

    // Makes the structure two-dimensional, so the refusals that follow come from the expression
    // and not from the dimension.
    Square(fs->MakeBulk(*oxide));
    SelectBuf = "nosuchname";
    EXPECT_NE(Refusal(true).find("Unable to parse expression nosuchname"), std::string::npos);

    // A vector variable is not a scalar at a node.
    SolutionFacts vector;
    // Marks the solution as a vector; the three component fields below are its storage, handed out
    // by the hook.
    vector.dim = true;
    SetFacts(AddNewSolID("VtkDisp"), vector);
    Solution storage(*fs, AddNewSolID("VtkDisp"));
    for (int a = 0; a < 3; ++a) storage.componentFields[a] = new RealData(*fs, Element::kNode, nullptr);
    HostHooks().ensureStorage = [&](FieldServer&, const SolutionID&) { return &storage; };
    SelectBuf = "VtkDisp";
    EXPECT_EQ(Refusal(true), "using a scalar return on function that did not compute a scalar");
    EXPECT_EQ(Run("struct vtk=" + path + " Volume"), TCL_ERROR);
    EXPECT_FALSE(fileExists());
    // Puts the facts back to their defaults, so that VtkDisp is no longer a vector for whatever
    // runs next.
    SetFacts(AddNewSolID("VtkDisp"), SolutionFacts());

    // A valid scalar, which leaves the missing directory as the only reason to fail.
    SelectBuf = "1";
    std::string noDir = ::testing::TempDir() + "no-such-dir/x.vtk";
    EXPECT_EQ(Run("struct vtk=" + noDir), TCL_ERROR);
    EXPECT_EQ(Result(), "Could not open file " + noDir + ": No such file or directory");
    // Success on the same path shows that it could be written all along, so the file was absent
    // earlier because of the refusals.
    ASSERT_EQ(Run("struct vtk=" + path), TCL_OK) << Result();
    EXPECT_TRUE(fileExists());
    std::remove(path.c_str());
}

}  // namespace
