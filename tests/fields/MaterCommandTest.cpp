/*
 * Runs the mater command in a Tcl interpreter of its own and checks both the text it returns and
 * the materials it changes. The fixture registers the command and remembers fs, which the plain
 * list form reads. Materials outlive a test, so those made only for these tests carry names
 * unlikely to clash.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "FieldsTestSupport.h"
#include "fields/FieldsCommands.h"
#include "shell/Command.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

class MaterCommand : public ::testing::Test {
protected:
    MaterCommand() : interp_(Tcl_CreateInterp()), saved_(fs) { RegisterCommand(interp_, "mater", mater_tcl); }
    ~MaterCommand() override {
        // The structure a test made current was local to its body and is gone by now.
        fs = saved_;
        Tcl_DeleteInterp(interp_);
    }

    std::string Run(const std::string& script) {
        // A failed script is reported but does not stop the test; the caller then gets the error
        // message as the result.
        EXPECT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
        return Tcl_GetStringResult(interp_);
    }

    Tcl_Interp* interp_;
    FieldServer* saved_;
};

TEST_F(MaterCommand, ColoursAreSetOnTheNamedMaterial) {
    Run("mater add name=MatCmdNitride red");
    Material* m = MatchMaterial("MatCmdNitride");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->color(), 2);
    Run("mater name=MatCmdNitride blue");
    EXPECT_EQ(m->color(), 4);
    Run("mater name=MatCmdNitride alias=MatCmdSiN salmon");
    EXPECT_EQ(m->color(), 15);
    EXPECT_EQ(m->aliases().count(), 1);
    // A refused alias leaves the colour as it was.
    EXPECT_EQ(Tcl_Eval(interp_, "mater name=MatCmdNitride alias=a_b white"), TCL_ERROR);
    EXPECT_EQ(m->color(), 15);
}

TEST_F(MaterCommand, ListGivesEachMaterialOfTheBulkMeshesOnce) {
    FieldServer f("MaterList");
    f.SetDimension(2);
    fs = &f;
    EXPECT_EQ(Run("mater list"), "");
    f.MakeGas(*MakeMaterial("Gas"));
    f.MakeBulk(*MakeMaterial("Silicon"));
    f.MakeBulk(*MakeMaterial("Oxide"));
    f.MakeBulk(*MakeMaterial("Silicon"));
    // Names follow the order of the meshes, each with a space after it. Silicon has two meshes but
    // appears once, and the gas is left out.
    EXPECT_EQ(Run("mater list"), "Silicon Oxide ");
    // With all as well, all wins.
    EXPECT_EQ(Run("mater list all"), Run("mater all"));
}

TEST_F(MaterCommand, AllWithBulkLeavesOutInterfaces) {
    out::Capture quiet;
    Material* a = MakeMaterial("MatCmdA");
    Material* b = MakeMaterial("MatCmdB");
    Interface* i = MakeInterfaceMaterial(a, b);
    std::string all = Run("mater all");
    std::string bulk = Run("mater all bulk");
    EXPECT_NE(all.find("\n" + i->pdbName() + " \n"), std::string::npos);
    EXPECT_EQ(bulk.find(i->pdbName()), std::string::npos);
    EXPECT_NE(bulk.find("MatCmdA \nMatCmdB \n"), std::string::npos);
}

}  // namespace
