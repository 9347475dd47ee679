// Shared pieces of the structure-input tests: an interpreter with the input
// commands registered, over emptied process-wide inputs.
#ifndef TERVAN_TESTS_STRUCTURE_STRUCTURETESTSUPPORT_H
#define TERVAN_TESTS_STRUCTURE_STRUCTURETESTSUPPORT_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "fields/Region.h"
#include "mesh/Location.h"
#include "shell/Command.h"
#include "shell/Options.h"
#include "structure/BlockCommands.h"
#include "structure/MixedMesh.h"
#include "structure/TensorCommands.h"
#include "structure/TensorProduct.h"

namespace structuretest {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        silicon = MakeMaterial("Silicon");
        oxide = MakeMaterial("Oxide");
        Location::epsilon = 1e-12;  // as the start-up structure sets it for microns
        TensorInit.clear();
        UserMesh.begin();
        interp_ = Tcl_CreateInterp();
        RegisterCommand(interp_, "line", LineCommand_tcl);
        RegisterCommand(interp_, "region", RegionCommand_tcl);
        RegisterCommand(interp_, "vertex", VertexCommand_tcl);
        RegisterCommand(interp_, "block", Block_tcl);
        RegisterCommand(interp_, "mesh", Mixed_tcl);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp_);
        TensorInit.clear();
        UserMesh.begin();
        simopts.lengthScale = scale_;
        Location::epsilon = epsilon_;
    }
    int Run(const std::string& script) { return Tcl_Eval(interp_, script.c_str()); }
    std::string Result() const { return Tcl_GetStringResult(interp_); }
    MixedMesh& mm() { return UserMesh; }

    Material* silicon = nullptr;
    Material* oxide = nullptr;

private:
    Tcl_Interp* interp_ = nullptr;
    double scale_ = simopts.lengthScale;
    double epsilon_ = Location::epsilon;
};

}  // namespace structuretest

#endif
