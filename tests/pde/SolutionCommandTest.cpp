/*
 * Drives the solution, term and morvalan commands as Tcl scripts and checks the state they leave
 * in the variable registry, the expression store and the option table. The fixture makes its own
 * structure the current one, and each script goes through Run, with its outcome read back by
 * Result or from the registry entry. Other tests call GetExpr, EqnValue and the expression store
 * directly to check caching, error texts and reference counts. The registry, the hooks and the
 * current-structure pointer are global, so the destructor puts them back or clears them.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <map>
#include <memory>
#include <string>

#include "../mesh/MeshTestSupport.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "pde/PdeCommands.h"
#include "pde/SolutionExpr.h"
#include "shell/Command.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

using meshtest::Rect;

// The commands in an interpreter of their own, with the solution hooks
// installed, on a current structure of oxide over x 0 .. 1 and silicon
// over 1 .. 2.
class SolutionCommand : public ::testing::Test {
protected:
    SolutionCommand() : ti_(Tcl_CreateInterp(), 1) {
        RegisterCommand(ti_.interp(), "solution", solution_tcl);
        RegisterCommand(ti_.interp(), "term", term_tcl);
        RegisterCommand(ti_.interp(), "morvalan", morvalan_tcl);
        InstallSolutionHooks();
        oxide_ = MakeMaterial("Oxide");
        silicon_ = MakeMaterial("Silicon");
        structure_ = std::make_unique<FieldServer>("SolutionCommand");
        structure_->SetDimension(2);
        Rect(structure_->MakeBulk(*oxide_), 0, 1, 1, 0, 1, 1);
        Rect(structure_->MakeBulk(*silicon_), 1, 2, 1, 0, 1, 1);
        saved_ = fs;
        fs = structure_.get();
        // Taken before the test body runs, so the destructor can tell variables that existed
        // earlier from those the test adds.
        for (SolutionID* s : SolList()) modes_[s] = s->solveMode();
    }
    // The registry outlives the test: the variables it made solvable are
    // left unsolved again, or a later solver in this process would pick
    // them up.
    ~SolutionCommand() override {
        for (SolutionID* s : SolList()) {
            // A variable missing from the snapshot was made by the test and becomes never solved;
            // one that was there gets its old mode back.
            auto it = modes_.find(s);
            s->SetSolveMode(it != modes_.end() ? it->second : SolutionID::kNeverSolved);
        }
        // The global pointer is moved off the structure before the structure is destroyed, so it
        // does not dangle.
        fs = saved_;
        structure_.reset();
        HostHooks() = ExprHostHooks();
        Hooks().clearEquations = nullptr;
        solutionsDropped = nullptr;
    }

    // Returns the Tcl completion code. The capture lasts only for the evaluation, and the message
    // or value stays in the interpreter for Result.
    int Run(const std::string& script) {
        out::Capture cap;
        return Tcl_Eval(ti_.interp(), script.c_str());
    }
    std::string Result() const { return Tcl_GetStringResult(ti_.interp()); }

    TclInterp_cl ti_;
    Material* oxide_;
    Material* silicon_;
    std::unique_ptr<FieldServer> structure_;
    FieldServer* saved_;
    std::map<SolutionID*, int> modes_;
};

TEST_F(SolutionCommand, FlagsTakeTheValuesGiven) {
    ASSERT_EQ(Run("solution name=ScFlags damp negative continuous dim circuit implantable atm=11 plot=Elec"),
              TCL_OK)
        << Result();
    SolutionID& s = *MatchSolutionID("ScFlags");
    EXPECT_TRUE(s.damp() && s.negative() && s.continuous() && s.dim() && s.circuit() && s.implantable());
    EXPECT_EQ(s.atomicMass(), 11);
    EXPECT_EQ(s.plotName(), "Elec");
    // Covers the ways of switching a flag off: a value of 0 or false, and a leading ! or ^. A bare
    // name, as in the command before, switches it on.
    ASSERT_EQ(Run("solution name=ScFlags damp=0 !negative ^continuous dim=false circuit=false implantable=0"),
              TCL_OK);
    EXPECT_FALSE(s.damp() || s.negative() || s.continuous() || s.dim() || s.circuit() || s.implantable());
    EXPECT_EQ(s.atomicMass(), 11);  // not given: unchanged

    // takederiv with a constant: on the default at once; for a material
    // only once the value parsed.
    EXPECT_TRUE(s.takeDeriv());
    // The lone parenthesis does not parse, so the command fails and the flag keeps its value; the
    // same command with 2*x goes through and clears it.
    ASSERT_EQ(Run("solution name=ScFlags silicon const val=( !takederiv"), TCL_ERROR);
    EXPECT_TRUE(s.takeDeriv());
    ASSERT_EQ(Run("solution name=ScFlags silicon const val=2*x !takederiv"), TCL_OK) << Result();
    EXPECT_FALSE(s.takeDeriv());
    ASSERT_EQ(Run("solution name=ScFlags const val=3 takederiv"), TCL_OK);
    EXPECT_TRUE(s.takeDeriv());
    EXPECT_EQ(s.defaultEqn().kind, EqnComplex::kConstant);
    EXPECT_EQ(s.defaultEqn().text(), "3");
    // Turning the default back into a pde drops the constant's text, so the 3 set just before is
    // gone.
    ASSERT_EQ(Run("solution name=ScFlags pde"), TCL_OK);
    EXPECT_FALSE(s.defaultEqn().hasText());
}

TEST_F(SolutionCommand, ARefusedCommandChangesNothing) {
    ASSERT_EQ(Run("solution name=ScKeep solve continuous"), TCL_OK);
    SolutionID& s = *MatchSolutionID("ScKeep");
    int count = SolList().count();
    // Fills the alias table to its limit of 32, so that the next command fails on its alias
    // although its other words are valid. The mode and the continuous flag must then still be the
    // ones set at the start.
    for (int i = 0; i < 32; ++i) s.aliases().Add("ScKeepA" + std::to_string(i));
    EXPECT_EQ(Run("solution name=ScKeep nosolve !continuous alias=ScKeepMore"), TCL_ERROR);
    EXPECT_EQ(Result(), "solution ScKeep has 32 aliases already");
    EXPECT_EQ(s.solveMode(), SolutionID::kAlwaysSolved);
    EXPECT_TRUE(s.continuous());
    // Braces inside a Tcl word are literal, so the name reaches the command as ScNew{x}. It is
    // refused, and the unchanged count shows that no variable was registered.
    EXPECT_EQ(Run("solution name=ScNew{x} solve"), TCL_ERROR);
    EXPECT_EQ(SolList().count(), count);
}

// A constant parsed for a solver set-up is cached in the region's entry
// until the equations are cleared; parses for commands are not.
TEST_F(SolutionCommand, SetUpParsesAreCachedUntilTheEquationsAreCleared) {
    ASSERT_EQ(Run("solution name=ScCache const val=2*x"), TCL_OK);
    SolutionID& s = *MatchSolutionID("ScCache");
    // Baseline for the leak check at the end: once the references are released and the cache is
    // cleared, the count must be back here.
    long before = GlobalExpr.LiveCount();
    // The command parse leaves the entry's tree empty, so the reference returned here is the only
    // one the test has to release.
    Expr* a = GetExpr(s, ti_, *structure_, kParseCommand, *silicon_);
    ASSERT_NE(a, nullptr) << Result();
    EXPECT_EQ(s.Entry(silicon_)->tree(), nullptr);
    EXPECT_EQ(a->solution(), &s);
    a->Deref();
    Expr* b = GetExpr(s, ti_, *structure_, kParsePDE, *silicon_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s.Entry(silicon_)->tree().get(), b);
    // The second set-up parse returns the cached tree itself. Each call hands out a reference of
    // its own, so b and c are both released although they are the same pointer.
    Expr* c = GetExpr(s, ti_, *structure_, kParsePDE, *silicon_);
    EXPECT_EQ(c, b);
    b->Deref();
    c->Deref();
    // A change of the default reaches the entry that follows it; the tree
    // parsed from the old text goes.
    ASSERT_EQ(Run("solution name=ScCache const val=3*x"), TCL_OK);
    Expr* d = GetExpr(s, ti_, *structure_, kParsePDE, *silicon_);
    ASSERT_NE(d, nullptr);
    // The new text shows that the cached 2*x was not reused; x is printed as coord_x.
    EXPECT_EQ(d->Text(), "3*coord_x");
    d->Deref();
    SimulatorSpecificClear();
    EXPECT_EQ(s.Entry(silicon_)->tree(), nullptr);
    EXPECT_EQ(GlobalExpr.LiveCount(), before);
}

TEST_F(SolutionCommand, AConstantThatDoesNotParseIsAnErrorNamingTheVariableAndRegion) {
    // The command accepts the text even though it holds an unknown name; the error appears only
    // when GetExpr parses it for a region.
    ASSERT_EQ(Run("solution name=ScBad const val=1+NoSuchThing"), TCL_OK);
    SolutionID& s = *MatchSolutionID("ScBad");
    ti_.ResetResult();
    EXPECT_EQ(GetExpr(s, ti_, *structure_, kParsePDE, *oxide_), nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the parser's own reason after it open.
    EXPECT_EQ(Result().rfind("the value {1+NoSuchThing} of the constant solution ScBad in Oxide does not parse: ", 0),
              0u)
        << Result();
}

TEST_F(SolutionCommand, EqnValueEvaluatesScriptsAndExpressions) {
    // A local variable that is never added to the registry; its silicon entry supplies the region
    // named in the messages.
    SolutionID s("ScValue");
    EqnComplex& e = s.Make(silicon_);
    // A bracketed text is run as a Tcl script and gives 6, while the plain expression below gives
    // 25 + 1 = 26.
    e.SetText("[expr {2 * 3}]");
    EXPECT_EQ(EqnValue(e, s, ti_), 6.0);
    e.SetText("2.5e1 + 1");
    EXPECT_EQ(EqnValue(e, s, ti_), 26.0);
    // One case for each refusal: a text that does not evaluate, a script whose result is not a
    // number, and an entry of pde kind, which is refused although its text 1 is a valid number.
    const struct {
        const char* text;
        EqnComplex::EqnType kind;
        const char* message;
    } refusals[] = {
        {"1+", EqnComplex::kConstant, "the value {1+} of the solution ScValue in Silicon does not evaluate: "},
        {"[list a]", EqnComplex::kConstant, "the value {[list a]} of the solution ScValue in Silicon is not a number: a"},
        {"1", EqnComplex::kPDE, "the solution ScValue in Silicon is not a constant: it has no value"},
    };
    for (const auto& r : refusals) {
        e.SetText(r.text);
        e.kind = r.kind;
        try {
            EqnValue(e, s, ti_);
            ADD_FAILURE() << r.text;
        } catch (const TervanError& x) {
            EXPECT_EQ(std::string(x.what()).rfind(r.message, 0), 0u) << x.what();
        }
    }
}

TEST_F(SolutionCommand, ClearingTheStructureRetiresTheLeavesOfItsStorage) {
    ASSERT_EQ(Run("solution name=ScLeaf solve"), TCL_OK);
    SolutionID& s = *MatchSolutionID("ScLeaf");
    // EnsureSolution creates the variable's storage in the structure, and the leaf is bound to it.
    Expr* leaf = GlobalExpr.SolMakeMatch(s, structure_.get(), &EnsureSolution(*structure_, s), *silicon_, kModNone);
    structure_->clear();
    EXPECT_EQ(FindSolution(*structure_, s), nullptr);
    Expr* again = GlobalExpr.SolMakeMatch(s, structure_.get(), nullptr, *silicon_, kModNone);
    // The old leaf is still referenced here, so its address cannot have been reused and differing
    // pointers really mean a new leaf. Both are released only after the comparison.
    EXPECT_NE(again, leaf);
    leaf->Deref();
    again->Deref();
}

TEST_F(SolutionCommand, MorvalanSetsOnlyWhatIsGiven) {
    ASSERT_EQ(Run("morvalan QuadDerivatives=0"), TCL_OK);
    EXPECT_EQ(MorOpt[kQuadDerivatives], 0);
    EXPECT_EQ(MorOpt[kLumpedElements], 1);
    // A bare option name sets it to 1. The list shows the option that is 0 and leaves out the one
    // just set to 1.
    ASSERT_EQ(Run("morvalan QuadDerivatives LumpedElements=0 list"), TCL_OK);
    EXPECT_EQ(Result(), "LumpedElements 0\n");
    EXPECT_EQ(MorOpt[kQuadDerivatives], 1);
    // Without the word list the result is empty. This also leaves both options at 1 for whatever
    // runs later, since the table is global.
    ASSERT_EQ(Run("morvalan LumpedElements"), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(MorOpt[kLumpedElements], 1);
}

}  // namespace
