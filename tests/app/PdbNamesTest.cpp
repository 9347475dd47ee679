#include <gtest/gtest.h>

#include <string>

#include "app/PdbNames.h"
#include "batch/SolutionID.h"
#include "fields/Region.h"
#include "shell/Command.h"
#include "shell/Pdb.h"

namespace {

// The database commands with the real resolver, over regions and solution
// variables made as the rest of the system makes them. The registries are
// process-wide, so every name here is used by this file only.
class PdbNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MakeMaterial("PnSilicon")->AddAlias("PnSi");
        MakeMaterial("PnOxide")->AddAlias("PnOx");
        // A later region claiming the same alias wins.
        MakeMaterial("PnNitride")->AddAlias("PnOx");
        MakeInterfaceMaterial(MatchMaterial("PnOxide"), MatchMaterial("PnSilicon"));
        AddSolution("PnVacancy", "PnV");
        AddSolution("PnInterstitial", "PnI");
        AddSolution("PnFirst", "PnDup");
        AddSolution("PnSecond", "PnDup");
        // A word naming a region and a solution variable at once.
        MakeMaterial("PnGe")->AddAlias("PnBoth");
        AddSolution("PnGermanium", "PnBoth");
    }
    // Once per process: the suite is set up again on every repeat.
    static void AddSolution(const std::string& name, const std::string& alias) {
        if (MatchSolutionID(name) != nullptr) return;
        SolutionID* s = new SolutionID(name);
        s->aliases().Add(alias);
        SolList().append(s);
    }

    void SetUp() override {
        SetPdbNameResolver(ResolvePdbName);
        interp_ = Tcl_CreateInterp();
        RegisterCommand(interp_, "pdbGet", pdbGet_tcl);
        RegisterCommand(interp_, "pdbSet", pdbSet_tcl);
        RegisterCommand(interp_, "pdbExists", pdbExists_tcl);
        RegisterCommand(interp_, "pdbDump", pdbDump_tcl);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp_);
        SetPdbNameResolver(nullptr);
    }
    std::string Run(const std::string& script) {
        int code = Tcl_EvalEx(interp_, script.c_str(), -1, 0);
        std::string result = Tcl_GetStringResult(interp_);
        return code == TCL_OK ? result : "ERROR: " + result;
    }
    Tcl_Interp* interp_ = nullptr;
};

TEST_F(PdbNames, AliasesAndNamesReachTheSameKeys) {
    EXPECT_EQ(Run("pdbSet PnSi PnV D0 0.1"), "");
    EXPECT_EQ(Run("pdbGet PnSilicon PnVacancy D0"), "0.1");
    EXPECT_EQ(Run("pdbSet PnSilicon PnVacancy D0 0.2; pdbGet PnSi PnV D0"), "0.2");
    EXPECT_EQ(Run("pdbDump PnSi"), "PnSilicon\n    PnVacancy\n        D0 0.2\n");
    // Interfaces are keyed by their own name.
    EXPECT_EQ(Run("pdbSet PnOxide_PnSilicon PnI Seg 2; pdbExists PnOxide_PnSilicon PnInterstitial Seg"), "1");
}

TEST_F(PdbNames, LastMatchInRegistryOrderIsUsed) {
    EXPECT_EQ(Run("pdbSet PnOx k 1; pdbExists PnNitride k"), "1");
    EXPECT_EQ(Run("pdbExists PnOxide"), "0");
    EXPECT_EQ(Run("pdbSet q PnDup 1; pdbExists q PnSecond"), "1");
}

TEST_F(PdbNames, WordNamingRegionAndSolutionDependsOnItsPlace) {
    EXPECT_EQ(Run("pdbSet PnBoth PnBoth x 1; pdbDump PnGe"), "PnGe\n    PnGermanium\n        x 1\n");
    EXPECT_EQ(Run("pdbSet PnGe PnBoth PnBoth 1"),
              "ERROR: error - passed argument for pdb matches both PnGe PnGermanium");
    EXPECT_EQ(Run("pdbExists PnGe PnGermanium PnGe"), "0");
}

TEST_F(PdbNames, ValueStoredUnderAWordBecomesUnreachableOnceTheWordIsAnAlias) {
    // Names of this run (the test may run again in the same process).
    static int run = 0;
    const std::string word = "PnPoly" + std::to_string(++run), name = word + "silicon";
    EXPECT_EQ(Run("pdbSet " + word + " x 1; pdbGet " + word + " x"), "1");
    MakeMaterial(name)->AddAlias(word);
    EXPECT_EQ(Run("pdbGet " + word + " x"), "ERROR: Couldn't find parameter " + name + " ");
}

}  // namespace
