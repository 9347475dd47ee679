#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../mesh/MeshTestSupport.h"
#include "StructureTestSupport.h"
#include "fields/DataFields.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/NodeDataFile.h"

namespace {

// Silicon over x in [0, 2], then the gas mesh over [-1, 0]: the gas mesh is
// not the first mesh. Node values differ between the two meshes at the
// points they share.
class NodeDataFile : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        f_ = std::make_unique<FieldServer>("Nodes");
        f_->SetDimension(2);
        meshtest::Rect(f_->MakeBulk(*silicon), 0, 2, 2, 0, 1, 1);
        meshtest::Rect(f_->MakeGas(*gas), -1, 0, 1, 0, 1, 1);
        f_->MakeInterfaces();
        a_ = new RealData(*f_, Element::kNode, "A");
        v_ = new LocationData(*f_, Element::kNode, "V");
        Fill(1.0);
    }
    void Fill(double scale) {
        for (Mesh* m : f_->meshes())
            for (Node* n : m->Nodes()) {
                double id = scale * (m->Index() + 1) * (10 + n->point()->x() + 3 * n->point()->y());
                (*a_)[*n] = id;
                (*v_)[*n] = Location(id, -id, 0.0);
            }
    }
    std::string Write() {
        std::ostringstream os;
        WriteNodeData(*f_, os);
        return os.str();
    }
    void Read(const std::string& text, std::string* printed = nullptr) {
        std::istringstream in(text);
        out::Capture cap;
        ReadNodeData(*f_, in, "nodes.dat");
        if (printed != nullptr) *printed = cap.out;
    }
    // The values on the region meshes (the file leaves out interface meshes).
    std::string Values() {
        std::ostringstream os;
        for (Mesh* m : f_->meshes())
            for (Node* n : m->Nodes())
                if (m->kind() != Mesh::kInterface) os << (*a_)[*n] << "," << (*v_)[*n].y << " ";
        return os.str();
    }

    std::unique_ptr<FieldServer> f_;
    RealData* a_ = nullptr;
    LocationData* v_ = nullptr;
};

TEST_F(NodeDataFile, RoundTripWithTheGasMeshSecond) {
    std::string before = Values();
    std::string text = Write();
    EXPECT_EQ(text.substr(0, text.find('\n')), "s A $V ");
    Fill(0.0);
    std::string printed;
    Read(text, &printed);
    EXPECT_EQ(printed, "Silicon\nGas\n");
    EXPECT_EQ(Values(), before);
}

TEST_F(NodeDataFile, ValuesGoToTheFieldsTheHeaderNames) {
    std::string text = Write();
    // The same file with the header and every node's values in the other order.
    std::istringstream in(text);
    std::string line, swapped;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, p, a, vx, vy, vz;
        words >> key;
        if (key == "s")
            line = "s $V A ";
        else if (key == "n" && (words >> p >> a >> vx >> vy >> vz))
            line = "n " + p + " " + vx + " " + vy + " " + vz + " " + a;
        swapped += line + "\n";
    }
    std::string before = Values();
    Fill(0.0);
    Read(swapped);
    EXPECT_EQ(Values(), before);
    // A field the header names and the structure lacks is made on nodes and stored.
    Read("s B \nr 0 Gas 1\n");
    RealData* b = f_->RealFindMatch("B");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->DefinedOn(Element::kNode));
}

TEST_F(NodeDataFile, RefusedFilesChangeNothing) {
    std::string good = Write();
    std::string before = Values();
    int fields = f_->fields().count();
    // The silicon block's first node line, and the point of a node only the gas mesh has.
    size_t first = good.find("\nn ") + 1;
    std::string head = good.substr(0, first);
    std::string rest = good.substr(first);
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {head + "n 99 1 1 1 1\n" + rest, "nodes.dat line 3: no point 99 (8 so far)"},
        {head + "n 0 1 1 1\n" + rest, "nodes.dat line 3: the record holds 3 values where the field header asks for 4"},
        {"s A $V B\n" + good.substr(good.find('\n') + 1), "nodes.dat line 3: the record holds 4 values where the "
                                                          "field header asks for 5"},
        {good + "r 0 Oxide 1\n", "nodes.dat line 14: the structure has no mesh of Oxide for this block"},
        {good + "r 0 Gas 1\n", "nodes.dat line 14: the structure has no mesh of Gas for this block (block 2 of Gas)"},
        {good + "c 0 0 0\n", "nodes.dat line 14: unknown record \"c\" in a node-data file"},
        {"se A\n", "nodes.dat line 1: a node-data file holds node fields only"},
        {"sx A\n", "nodes.dat line 1: unknown identifier on the solution line: \"sx\""},
        {good + "s C\n", "nodes.dat line 14: a second field header"},
        {"s A\nn 0 1\n", "nodes.dat line 2: an n record before the first mesh block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Read(c.text);
            ADD_FAILURE() << "no error";
        } catch (const TervanError& e) {
            if (c.message[0] != '\0') {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_EQ(Values(), before);
        EXPECT_EQ(f_->fields().count(), fields);
    }
    // The gas mesh has no node on the silicon-only point 2 (x = 1).
    std::string gasBlock = good.substr(good.find("r ", good.find("Gas") - 6));
    EXPECT_THROW(Read("s A $V \n" + gasBlock.substr(0, gasBlock.find('\n') + 1) + "n 2 0 0 0 0\n"), TervanError);
}

}  // namespace
