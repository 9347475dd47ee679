/*
 * Checks how a command's parameter parser offers materials as bare words and turns the chosen ones
 * into regions. The selectors add a switch mater for the first material and, except in the bulk
 * forms, mater2 for a second one written with a leading slash. A test adds selectors, parses a
 * word list through the fixture's Parse, then reads the choice with MaterParse and MatSpecified.
 * The materials come from a registry shared with other tests, so positions are compared with each
 * other and not with fixed numbers.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

class MaterialChoices : public ::testing::Test {
protected:
    MaterialChoices() : ti_(Tcl_CreateInterp(), 1), parse_(ti_, nullptr) {
        si_ = MakeMaterial("Silicon");
        ox_ = MakeMaterial("Oxide");
        ox_->AddAlias("SiO2");
    }

    int Parse(const std::vector<std::string>& words) {
        // Result and values of the previous parse are dropped first, so that one test can parse
        // many times and an error text belongs to the last call alone.
        Tcl_ResetResult(ti_.interp());
        std::vector<const char*> argv{"cmd"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        parse_.Clear();
        return parse_.Parser(static_cast<int>(argv.size()), argv.data(), "cmd");
    }

    std::vector<std::string> Choices(const char* sw) {
        std::vector<std::string> names;
        // The iterator starts before the first choice: the increment moves it on and gives 0 once
        // there is nothing left, so it must come before the first access.
        UserParamIter it = parse_.SwitchVals(sw);
        while (it++) names.push_back(it->Name());
        return names;
    }

    // Where each name stands among the names (-1 when absent).
    static std::vector<long> Positions(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
        std::vector<long> at;
        for (const std::string& w : wanted) {
            auto i = std::find(names.begin(), names.end(), w);
            at.push_back(i == names.end() ? -1 : i - names.begin());
        }
        return at;
    }

    TclInterp_cl ti_;
    ParamParse parse_;
    Material* si_;
    Material* ox_;
};

TEST_F(MaterialChoices, AllMaterialsListNamesAndAliasesInRegistryOrder) {
    out::Capture cap;
    Interface* made = MakeInterfaceMaterial(si_, ox_);  // not a bulk material: no choice
    parse_.AddAllMaterials(1);
    EXPECT_EQ(parse_.SecondMaterial(), 1);

    std::vector<long> at = Positions(Choices("mater"), {"Silicon", "Oxide", "SiO2", made->pdbName()});
    EXPECT_GE(at[0], 0);
    EXPECT_GE(at[1], 0);
    // Registry order (other tests of this binary may have made the
    // materials in another order), each alias right after its name.
    EXPECT_EQ(at[0] < at[1], si_->number() < ox_->number());
    EXPECT_EQ(at[2], at[1] + 1);
    EXPECT_EQ(at[3], -1);
    std::vector<long> at2 = Positions(Choices("mater2"), {"/Silicon", "/Oxide", "/SiO2"});
    // The second switch offers the same names in the same order, so the positions agree. The
    // checks on at[0] and at[1] above rule out a match of absent names.
    EXPECT_EQ(at2, std::vector<long>(at.begin(), at.begin() + 3));

    parse_.List()[1]->PrintHelp();
    EXPECT_NE(cap.out.find("mater           Switch                        material specification\n"), std::string::npos);
    EXPECT_NE(cap.out.find("\tOxide           Boolean  0                    a material\n"), std::string::npos);
}

TEST_F(MaterialChoices, ReadingTheChosenMaterial) {
    out::Capture cap;
    parse_.AddAllMaterials(0);
    Region* first = nullptr;
    Region* second = nullptr;
    Region* interface = nullptr;

    ASSERT_EQ(Parse({"SILICON", "/oxide"}), 0) << ti_.Result();  // material names ignore case
    Region* r = parse_.MaterParse();
    ASSERT_NE(r, nullptr);
    // With both sides chosen the result is their interface. Asking for the interface of the same
    // pair again gives the same object, so pointers can be compared.
    EXPECT_EQ(r, MakeInterfaceMaterial(si_, ox_));
    parse_.MaterParse(first, second, interface);
    EXPECT_EQ(first, si_);
    EXPECT_EQ(second, ox_);
    EXPECT_EQ(interface, r);

    ASSERT_EQ(Parse({"silicon"}), 0);
    EXPECT_EQ(parse_.MaterParse(), si_);
    ASSERT_EQ(Parse({"sio2"}), 0);  // an alias names its material
    EXPECT_EQ(parse_.MaterParse(), ox_);
    EXPECT_EQ(parse_.MatSpecified(), 1);

    ASSERT_EQ(Parse({}), 0);
    // Null alone does not tell whether a material was named; MatSpecified does, with 0 here and 1
    // for the negated name below.
    EXPECT_EQ(parse_.MaterParse(), nullptr);
    EXPECT_EQ(parse_.MatSpecified(), 0);

    ASSERT_EQ(Parse({"!silicon"}), 0);  // given, but chooses nothing
    EXPECT_EQ(parse_.MatSpecified(), 1);
    EXPECT_EQ(parse_.MaterParse(), nullptr);

    ASSERT_EQ(Parse({"/oxide"}), 0);
    EXPECT_EQ(parse_.MaterParse(), nullptr);
    // first and interface still hold the values from the earlier call, so the nulls expected here
    // show that the call overwrites all three.
    parse_.MaterParse(first, second, interface);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, ox_);
    EXPECT_EQ(interface, nullptr);
}

TEST_F(MaterialChoices, MisnamedMaterials) {
    parse_.AddAllMaterials(0);
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Materials are chosen by bare name, so naming the switch itself is refused. A negated name
    // still counts as a value, which makes "!silicon" with "oxide" one too many.
    const Case cases[] = {
        {{"mater=silicon"}, "Switch Name materspecified which is just a holder parameter name mater"},
        {{"silicon", "oxide"}, "Too many values supplied for switch mater"},
        {{"!silicon", "oxide"}, "Too many values supplied for switch mater"},
        {{"mater"}, "Switch Name materspecified which is just a holder parameter name mater"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.words), 1) << c.words[0];
        EXPECT_EQ(ti_.Result(), "\nCommand cmd\n  " + c.message) << c.words[0];
    }
}

TEST_F(MaterialChoices, BulkSelectorsAddNoSecondMaterial) {
    parse_.AddAllBulkMaterials(0);
    EXPECT_EQ(parse_.SecondMaterial(), 0);
    // Without a second switch a name with a slash matches no parameter at all.
    EXPECT_EQ(Parse({"/oxide"}), 1);
    EXPECT_EQ(ti_.Result(), "\nCommand cmd\n  Ambiguous or unknown parameter /oxide");
    ASSERT_EQ(Parse({"oxide"}), 0);
    EXPECT_EQ(parse_.MaterParse(), ox_);
}

TEST_F(MaterialChoices, CurrentStructureSelectors) {
    // No structure, or one without meshes: the switches have no choices.
    FieldServer* saved = fs;
    fs = nullptr;
    parse_.AddCurrentBulkMaterials(0);
    EXPECT_TRUE(Choices("mater").empty());
    FieldServer empty("Main");
    fs = &empty;
    ParamParse other(ti_, nullptr);
    other.AddCurrentMaterials(0);
    fs = saved;
    EXPECT_EQ(other.SecondMaterial(), 1);
    // The switch exists even when the structure has no meshes; it just has no choices, so the
    // first step already gives 0.
    UserParamIter it = other.SwitchVals("mater2");
    EXPECT_EQ(it++, 0);
    EXPECT_EQ(Parse({"silicon"}), 1);
}

// With no selector added and nothing parsed, the lookups must still answer 0 and null, so a
// command may call them without checking first.
TEST(MaterialSelectorsAbsent, LookupsAnswerNothing) {
    TclInterp_cl ti(Tcl_CreateInterp(), 1);
    ParamParse parse(ti, nullptr);
    EXPECT_EQ(parse.MatSpecified(), 0);
    EXPECT_EQ(parse.MaterParse(), nullptr);
}

}  // namespace
