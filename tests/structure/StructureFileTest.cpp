/*
 * Checks that a structure written as text reads back as the same structure, and that a text with a
 * fault is refused with its line and reason. Most tests stay in memory: Build fills the current
 * structure fs, Write turns a structure into a string, and Read makes a separate structure from it
 * while fs stays current. The later tests go through the struct and init commands, which work on
 * disk files and put a new structure in the place of fs, so pointers into the old one must not be
 * used after a successful read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StructureTestSupport.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "mesh/MeshKinds.h"
#include "mesh/Pent.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/StructureFile.h"

namespace {

using structuretest::BuildTest;
using structuretest::Conformity;

// Commands run through Ok and Run act on fs, while Write and Read take or return a structure
// directly. Output is captured so that it can be checked or kept out of the test log.
class StructureFile : public BuildTest {
protected:
    // Gas, oxide and silicon in x, two cells in y, with fields.
    void Build() {
        out::Capture cap;
        // Positions are given in um and stored in cm: the silicon ends at x = 3e-4 and y runs to
        // 2e-4, the numbers the tests below scale by. The gas is not named here; init adds it.
        Ok("line x loc=0 tag=a; line x loc=1 tag=m; line x loc=3 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;"
           "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init");
    }
    std::string Write(FieldServer& f) {
        std::ostringstream os;
        WriteStructure(f, os);
        return os.str();
    }
    // The result belongs to the caller and does not become the current structure. When the reader
    // throws, printed is left untouched.
    std::unique_ptr<FieldServer> Read(const std::string& text, std::string* printed = nullptr) {
        std::istringstream in(text);
        out::Capture cap;
        auto f = ReadStructure(in, "test.str", *fs);
        if (printed != nullptr) *printed = cap.out;
        return f;
    }
    // The message of reading text, which must fail.
    std::string ReadError(const std::string& text) {
        try {
            Read(text);
        } catch (const TervanError& e) {
            return e.what();
        }
        // This text matches no expected message, so a file that is wrongly accepted shows up as a
        // readable mismatch.
        return "(no error)";
    }
    // One string per mesh, in mesh order: kind, region, dimension, then nodes/edges/faces/regular
    // flag, and for an interface its two sides. "1:Gas_Silicon:2:4/5/2/1:Gas|Silicon" is an
    // interface mesh in three dimensions with 4 nodes, 5 edges and 2 faces, regular flag 1,
    // between gas and silicon.
    static std::vector<std::string> MeshSummary(FieldServer& f) {
        std::vector<std::string> out;
        for (Mesh* m : f.meshes()) {
            std::string s = std::to_string(m->kind()) + ":" + FieldServer::RegionOf(*m).pdbName() + ":" +
                            std::to_string(m->dim()) + ":" + std::to_string(m->Nodes().count()) + "/" +
                            std::to_string(m->Edges().count()) + "/" + std::to_string(m->Faces().count()) + "/" +
                            std::to_string(m->regular);
            if (m->kind() == Mesh::kInterface) {
                auto* im = static_cast<InterfaceMesh*>(m);
                s += ":" + FieldServer::RegionOf(*im->side1()).pdbName() + "|" +
                     FieldServer::RegionOf(*im->side2()).pdbName();
            }
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(StructureFile, RoundTripKeepsPointsMeshesAndStoredValues) {
    Build();
    // The constructor enters the field into fs, so Write finds it with no further call.
    auto* boron = new RealData(*fs, Element::kNode, "Boron");
    auto* vel = new LocationData(*fs, Element::kNode, "Vel");
    auto* area = new RealData(*fs, Element::kFace, "Area");
    auto* hidden = new RealData(*fs, Element::kNode, "Hidden");
    // Hidden, with its store flag off, and the integer field Count are there to be left out: the
    // header checked below names neither, and the structure read back has neither.
    hidden->SetStore(0);
    new IntData(*fs, Element::kNode, "Count");
    for (Mesh* m : fs->meshes()) {
        // The flag differs between bulk and other meshes, so a reader that gave one value to all
        // of them would be noticed.
        m->regular = m->kind() == Mesh::kBulk ? 0 : 1;
        for (Node* n : m->Nodes()) {
            const Location& p = *n->point();
            // Zero on the gas side, tiny values kept as they are.
            (*boron)[*n] = p.x <= 0 ? 0.0 : p.x < 1.5e-4 ? 1e-120 : 1e15 * p.x / 3e-4 + 1e14 * p.y / 2e-4;
            (*vel)[*n] = Location(p.x, -p.y, 1.0 / 3.0);
        }
        for (Face* f : m->Faces()) (*area)[*f] = f->Size();
    }
    std::string text = Write(*fs);
    // The four headers are for nodes, edges, faces and volumes, and are written even when they
    // name no field. A $ marks a vector field.
    EXPECT_NE(text.find("s Boron $Vel \nse \nsf Area \nsv \n"), std::string::npos) << text;

    std::string printed;
    std::unique_ptr<FieldServer> back = Read(text, &printed);
    EXPECT_NE(printed.find("Found Mesh Oxide regular flag 0\n"), std::string::npos);
    EXPECT_NE(printed.find("Found Mesh Gas regular flag 1\n"), std::string::npos);
    EXPECT_NE(printed.find("Points: 10\n"), std::string::npos) << printed;
    EXPECT_EQ(back->name(), "Main");
    EXPECT_EQ(back->dimension(), 2);
    // This compares the order of the meshes too, which the loop over k below relies on to pair
    // them.
    EXPECT_EQ(MeshSummary(*back), MeshSummary(*fs));
    EXPECT_EQ(back->gasMesh(), back->meshes()[0]);

    CoordinateList& a = fs->coordinates();
    CoordinateList& b = back->coordinates();
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) EXPECT_LT(a[i]->Distance(*b[i]), 1e-6 * 3e-4) << i;

    RealData* boron2 = back->RealFindMatch("Boron");
    LocationData* vel2 = back->VectorFindMatch("Vel");
    RealData* area2 = back->RealFindMatch("Area");
    ASSERT_TRUE(boron2 && vel2 && area2);
    EXPECT_EQ(back->RealFindMatch("Hidden"), nullptr);
    EXPECT_EQ(back->IntFindMatch("Count"), nullptr);
    EXPECT_TRUE(area2->DefinedOn(Element::kFace) && !area2->DefinedOn(Element::kNode));
    for (int k = 0; k < fs->meshes().count(); ++k) {
        Mesh& m1 = *fs->meshes()[k];
        Mesh& m2 = *back->meshes()[k];
        for (int j = 0; j < m1.Nodes().count(); ++j) {
            Node& n1 = *m1.Nodes()[j];
            Node& n2 = *m2.Nodes()[j];
            // Nodes are paired by their place in the mesh, so the comparison of values means
            // something only if both lie on the point of the same number.
            EXPECT_EQ(n1.point()->ListIndex(), n2.point()->ListIndex());
            double v = (*boron)[n1];
            // Zero and 1e-120 have short decimal forms, so they must come back exactly and not be
            // flushed or rounded.
            if (v == 0.0 || v == 1e-120) {
                EXPECT_EQ((*boron2)[n2], v);
            } else {
                // Six significant digits are written, so a value moves by at most half a unit in
                // the sixth digit, which is 5e-6 of the value at worst.
                EXPECT_NEAR((*boron2)[n2], v, 5e-6 * v);
            }
            // 1/3 is written as 0.333333, which is off by about 3.3e-7.
            EXPECT_NEAR((*vel2)[n2].z, 1.0 / 3.0, 1e-6);
        }
        double sum1 = 0, sum2 = 0;
        // The areas are compared as sums, which do not depend on the order of the faces within a
        // mesh.
        for (Face* f : m1.Faces()) sum1 += (*area)[*f];
        for (Face* f : m2.Faces()) sum2 += (*area2)[*f];
        EXPECT_NEAR(sum2, sum1, 1e-5 * sum1 + 1e-30);
    }
    // What is written again is the same text.
    EXPECT_EQ(Write(*back), text);
}

// A structure made while another is current (the reader's, before it
// replaces the current one; `fs add`) keeps the tolerance in force, here
// one set apart from the unit's; a structure made on its own still resets
// it.
TEST_F(StructureFile, ReadsAndFsAddKeepTheToleranceInForce) {
    Build();
    std::string text = Write(*fs);
    // The spacing of 3e-9 gives a tolerance of 3e-11, a value that differs from the default
    // checked at the end, so a reset would be seen.
    FieldServer::SetMinGridSp(3e-9);
    EXPECT_DOUBLE_EQ(Location::epsilon, 3e-11);
    auto read = Read(text);
    EXPECT_DOUBLE_EQ(Location::epsilon, 3e-11);
    {
        out::Capture cap;
        Ok("fs add name=Other");
    }
    EXPECT_DOUBLE_EQ(Location::epsilon, 3e-11);
    // This comes last because making it resets the shared tolerance that the checks above need
    // unchanged.
    FieldServer alone("Alone");
    EXPECT_DOUBLE_EQ(Location::epsilon, 1e-8 * simopts.lengthScale);
}

TEST_F(StructureFile, ThreeDimensionsAndAGasMeshThatIsNotFirst) {
    // Silicon before the gas mesh, a tetrahedral block read back as itself.
    {
        out::Capture cap;
        Ok("line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=1 tag=r; line z loc=0 tag=f;"
           "line z loc=1 tag=k; region silicon xlo=a xhi=b ylo=l yhi=r zlo=f zhi=k; init !top");
    }
    // Move the gas block behind the silicon block in the file.
    std::string text = Write(*fs);
    // A failed search gives npos, and npos + 1 is 0, so the gas > 0 check below also catches a
    // missing record. The first r block is the gas, the second the silicon.
    size_t gas = text.find("\nr ") + 1;
    size_t si = text.find("\nr ", gas) + 1;
    size_t iface = text.find("\ni ") + 1;
    ASSERT_NE(text.find(" Gas ", gas), std::string::npos);
    ASSERT_TRUE(gas > 0 && si > gas && iface > si);
    // The i record names its two sides by block number. After the swap the gas is block 1 and the
    // silicon block 0, so the old line is replaced by one ending in 1 0. The n records name
    // points, which have not moved, so the blocks can be carried over as they are.
    std::string swapped = text.substr(0, gas) + text.substr(si, iface - si) + text.substr(gas, si - gas) +
                          "i 0 Gas_Silicon 1 0\n" + text.substr(text.find('\n', iface) + 1);
    std::unique_ptr<FieldServer> back = Read(swapped);
    EXPECT_EQ(back->dimension(), 3);
    EXPECT_EQ(back->gasMesh(), back->meshes()[1]);
    Conformity k = structuretest::CheckConformity(*back);
    EXPECT_EQ(k.badSides, 0);
    EXPECT_EQ(k.cells, 10);
    // The cells together have the measure of the box, so there is neither a gap nor an overlap
    // that changes the sum.
    EXPECT_NEAR(k.measure, k.box, 1e-9 * k.box);
    // The interface is one square cut by a diagonal: 4 nodes, 5 edges and 2 triangles, with the
    // gas still the first side.
    EXPECT_EQ(MeshSummary(*back)[2], "1:Gas_Silicon:2:4/5/2/1:Gas|Silicon");
}

TEST_F(StructureFile, QuadrilateralsAndBricksReadBackAsThemselves) {
    // The second string completes the region command and then adds the z lines. The region thus
    // names the tags f and k before they are defined, which works because they are given before
    // init runs.
    for (const char* dims : {"", "zlo=f zhi=k; line z loc=0 tag=f; line z loc=1 tag=k"}) {
        SCOPED_TRACE(dims);
        {
            out::Capture cap;
            Ok(std::string("line x loc=0 tag=a; line x loc=1 tag=b; line y loc=0 tag=l; line y loc=2 tag=r;") +
               "region silicon xlo=a xhi=b ylo=l yhi=r " + dims + "; init quad");
        }
        std::string text = Write(*fs);
        std::unique_ptr<FieldServer> back = Read(text);
        // The boundaries of the interface meshes, whose edges are not written.
        back->Compute(1);
        EXPECT_EQ(Write(*back), text);
        Conformity k = structuretest::CheckConformity(*back);
        // One gas cell and one silicon cell; a cell cut into triangles or tetrahedra would raise
        // the count.
        EXPECT_EQ(k.cells, 2);
        EXPECT_EQ(k.badSides, 0);
        EXPECT_NEAR(k.measure, k.box, 1e-9 * k.box);
    }
    // Bricks whose faces come in another order are put in order too.
    std::string text = Write(*fs);
    // The last pass of the loop left the brick structure in fs. Faces are numbered from 0 within
    // each mesh block, so the gas brick and the silicon brick have the same v6 record.
    size_t at;
    int swapped = 0;
    // Both texts are 14 characters long, so the rest of the file keeps its place. The new record
    // does not match the search, which lets the loop end.
    for (; (at = text.find("v6 0 1 2 3 4 5")) != std::string::npos; ++swapped) text.replace(at, 14, "v6 3 5 0 4 1 2");
    // Two replacements show that the record really was found in both blocks; with none, the checks
    // below would test nothing new.
    EXPECT_EQ(swapped, 2);
    std::unique_ptr<FieldServer> back = Read(text);
    Conformity k = structuretest::CheckConformity(*back);
    EXPECT_EQ(k.cells, 2);
    EXPECT_EQ(k.badSides, 0);
    EXPECT_NEAR(k.measure, k.box, 1e-9 * k.box);
}

TEST_F(StructureFile, NumbersAreWrittenAsPrintfWritesThem) {
    // The values sit where the form changes: 123456 stays plain while 1234567 becomes 1.23457e+06,
    // 1e-4 becomes 0.0001 while 1e-5 becomes 1e-05, and 9.9999996e-7 rounds up to 1e-06. Negative
    // zero keeps its sign.
    for (double v : {0.0, -0.0, 0.5, 1e-5, 1234567.0, 123456.0, 1e-4, 1e-120, -2.5e300, 1.0 / 3.0, 9.9999996e-7}) {
        std::string mine;
        AppendNumber(mine, v);
        char theirs[32];
        std::snprintf(theirs, sizeof theirs, "%g", v);
        EXPECT_EQ(mine, theirs);
    }
}

// A small valid file; each case replaces or adds one line.
const char* const kFixture =
    "c 0 0 0\n"       // 1
    "c 1 0 0\n"       // 2
    "c 0 1 0\n"       // 3
    "c 1 1 0\n"       // 4
    "c 2 0 0\n"       // 5
    "s A \n"          // 6
    "se \n"           // 7
    "sf \n"           // 8
    "sv \n"           // 9
    "r 0 Silicon 1\n" // 10
    "n 0 1\n"         // 11
    "n 1 2\n"         // 12
    "n 2 3\n"         // 13
    "n 3 4\n"         // 14
    "n 4 5\n"         // 15
    "f3 0 1 3\n"      // 16
    "f3 0 3 2\n";     // 17

std::string Edit(int line, const std::string& replacement) {
    std::istringstream in(kFixture);
    std::string out, l;
    for (int i = 1; std::getline(in, l); ++i) out += (i == line ? replacement : l) + "\n";
    if (line == 0) out += replacement + "\n";
    return out;
}

TEST_F(StructureFile, MalformedRecordsAreRefusedWithTheirLine) {
    // The unchanged fixture must read, so that each refusal below comes from its one edit.
    ASSERT_EQ(Read(kFixture)->coordinates().count(), 5);
    struct Case {
        int line;  // 0: appended as line 18
        const char* text;
        const char* message;
    };
    // Points are numbered from 0 in file order. Points 0, 1 and 4 lie on one line, so f3 0 1 4 has
    // no area, while f3 3 1 0 names the points of the first face in another order and counts as
    // the same face. In the case with two contacts the appended lines are 18 to 21, and the second
    // use of point 0 is on 21.
    const Case cases[] = {
        {3, "x 1 2", "test.str line 3: unknown record \"x\""},
        {3, "c 1 2", "test.str line 3: a \"c\" record takes 3 words"},
        {3, "c 1 2 z", "test.str line 3: the z \"z\" is not a number"},
        {6, "s A A", "test.str line 6: the field A is named twice"},
        {6, "sq A", "test.str line 6: unknown identifier on the solution line: \"sq\""},
        {0, "s B", "test.str line 18: a field header after the first mesh block"},
        {7, "s B", "test.str line 7: a second field header for the same element type"},
        {10, "n 0 1", "test.str line 10: a \"n\" record before the first mesh block"},
        {11, "n 7 1", "test.str line 11: no point 7 (5 so far)"},
        {11, "n 0", "test.str line 11: the record holds 0 values where the field header asks for 1"},
        {11, "n 0 1 2", "test.str line 11: the record holds 2 values where the field header asks for 1"},
        {12, "n 0 1", "test.str line 12: a second node of the mesh block on point 0"},
        {16, "f3 0 1 9", "test.str line 16: no point 9 (5 so far)"},
        {16, "f3 0 1 1", "test.str line 16: a face that visits point 1 twice"},
        {16, "f3 0 1 4", "test.str line 16: creating zero area face"},
        {16, "f2 0 1", "test.str line 16: a face of 2 corners: only triangles (f3), quadrilaterals (f4) and "
                       "five-node faces (f5) are supported"},
        {16, "f6 0 1 4 3 2 0", "test.str line 16: a face of 6 corners: only triangles (f3), quadrilaterals (f4) "
                               "and five-node faces (f5) are supported"},
        {16, "f 0 1", "test.str line 16: a face of 2 corners: only triangles (f3), quadrilaterals (f4) and "
                      "five-node faces (f5) are supported"},
        {16, "f5 0 3 1 4 2", "test.str line 16: no colinear edge"},
        {16, "f 0 1 4", "test.str line 16: creating zero area face"},
        {0, "f 3 1 0", "test.str line 18: a second face on the same points"},
        {16, "f4 0 1 3", "test.str line 16: the face record has fewer than 4 corners"},
        {16, "fx 0 1 3", "test.str line 16: unknown record \"fx\""},
        {0, "f3 3 1 0", "test.str line 18: a second face on the same points"},
        {0, "e 0 0", "test.str line 18: an edge from point 0 to itself"},
        {0, "v4 0 1 2 3", "test.str line 18: no face 2 (2 so far)"},
        {0, "v4 0 1", "test.str line 18: the volume record has fewer than 4 faces"},
        {0, "i 1 X 0 0", "test.str line 18: an interface between a region block and itself"},
        {0, "i 1 X 0 5", "test.str line 18: no region block 5 (1 so far)"},
        {0, "B k_1 Silicon", "test.str line 18: underscores are not allowed in a material name"},
        {0, "B k", "test.str line 18: a \"B\" record takes 2 words"},
        {0, "B k Silicon\nn 9", "test.str line 19: no point 9 (5 so far)"},
        {0, "B k Silicon\nn 0 1", "test.str line 19: a \"n\" record takes 1 words"},
        {0, "B k Silicon\nn 0\nB j Silicon\nn 0", "test.str line 21: node on two contacts (point 0)"},
        {0, "b", "test.str line 18: File contains an old style contact save that is no longer supported"},
        {10, "r 0 Bad_Name 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message = ReadError(Edit(c.line, c.text));
        if (c.message[0] != '\0') {
            EXPECT_EQ(message, c.message);
        } else {
            // For a case with no message given, only the file name and line at the start are
            // compared.
            EXPECT_EQ(message.rfind("test.str line 10: ", 0), 0u) << message;
        }
    }
}

// A five-node face (a quadrilateral with a middle node on one side, as
// refinement next to a quadrilateral leaves it) in every form a file may
// give it: the written loop, another start, the other sense, and the older
// "f" record, which carries no values. Each reads back as a five-node face
// whose loop starts at the split side, and what is written then reads back
// as itself.
TEST_F(StructureFile, FiveNodeFacesAndTheOlderFaceRecord) {
    // A unit square with point 1 halfway along its bottom side. The head is spelled just as the
    // writer spells it, because the whole output is compared with it below.
    const std::string head =
        "c 0 0 0\nc 0.5 0 0\nc 1 0 0\nc 1 1 0\nc 0 1 0\ns A \nse \nsf Q \nsv \n"
        "r 0 Silicon 1\nn 0 1\nn 1 2\nn 2 3\nn 3 4\nn 4 5\n";
    // Each pair is the record read and the record written. The loop 4 3 2 1 0 keeps its sense and
    // is turned to 2 1 0 4 3, which puts the split side 2-1-0 first. The last value is the face
    // field Q: 7 where the record gives it, 0 after an f record.
    const char* const cases[][2] = {{"f5 0 1 2 3 4 7", "f5 0 1 2 3 4 7"},
                                    {"f5 2 3 4 0 1 7", "f5 0 1 2 3 4 7"},
                                    {"f5 4 3 2 1 0 7", "f5 2 1 0 4 3 7"},
                                    {"f 3 4 0 1 2", "f5 0 1 2 3 4 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::unique_ptr<FieldServer> back = Read(head + c[0] + "\n");
        Mesh& m = *back->meshes()[0];
        ASSERT_EQ(m.Faces().count(), 1);
        Face& f = *m.Faces()[0];
        // This must hold before the cast to Pent below, which checks nothing itself.
        ASSERT_TRUE(f.IsPent());
        // The middle node, on point 1, is the second of the loop.
        EXPECT_EQ(static_cast<Pent&>(f).LoopNode(1)->point()->ListIndex(), 1);
        EXPECT_NEAR(f.Size(), 1.0, 1e-12);
        std::string text = Write(*back);
        // The writer puts the kCellsAsWritten line in front, even though the text that was read
        // did not have it.
        EXPECT_EQ(text, std::string(kCellsAsWritten) + "\n" + head + c[1] + "\n");
        EXPECT_EQ(Write(*Read(text)), text);
    }
}

// A structure the reader would refuse (here a triangle flattened in
// memory) is not saved: `struct outfile` fails with the reader's complaint
// and leaves the file of that name as it was.
TEST_F(StructureFile, OutfileRefusesAStructureThatWouldNotReadBack) {
    Build();
    const std::string path = ::testing::TempDir() + "refused.str";
    {
        // The inner block closes the file, so its contents are on disk before the command runs.
        std::ofstream old(path);
        old << "older\n";
    }
    Face* tri = nullptr;
    for (Mesh* m : fs->meshes())
        if (m->kind() == Mesh::kBulk && tri == nullptr) tri = m->Faces()[0];
    ASSERT_NE(tri, nullptr);
    NodeSeq corners(3);
    tri->nodes(corners);
    // Puts the third corner halfway between the other two, which leaves the triangle with no area.
    // The point itself is moved, so other cells that use it change shape as well.
    corners[2]->point()->set((*corners[0]->point() + *corners[1]->point()) * 0.5);
    int code;
    {
        out::Capture cap;
        code = Run("struct outfile=" + path);
    }
    EXPECT_EQ(code, TCL_ERROR);
    // Only the start is compared, up to the word line, because the line number depends on how many
    // records come before the face.
    EXPECT_EQ(Result().rfind("struct outfile: not written, the structure would not read back: " + path + " line ", 0),
              0u)
        << Result();
    EXPECT_NE(Result().find(": creating zero area face"), std::string::npos) << Result();
    std::ifstream in(path);
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "older\n");
    std::remove(path.c_str());
}

TEST_F(StructureFile, LinesOfAnyLengthAndComments) {
    std::string longName(20000, 'q');
    // The comment line stands before the first record, and the field name alone makes the header
    // over 20000 characters long.
    std::string text = std::string("# ") + std::string(30000, '#') + "\n" + Edit(6, "s A " + longName);
    // Every node takes a second value, 7, for the long-named field.
    size_t at = 0;
    // The search needs the line break before n to match a record's start. Going on from the old
    // end of the line passes the record just changed, so each gets one 7.
    while ((at = text.find("\nn ", at)) != std::string::npos) {
        size_t end = text.find('\n', at + 1);
        text.insert(end, " 7");
        at = end;
    }
    std::unique_ptr<FieldServer> f = Read(text);
    ASSERT_NE(f->RealFindMatch(longName), nullptr);
    Mesh& m = *f->meshes()[0];
    EXPECT_EQ((*f->RealFindMatch(longName))[*m.Nodes()[0]], 7.0);
    EXPECT_EQ(f->meshes().count(), 1);
    EXPECT_EQ(m.Faces().count(), 2);
}

// A contact built through the C++ interface is written as a "B" block
// (reflecting boundaries are not) and made again, on the same points and
// material, by both readers of the structure file.
TEST_F(StructureFile, ContactsSurviveWritingAndReading) {
    Build();
    Material* si = silicon;
    ASSERT_NE(si, nullptr);
    // A thin box around x = 3e-4, the far side of the silicon, and wide enough in y to take in
    // that whole side.
    const double lo[3] = {2.9e-4, -1.0, 0.0}, hi[3] = {3.1e-4, 1.0, 0.0};
    std::vector<std::string> points;
    int elements = 0;
    {
        out::Capture cap;
        ContactBound& c = BuildContactBound(*fs, "Anode", si, nullptr, lo, hi);
        // Points are compared as text with six decimals, so 3e-4 becomes 0.000300 and tiny
        // differences from writing and reading do not count.
        for (Node* n : c.nodes())
            points.push_back(std::to_string(n->point()->x()) + "," + std::to_string(n->point()->y()));
        elements = c.elements().count();
    }
    ASSERT_GE(points.size(), 2u);
    // Both lists are sorted because the order of the nodes in a contact is not part of what is
    // checked.
    std::sort(points.begin(), points.end());
    std::string text = Write(*fs);
    EXPECT_NE(text.find("\nB Anode " + si->plName() + "\nn "), std::string::npos) << text;
    EXPECT_EQ(text.find("B Reflect"), std::string::npos);

    Ok("struct outfile=sf_contact.str");
    // Each command replaces fs, so the contact is looked up again in the new structure on every
    // pass.
    for (const char* cmd : {"init infile=sf_contact.str", "struct infile=sf_contact.str"}) {
        SCOPED_TRACE(cmd);
        out::Capture cap;
        Ok(cmd);
        EXPECT_NE(cap.out.find("Found Contact Anode on Material " + si->plName() + "\n"), std::string::npos);
        ContactBound* c = MatchContactBound(*fs, *MatchBound("Anode"));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->ContactTo(), si);
        EXPECT_FALSE(c->isBox());
        std::vector<std::string> read;
        for (Node* n : c->nodes()) {
            read.push_back(std::to_string(n->point()->x()) + "," + std::to_string(n->point()->y()));
            EXPECT_EQ(&FieldServer::RegionOf(*n->mesh()), si);
            // The link must hold in both directions: the contact lists the node and the node names
            // the contact.
            EXPECT_EQ(n->contact(), c);
        }
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, points);
        // The elements are built here from the nodes that were read, and must come to the number
        // the contact had when it was made.
        c->BuildElements();
        EXPECT_EQ(c->elements().count(), elements);
        int reflecting = 0;
        for (Bound* b : fs->bounds()) reflecting += b->isReflect() ? 1 : 0;
        // Reflecting boundaries are not in the file, so the four found here were made again by the
        // read.
        EXPECT_EQ(reflecting, 4);
    }
    std::remove("sf_contact.str");
}

// Through the commands: a refused file leaves the structure and the solver state, a good one
// replaces the structure in its place in the list.
TEST_F(StructureFile, ReadingReplacesTheCurrentStructureOnlyWhenWhole) {
    Build();
    Ok("struct outfile=sf_good.str");
    {
        std::ofstream bad("sf_bad.str");
        bad << Edit(16, "f3 0 1 4");
    }
    // A second structure in the list makes it possible to see below that a read keeps the place of
    // the one it replaces and adds none.
    Ok("fs add name=Other");
    Ok("fs select name=Main");
    // The address and the digest together show that a refused read neither replaces the structure
    // nor changes its contents. The address is not used after the successful read.
    FieldServer* before = fs;
    std::string digest = fs->md5_hash();
    {
        out::Capture cap;
        for (const char* cmd : {"init infile=sf_bad.str", "struct infile=sf_bad.str"}) {
            EXPECT_EQ(Run(cmd), TCL_ERROR);
            EXPECT_EQ(Result(), "sf_bad.str line 16: creating zero area face");
        }
        EXPECT_EQ(Run("init infile=sf_none.str"), TCL_ERROR);
        EXPECT_EQ(Result(), "Could not open file sf_none.str");
        // This text is printed when a good file is read, as checked further down, so its absence
        // shows that the refused reads stopped before that step.
        EXPECT_EQ(cap.out.find("Remaining Expressions"), std::string::npos);
    }
    EXPECT_EQ(fs, before);
    EXPECT_EQ(fs->md5_hash(), digest);

    out::Capture cap;
    Ok("struct infile=sf_good.str !cylindrical");
    EXPECT_NE(cap.out.find("Remaining Expressions 0\n"), std::string::npos);
    EXPECT_EQ((*fslist)[0], fs);
    EXPECT_EQ(fs->name(), "Main");
    EXPECT_EQ(fs->cylindrical(), 0);
    // The coordinates have short decimal forms, so the structure read back has the same digest as
    // the one that was saved.
    EXPECT_EQ(fs->md5_hash(), digest);
    // The same file is read with the option the other way, so the setting comes from the command
    // and not from the file.
    Ok("init infile=sf_good.str cylindrical");
    EXPECT_EQ(fs->cylindrical(), 1);
    EXPECT_EQ(fslist->count(), 2);
    std::remove("sf_good.str");
    std::remove("sf_bad.str");
}

}  // namespace
