/*
 * Exercises solution variables on their own, without a mesh or a structure. Variables made through
 * AddNewSolID join the process-wide SolList and stay there, so those lookups depend on creation
 * order and on names left by earlier tests; variables built directly serve one test. Equations are
 * written with AddEqnType to the default or to a region's entry and read back through Find, which
 * falls back to the default.
 */
#include <gtest/gtest.h>

#include <string>

#include "batch/SolutionID.h"
#include "fields/Region.h"

namespace {

// Variables live for the whole run: every test uses names of its own.
TEST(SolutionID, ANewVariableHasTheDefaults) {
    SolutionID& s = AddNewSolID("SidFresh");
    EXPECT_EQ(s.solveMode(), SolutionID::kNeverSolved);
    EXPECT_FALSE(s.damp() || s.negative() || s.continuous() || s.dim() || s.circuit() || s.implantable());
    EXPECT_TRUE(s.takeDeriv());
    EXPECT_EQ(s.atomicMass(), 0);
    EXPECT_EQ(s.plotName(), "");
    EXPECT_EQ(s.presentList(), "SidFresh");  // no list: the variable's own name
    Material* si = MakeMaterial("Silicon");
    EXPECT_EQ(s.Find(si).kind, EqnComplex::kPDE);
    // Comparing addresses shows that a region without an entry gets the default itself, not a
    // copy; the empty regionEqns below shows that looking up adds no entry.
    EXPECT_EQ(&s.Find(si), &s.defaultEqn());
    EXPECT_EQ(&s.Find(nullptr), &s.defaultEqn());
    EXPECT_TRUE(s.regionEqns().empty());
}

TEST(SolutionID, LookupIsByNameThenAliasInCreationOrderAndCaseSensitive) {
    // Names of this run (the test may run again in the same process).
    static int run = 0;
    const std::string tag = std::to_string(++run);
    const std::string firstName = "SidFirst" + tag, shared = "SidShared" + tag;
    // The list still holds variables of earlier tests, so counts are compared with this starting
    // value.
    int before = SolList().count();
    SolutionID& first = AddNewSolID(firstName);
    SolutionID& second = AddNewSolID(shared);
    EXPECT_NE(&first, &second);
    first.aliases().Add(shared);  // the name of a later variable, an alias of an earlier one
    EXPECT_EQ(MatchSolutionID(shared), &first);
    // The parameter database's names take the last match instead.
    EXPECT_EQ(LastMatchSolutionID(shared), &second);
    EXPECT_EQ(LastMatchSolutionID(firstName), &first);
    EXPECT_EQ(&AddNewSolID(firstName), &first);
    // A word that already matches makes nothing new: the alias on the earlier variable hides the
    // second one even under its own name.
    EXPECT_EQ(&AddNewSolID(shared), &first);
    EXPECT_EQ(SolList().count(), before + 2);
    EXPECT_EQ(MatchSolutionID("sidfirst" + tag), nullptr);
    SolutionID& lower = AddNewSolID("sidfirst" + tag);
    EXPECT_NE(&lower, &first);
    EXPECT_EQ(SolList().count(), before + 3);
    EXPECT_EQ(SolList()[SolList().count() - 1], &lower);
}

TEST(SolutionID, ComparisonAndHashUseTheName) {
    SolutionID a("Abc"), b("Abc"), c("Abd");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a < c);
    EXPECT_EQ(a.Hash(), static_cast<unsigned>('A' + 'b' + 'c'));
    SolutionID high("\xe9");  // a signed byte: -23
    // Bytes are summed as signed char: 0xe9 is 233 - 256 = -23, which wraps on conversion to
    // unsigned.
    EXPECT_EQ(high.Hash(), static_cast<unsigned>(-23));
}

TEST(SolutionID, RegionEntriesStayPutAsTheyGrow) {
    SolutionID s("SidMany");
    std::vector<EqnComplex*> entries;
    for (int i = 0; i < 45; ++i) {
        Material* m = MakeMaterial("SidMat" + std::to_string(i));
        // The text comes from a temporary string gone after this statement, so the entry has to
        // keep its own copy.
        s.AddEqnType(m, EqnComplex::kConstant, std::to_string(i).c_str());
        entries.push_back(&s.Find(m));
    }
    for (int i = 0; i < 45; ++i) {
        Material* m = MatchMaterial("SidMat" + std::to_string(i));
        // Addresses taken while the list was still growing must hold after the 45th entry; storage
        // that moved its entries would fail for the early ones.
        EXPECT_EQ(&s.Find(m), entries[static_cast<size_t>(i)]);
        EXPECT_EQ(s.Find(m).text(), std::to_string(i));
        EXPECT_EQ(s.Find(m).region, m);
        EXPECT_EQ(s.Find(m).kind, EqnComplex::kConstant);
    }
}

TEST(SolutionID, AddEqnTypeSetsKindAndTextOfTheDefaultOrARegion) {
    SolutionID s("SidKinds");
    Material* ox = MakeMaterial("Oxide");
    s.AddEqnType(EqnComplex::kLinear, "1+x");
    EXPECT_EQ(s.defaultEqn().kind, EqnComplex::kLinear);
    EXPECT_EQ(s.defaultEqn().text(), "1+x");
    s.AddEqnType(EqnComplex::kPDE, nullptr);
    EXPECT_FALSE(s.defaultEqn().hasText());
    s.AddEqnType(ox, EqnComplex::kConstant, "3");
    EXPECT_EQ(s.Find(ox).text(), "3");
    EXPECT_EQ(s.Find(MakeMaterial("Silicon")).kind, EqnComplex::kPDE);
    // A cached tree stays through a change of text; ClearEquations drops it.
    int released = 0;
    // The pointer is just the counter's address and is never read as an Expr; the deleter counts
    // releases instead of freeing.
    HeldTree t(reinterpret_cast<Expr*>(&released), [&](Expr*) { ++released; });
    s.Find(ox).SetTree(t);
    // With the test's own hold gone, the entry has the last one, so the counter shows exactly when
    // the entry lets go.
    t.reset();
    s.AddEqnType(ox, EqnComplex::kConstant, "4");
    EXPECT_EQ(released, 0);
    EXPECT_NE(s.Find(ox).tree(), nullptr);
    s.ClearEquations();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.Find(ox).tree(), nullptr);
}

// An entry copied from the default on first use follows later changes of
// the default until it is set for its region.
TEST(SolutionID, AnEntryMadeFromTheDefaultFollowsItUntilSetExplicitly) {
    SolutionID s("SidTemp");
    Material* si = MakeMaterial("Silicon");
    Material* ox = MakeMaterial("Oxide");
    s.AddEqnType(EqnComplex::kConstant, "900");
    EqnComplex& e = s.MakeFromDefault(si);
    EXPECT_EQ(e.text(), "900");
    EXPECT_EQ(e.region, si);
    EXPECT_TRUE(e.followsDefault);
    EXPECT_EQ(&s.MakeFromDefault(si), &e);
    s.AddEqnType(EqnComplex::kConstant, "1000");
    EXPECT_EQ(s.Find(si).text(), "1000");
    s.AddEqnType(EqnComplex::kPDE, nullptr);
    EXPECT_EQ(s.Find(si).kind, EqnComplex::kPDE);
    s.AddEqnType(EqnComplex::kConstant, "1000");
    // Setting the region directly ends its following, so the default's later 1200 reaches the
    // oxide entry but not this one.
    s.AddEqnType(si, EqnComplex::kConstant, "1100");
    s.MakeFromDefault(ox);
    s.AddEqnType(EqnComplex::kConstant, "1200");
    EXPECT_EQ(s.Find(si).text(), "1100");
    EXPECT_EQ(s.Find(ox).text(), "1200");
}

TEST(SolutionID, SolveModeAndFieldList) {
    SolutionID s("SidMode");
    s.SetSolveIfPresent("A B");
    EXPECT_EQ(s.solveMode(), SolutionID::kSolvedIfPresent);
    EXPECT_EQ(s.presentList(), "A B");
    // Changing the mode this way drops the list, and presentList falls back to the variable's
    // name.
    s.SetSolveMode(SolutionID::kAlwaysSolved);
    EXPECT_FALSE(s.hasPresentList());
    EXPECT_EQ(s.presentList(), "SidMode");
}

}  // namespace
