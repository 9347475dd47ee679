#include "device/ContactActions.h"

#include <gtest/gtest.h>

#include <string>

#include "../fields/FieldsTestSupport.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

// Gas, oxide over x [0, 1] and silicon over x [1, 3], y [0, 2], nodes every
// 1, lengths in micrometres: the contact queries answer from the structure
// alone, without an interpreter.
class ContactActionsTest : public SlotChecked {
protected:
    void SetUp() override {
        layers_ = std::make_unique<Layers>(f);
        Check(f);
        f.MakeInterfaces();
    }
    ContactBound& Add(const std::string& name, Region* first, Region* second, double x, double width) {
        ContactShape shape;
        shape.lo[0] = shape.hi[0] = x;
        shape.lo[1] = 0.0;
        shape.hi[1] = 2.0;
        shape.width = width;
        shape.depth = 2.0 * width;
        AddContact(f, name, first, second, nullptr, shape);
        ContactBound* c = MatchContactBound(f, *MakeBound(name));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }

    ScaleScope um{1e-4};
    FieldServer f{"ContactActions"};
    std::unique_ptr<Layers> layers_;
    out::Capture cap_;
};

TEST_F(ContactActionsTest, SizesMaterialsAndNamesOfContactsOnASideAndAnInterface) {
    Region* oxide = MakeMaterial("Oxide");
    Region* silicon = MakeMaterial("Silicon");
    ContactBound& anode = Add("Anode", silicon, nullptr, 3.0, 5e-4);
    EXPECT_EQ(cap_.out.find("Contact to material"), std::string::npos);
    EXPECT_DOUBLE_EQ(anode.width(), 5e-4);
    EXPECT_DOUBLE_EQ(anode.depth(), 1e-3);
    // Two unit edges along y, in cm in 2D.
    EXPECT_DOUBLE_EQ(ContactSize(f, anode), 2e-4);
    EXPECT_EQ(ContactMaterials(anode), "Silicon ");

    // Named with a second material, the contact's nodes lie on it and both
    // materials are said.
    ContactBound& gate = Add("Gate", oxide, silicon, 1.0, 1.0);
    EXPECT_NE(cap_.out.find("Contact to material Oxide\nContact Nodes on material Silicon\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(ContactSize(f, gate), 2e-4);
    EXPECT_EQ(ContactMaterials(gate), "Oxide Silicon ");
    EXPECT_EQ(ContactNames(f), "Anode Gate ");

    // No storage of the variable: refused, nothing answered.
    try {
        ContactFlux(f, anode, "Potential", 0);
        ADD_FAILURE() << "a flux without a solution was answered";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "no contact solution found ");
        EXPECT_EQ(e.Code(), (std::vector<std::string>{"TERVAN", "CONTACT"}));
    }
}

}  // namespace
