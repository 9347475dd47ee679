// The readers of the published mesh formats on damaged input: every
// mutation of a good file must either read or be refused with a
// TervanError; nothing may end the process or throw anything else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

const char* const kMsh22 = R"($MeshFormat
2.2 0 8
$EndMeshFormat
$PhysicalNames
3
1 3 "left"
2 1 "Silicon"
2 2 "Oxide"
$EndPhysicalNames
$Nodes
6
1 0 0 0
2 1e-4 0 0
3 1e-4 1e-4 0
4 0 1e-4 0
5 2e-4 0 0
6 2e-4 1e-4 0
$EndNodes
$Elements
5
1 1 2 3 1 1 4
2 2 2 1 1 1 2 3
3 2 2 1 1 1 3 4
4 2 2 2 2 2 5 6
5 2 2 2 2 2 6 3
$EndElements
)";

// The same points and triangles, but here an element names an entity and the entity's line names
// the group: element 3 lies on surface 2, whose line "2 0 1 2" leads to group 2, Oxide. Node 2 is
// listed before node 1, so a node's place in the list does not give its number.
const char* const kMsh3 = R"($MeshFormat
3 0 8
$EndMeshFormat
$PhysicalNames
2
2 1 "Silicon"
2 2 "Oxide"
$EndPhysicalNames
$Entities
0 1 2 0
1 0 0
1 0 1 1
2 0 1 2
$EndEntities
$Nodes
6
2 1e-4 0 0 0
1 0 0 0 0
3 1e-4 1e-4 0 0
4 0 1e-4 0 0
5 2e-4 0 0 0
6 2e-4 1e-4 0 0
$EndNodes
$Elements
5
1 2 1 3 1 2 3
2 2 1 3 1 3 4
3 2 2 3 2 5 6
4 2 2 3 2 6 3
5 1 1 2 1 4
$EndElements
)";

// Triangles 1 and 2 belong to region 1, 3 and 4 to region 2. Points 1 and 4 lie on both regions
// and are the two that carry a Dop value, given for Silicon.
const char* const kTif = R"(hTIF 1.0
c 1 0 0
c 2 1 0
c 3 1 1
c 4 0 1
c 5 -1 0
c 6 -1 1
r 1 Silicon x
b 1
r 2 gas x
t 1 1 1 2 3
t 2 1 1 3 4
t 3 2 5 1 4
t 4 2 5 4 6
s 1 Dop
n 1 Silicon 10
n 4 Silicon 40
i 1 x top
j 5
j 6
)";

// With kEle these are two tetrahedra, 1 2 3 4 and 2 3 4 5, which share the face 2 3 4.
const char* const kNode = "5 3 0 0\n1 0 0 0\n2 1e-4 0 0\n3 0 1e-4 0\n4 0 0 1e-4\n5 1e-4 1e-4 1e-4\n";
const char* const kEle = "2 4 0\n1 1 2 3 4\n2 2 3 4 5\n";
// A square with point 5 at its centre; kTriEle joins each side of the square to that point.
const char* const kTriNode = "5 2 1 1\n1 0 0 0 1\n2 1e-4 0 0 1\n3 1e-4 1e-4 0 1\n4 0 1e-4 0 1\n5 0.5e-4 0.5e-4 0 0\n";
const char* const kTriEle = "4 3 0\n1 1 2 5\n2 2 3 5\n3 3 4 5\n4 4 1 5\n";

// One damaged copy: a character replaced, a line dropped, doubled or two
// lines swapped.
std::string Mutate(const std::string& text, std::mt19937& rng) {
    static const char kChars[] = "0123456789-.e \n\"$x";
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The bounds are inclusive, hence n - 1; n must not be zero, or the upper bound wraps round.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string out;
    switch (pick(4)) {
    case 0: {
        out = text;
        // The - 1 keeps the string's closing null out of the draw. The drawn character may equal
        // the one it replaces, so a copy can come out unchanged and be read.
        out[pick(out.size())] = kChars[pick(sizeof kChars - 1)];
        return out;
    }
    case 1:
        lines.erase(lines.begin() + static_cast<long>(pick(lines.size())));
        break;
    case 2: {
        size_t i = pick(lines.size());
        lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
        break;
    }
    default:
        // Both draws may give the same line, which leaves the text as it was.
        std::swap(lines[pick(lines.size())], lines[pick(lines.size())]);
        break;
    }
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class MeshFormats : public ::testing::Test {
protected:
    // Location::epsilon is shared by the whole process and making a FieldServer can reset it, so
    // it is kept here and put back in TearDown.
    void SetUp() override {
        MakeMaterial("Gas");
        MakeMaterial("Silicon");
        MakeMaterial("Oxide");
        epsilon_ = Location::epsilon;
    }
    void TearDown() override { Location::epsilon = epsilon_; }

    // Runs read on `count` damaged copies; counts those read and refused.
    template <class Read>
    void Damage(const std::string& good, Read read, int count, unsigned seed) {
        std::mt19937 rng(seed);
        int accepted = 0, refused = 0;
        out::Capture quiet;
        // The undamaged text must read first, otherwise refusals would say nothing about the
        // damage. A failure here returns from Damage only; the calling test goes on.
        ASSERT_NO_THROW(read(good));
        for (int i = 0; i < count; ++i) {
            std::string text = Mutate(good, rng);
            // Only TervanError counts as a refusal. Anything else leaves the loop and fails the
            // test.
            try {
                read(text);
                ++accepted;
            } catch (const TervanError&) {
                ++refused;
            }
        }
        EXPECT_EQ(accepted + refused, count);
        // Without at least one refusal the damage would not have reached the reader's checks.
        EXPECT_GT(refused, 0);
    }
    double epsilon_ = 0.0;
};

TEST_F(MeshFormats, DamagedGmshFilesReadOrAreRefused) {
    FieldServer like("Like");
    auto read = [&](const std::string& t) { GmshReadText(TextFile(t, "g.msh"), like); };
    Damage(kMsh22, read, 400, 1);
    Damage(kMsh3, read, 400, 2);
}

TEST_F(MeshFormats, DamagedTifFilesReadOrAreRefused) {
    FieldServer like("Like");
    Damage(kTif, [&](const std::string& t) { TifReadText(TextFile(t, "t.tif"), like); }, 400, 3);
}

TEST_F(MeshFormats, DamagedTetGenAndTriangleFilesReadOrAreRefused) {
    // One file of the pair is damaged while the other stays good. Each read gets its own
    // FieldServer, because AddDraftRegion adds to it.
    auto tet = [](const std::string& ele) {
        FieldServer f("Tet");
        TextFile node(kNode, "t.node"), elements(ele, "t.ele");
        MeshDraft d = TetGenDraft(node, elements);
        AddDraftRegion(f, d, 0, false, nullptr, elements);
    };
    Damage(kEle, tet, 300, 4);
    auto tetNodes = [](const std::string& nodes) {
        FieldServer f("Tet");
        TextFile node(nodes, "t.node"), elements(kEle, "t.ele");
        MeshDraft d = TetGenDraft(node, elements);
        AddDraftRegion(f, d, 0, false, nullptr, elements);
    };
    Damage(kNode, tetNodes, 300, 5);
    auto tri = [](const std::string& ele) {
        FieldServer f("Tri");
        TextFile node(kTriNode, "t.node"), elements(ele, "t.ele");
        MeshDraft d = TriangleDraft(node, elements, "Silicon");
        AddDraftRegion(f, d, 0, true, nullptr, elements);
    };
    Damage(kTriEle, tri, 300, 6);
}

// A triangle that passes the checks but that the mesh code refuses (its
// area, a side of 1e-10 cm, vanishes beside a point at 1e10 cm, the
// farthest a point may lie): what was added is removed again.
TEST_F(MeshFormats, ARefusedTriangleRemovesTheAddedMesh) {
    FieldServer f("Undo");
    TextFile node("5 2 0 0\n1 1e-4 0\n2 1e10 0\n3 1.000001e-4 1e-4\n4 1e-4 1e-4\n5 1.5e-4 0.5e-4\n", "u.node");
    TextFile ele("2 3 0\n1 1 2 5\n2 2 4 3\n", "u.ele");
    out::Capture quiet;
    // The draft is made outside EXPECT_THROW, so the refusal has to come from AddDraftRegion. Near
    // 1e10 neighbouring doubles lie about 1.9e-6 apart, so points 3 and 4, 1e-10 apart, look the
    // same measured from point 2.
    MeshDraft d = TriangleDraft(node, ele, "Silicon");
    EXPECT_THROW(AddDraftRegion(f, d, 0, true, nullptr, ele), TervanError);
    EXPECT_EQ(f.meshes().Length(), 0);
    EXPECT_EQ(f.coordinates().Length(), 0);
}

// The debugging dumps around the two tetrahedra of kNode / kEle.
TEST_F(MeshFormats, DebugDumpsWriteOffText) {
    FieldServer f("Dump");
    TextFile node(kNode, "t.node"), elements(kEle, "t.ele");
    MeshDraft d = TetGenDraft(node, elements);
    Mesh& m = AddDraftRegion(f, d, 0, false, nullptr, elements);
    // The file is removed once read, since GeomDump writes geom.in twice below and the second
    // check must not see the first dump.
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        std::remove(path.c_str());
        return all.str();
    };
    GeomMeshDump(m, "two");
    std::string mesh = read("two_debug.off");
    // "OFF \n" is five characters, so the search from 5 finds the end of the second line. Five
    // points and 4 + 4 - 1 = 7 faces, the shared face counted once.
    EXPECT_EQ(mesh.substr(0, mesh.find('\n', 5) + 1), "OFF \n5 7 7\n");
    EdgeSeq edges;
    // The first two edges of the mesh have an end in common, which is why the dump below holds
    // three points and not four.
    for (Edge* e : m.Edges())
        if (e != nullptr && edges.count() < 2) edges.append(e);
    GeomDump(edges);
    std::string two = read("geom.in");
    EXPECT_EQ(two.substr(0, two.find('\n', 5) + 1), "OFF \n3 2 2\n");
    // Around a node of both tetrahedra: their seven faces, one inside.
    Node* shared = nullptr;
    // Looks for point 2 of kNode. Point 5 has the same x, and the test on y keeps it out.
    for (Node* n : m.Nodes())
        if (n != nullptr && std::abs(n->point()->x() - 1e-4) < 1e-12 && n->point()->y() == 0.0) shared = n;
    ASSERT_NE(shared, nullptr);
    GeomDump(*shared);
    std::string around = read("geom.in");
    EXPECT_EQ(around.substr(0, around.find('\n', 5) + 1), "OFF \n5 7 7\n");
}

}  // namespace
