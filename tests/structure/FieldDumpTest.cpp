/*
 * Checks the text that struct dump and struct dumpele return for the expression in the global
 * SelectBuf. Each test builds a structure by commands or by hand, sets SelectBuf, runs the command
 * and compares the result with values computed from the mesh itself. A row of struct dump holds an
 * element's centre and the value there, while struct dumpele puts the three corners of a triangle
 * before the value. Positions are printed in centimetres, but x and y inside the expression read
 * as microns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "StructureTestSupport.h"
#include "pde/PlotVariable.h"
#include "shell/Output.h"

namespace {

using meshtest::NodeAt;

// `struct dump` and `struct dumpele` on the current structure, with the
// select text set directly.
class FieldDump : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        // SelectBuf is global, so its text is kept here and put back in TearDown; without that a
        // test's expression would leak into later ones.
        saved_ = SelectBuf;
        SelectBuf.clear();
    }
    void TearDown() override {
        SelectBuf = saved_;
        BuildTest::TearDown();
    }

    // Builds the structure from line and region commands (quietly).
    void Init(const std::string& script) {
        out::Capture cap;
        Ok(script);
    }
    // The numbers of each line of a dump.
    static std::vector<std::vector<double>> Lines(const std::string& text) {
        // Reading a line stops at the first word that is not a number, and an empty line gives an
        // empty vector, so checks on the row size also catch stray text.
        std::vector<std::vector<double>> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<double> v;
            double d;
            while (words >> d) v.push_back(d);
            out.push_back(v);
        }
        return out;
    }
    static std::string E(double v) {
        char buf[48];
        // The blank on both sides is part of the dump format: two neighbouring values end up two
        // blanks apart, as in the literal row the first test looks for.
        std::snprintf(buf, sizeof buf, " %e ", v);
        return buf;
    }
    static double Microns(double cm) { return cm / simopts.lengthScale; }

    // Two triangles on a square of 1 um in one silicon mesh, by hand.
    Mesh& TwoTriangles() {
        fs->SetDimension(2);
        Mesh& m = fs->MakeBulk(*silicon);
        // One interval each way gives a single square, cut into two triangles.
        meshtest::Rect(m, 0, 1e-4, 1, 0, 1e-4, 1);
        return m;
    }

private:
    std::string saved_;
};

TEST_F(FieldDump, TwoTrianglesGiveCentroidsAndCorners) {
    Mesh& m = TwoTriangles();
    SelectBuf = "3";
    ASSERT_EQ(Run("struct dump"), TCL_OK) << Result();
    std::string expected;
    for (Face* t : m.Faces()) {
        Location c = t->position();
        expected += E(c.x) + E(c.y) + E(3) + "\n";
    }
    EXPECT_EQ(Result(), expected);
    // The centroids of the cut square, in centimetres.
    EXPECT_NE(expected.find(" 6.666667e-05  3.333333e-05  3.000000e+00 \n"), std::string::npos) << expected;

    SelectBuf = "x";
    ASSERT_EQ(Run("struct dumpele"), TCL_OK) << Result();
    std::vector<std::vector<double>> lines = Lines(Result());
    ASSERT_EQ(lines.size(), 2u);
    int i = 0;
    // Rows are matched to faces by position, so the dump has to follow the order of Faces().
    for (Face* t : m.Faces()) {
        NodeSeq corners(3);
        t->nodes(corners);
        ASSERT_EQ(lines[i].size(), 7u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(lines[i][2 * k], corners[k]->position().x);
            EXPECT_DOUBLE_EQ(lines[i][2 * k + 1], corners[k]->position().y);
        }
        // The value went through %e, which keeps six decimals: 2/3 is read back as 0.6666667, so
        // an exact comparison would fail.
        EXPECT_NEAR(lines[i][6], Microns(t->position().x), 1e-6);
        ++i;
    }
}

TEST_F(FieldDump, OneLinePerBulkElementWithTheDimensionsPosition) {
    struct Case {
        const char* script;
        // Numbers in one row: the coordinates of the dimension plus the value, so 2 in 1D, 3 in 2D
        // and 4 in 3D.
        size_t numbers;
        size_t lines;  // elements of the silicon mesh
    };
    const Case cases[] = {
        {"line x loc=0 tag=a; line x loc=1 tag=b; line x loc=2 tag=c; region silicon xlo=a xhi=c; init", 2, 0},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r;"
         "region silicon xlo=a xhi=b ylo=l yhi=r; init",
         3, 0},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r; line z loc=0 tag=f;"
         "line z loc=1 tag=k; region silicon xlo=a xhi=b ylo=l yhi=r zlo=f zhi=k; init",
         4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Init(c.script);
        SelectBuf = "1 + y";
        ASSERT_EQ(Run("struct dump"), TCL_OK) << Result();
        std::vector<std::vector<double>> lines = Lines(Result());
        // The gas layer that init adds is not dumped.
        Mesh* bulk = nullptr;
        for (Mesh* m : fs->bulkMeshes()) bulk = m;
        ASSERT_NE(bulk, nullptr);
        // Each init has to replace the structure of the case before it, or a second bulk mesh
        // would show up here.
        ASSERT_EQ(fs->bulkMeshes().count(), 1);
        ASSERT_NE(fs->gasMesh(), nullptr);
        EXPECT_EQ(static_cast<int>(lines.size()), bulk->ElementCount());
        for (const std::vector<double>& l : lines) {
            ASSERT_EQ(l.size(), c.numbers);
            // In 1D the second number is already the value and y counts as 0, so the row must end
            // in 1. In 2D a centre at y = 1/3 um must give 1.333333.
            double y = c.numbers > 2 ? l[1] : 0.0;
            EXPECT_NEAR(l.back(), 1 + Microns(y), 1e-6);
        }
    }
}

TEST_F(FieldDump, AMaterialRestrictsTheDump) {
    Init("line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;"
         "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init");
    SelectBuf = "x";
    ASSERT_EQ(Run("struct dump"), TCL_OK);
    // The unrestricted dump covers both materials and serves as the upper bound for the oxide rows
    // below.
    size_t all = Lines(Result()).size();
    ASSERT_EQ(Run("struct dump oxide"), TCL_OK);
    std::vector<std::vector<double>> oxide = Lines(Result());
    int expected = 0;
    for (Mesh* m : fs->bulkMeshes())
        if (FieldServer::RegionOf(*m).pdbName() == "Oxide") expected += m->ElementCount();
    EXPECT_EQ(static_cast<int>(oxide.size()), expected);
    EXPECT_LT(oxide.size(), all);
    // The oxide spans x from 0 to 1 um, so its element centres lie strictly below 1e-4 cm, while
    // those of the silicon lie above.
    for (const std::vector<double>& l : oxide) EXPECT_LT(l[0], 1e-4);
}

TEST_F(FieldDump, StructuresWithoutBulkMeshesDumpNothing) {
    fs->SetDimension(2);
    Mesh& ambient = fs->MakeGas(*gas);
    meshtest::Rect(ambient, 0, 1, 1, 0, 1, 1);
    // A non-empty expression is needed here, because an empty select buffer is an error of its own
    // and would hide the case under test.
    SelectBuf = "1";
    ASSERT_EQ(Run("struct dumpele"), TCL_OK);
    EXPECT_EQ(Result(), "");
}

TEST_F(FieldDump, RefusalsLeaveOnlyTheMessage) {
    const char* two = "line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r;"
                      "region silicon xlo=a xhi=b ylo=l yhi=r; init";
    struct Case {
        const char* script;
        const char* select;
        const char* command;
        const char* message;
    };
    // The cases cover an empty select buffer, element shapes and dimensions that dumpele does not
    // take, and an expression that yields a vector where one number per element is needed.
    const Case cases[] = {
        {two, "", "struct dump", "There is nothing in your select buffer"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r;"
         "region silicon xlo=a xhi=b ylo=l yhi=r; init quad",
         "1", "struct dumpele", "Only triangles are currently supported"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r; line z loc=0 tag=f;"
         "line z loc=1 tag=k; region silicon xlo=a xhi=b ylo=l yhi=r zlo=f zhi=k; init",
         "1", "struct dumpele", "No element option for 3D"},
        {"line x loc=0 tag=a; line x loc=1 tag=b; region silicon xlo=a xhi=b; init", "1", "struct dumpele",
         "No element option for 1D"},
        {two, "grad(x)", "struct dump", "using a scalar return on function that did not compute a scalar"},
        {two, "grad(x)", "struct dumpele", "using a scalar return on function that did not compute a scalar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " of " + c.select);
        Init(c.script);
        // Set after Init, so that the building script runs with the previous case's text and only
        // the dump sees this one.
        SelectBuf = c.select;
        EXPECT_EQ(Run(c.command), TCL_ERROR);
        // The whole result is compared, so rows written before the refusal would make this fail.
        EXPECT_EQ(Result(), c.message);
    }
    // This runs on the structure of the last case, a plain triangle mesh that both commands
    // accept, so the unknown name is the only reason to refuse.
    SelectBuf = "nosuchname";
    EXPECT_EQ(Run("struct dump"), TCL_ERROR);
    EXPECT_NE(Result().find("Unable to parse expression nosuchname"), std::string::npos) << Result();
}

}  // namespace
