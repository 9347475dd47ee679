/*
 * Checks that a command parser can offer the registered solution variables as parameter words and
 * report which one was chosen. The fixture puts Boron, with the alias B, and Potential into the
 * process-wide list first, because each parser draws its choices from there. Parse then feeds
 * words to a parser, and the tests read the choice or the error text in the interpreter.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// Reuses a variable already in the list, whose implantable flag then stays as it was; a new one is
// handed to the list and found again by the next test.
SolutionID* ListedVariable(const std::string& name, bool implantable) {
    if (SolutionID* s = MatchSolutionID(name)) return s;
    auto* s = new SolutionID(name);
    s->SetImplantable(implantable);
    SolList().append(s);
    return s;
}

class SolutionChoices : public ::testing::Test {
protected:
    SolutionChoices() : ti_(Tcl_CreateInterp(), 1) {
        boron_ = ListedVariable("Boron", true);
        boron_->aliases().Add("B");
        potential_ = ListedVariable("Potential", false);
    }

    int Parse(ParamParse& p, const std::vector<std::string>& words) {
        Tcl_ResetResult(ti_.interp());
        std::vector<const char*> argv{"cmd"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        p.Clear();
        return p.Parser(static_cast<int>(argv.size()), argv.data(), "cmd");
    }

    TclInterp_cl ti_;
    SolutionID* boron_;
    SolutionID* potential_;
};

TEST_F(SolutionChoices, ChosenVariableAndCaseRule) {
    ParamParse blind(ti_, nullptr);
    blind.AddSolutions(1);
    ASSERT_EQ(Parse(blind, {"potential"}), 0) << ti_.Result();
    EXPECT_EQ(blind.SolParse(), potential_);
    EXPECT_EQ(blind.SolSpecified(), 1);
    ASSERT_EQ(Parse(blind, {"b"}), 0);  // the alias B
    EXPECT_EQ(blind.SolParse(), boron_);
    // With no words, the earlier choice of Boron must not linger.
    ASSERT_EQ(Parse(blind, {}), 0);
    EXPECT_EQ(blind.SolParse(), nullptr);
    EXPECT_EQ(blind.SolSpecified(), 0);

    ParamParse exact(ti_, nullptr);
    exact.AddSolutions(0);
    EXPECT_EQ(Parse(exact, {"Potential"}), 0);
    // Under rule 0 case counts, so the lower-case spelling that the blind parser took is unknown
    // here.
    EXPECT_EQ(Parse(exact, {"potential"}), 1);
    EXPECT_EQ(ti_.Result(), "\nCommand cmd\n  Ambiguous or unknown parameter potential");
}

TEST_F(SolutionChoices, ImplantSelectorTakesOnlyImplantableVariables) {
    ParamParse p(ti_, nullptr);
    p.AddImplantSolutions(0);
    std::vector<std::string> names;
    // The iterator must be advanced before its first read. An alias is listed as a name beside its
    // variable's own.
    UserParamIter it = p.SwitchVals("sol");
    while (it++) names.push_back(it->Name());
    EXPECT_NE(std::find(names.begin(), names.end(), "Boron"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "B"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Potential"), names.end());
    EXPECT_EQ(Parse(p, {"Potential"}), 1);
}

}  // namespace
