#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/Command.h"
#include "shell/Error.h"
#include "shell/Pdb.h"

namespace {

// The tree operations on a private root, so that whole-tree listings are
// exact.
TEST(PdbTree, DumpListsNodesInInsertionOrderWithIndentedLeaves) {
    NameValueList root(2);
    PdbSet(root, {"a", "b", "c"}, "1");
    PdbSet(root, {"a", "b", "d"}, "2");
    PdbSet(root, {"z"}, "last");
    PdbSet(root, {"a", "b", "c"}, "one");  // replaces, keeps the place
    EXPECT_EQ(PdbDump(root, {}), "a\n    b\n        c one\n        d 2\nz last\n");
    EXPECT_EQ(PdbDump(root, {"a", "b"}), "a\n    b\n        c one\n        d 2\n");
    EXPECT_EQ(PdbDump(root, {"a", "b", "d"}), "a\n    b\n        d\n");
    EXPECT_EQ(PdbGet(root, {"a", "b", "d"}), "2");
}

TEST(PdbTree, NodeWithValueAndChildrenIsAListForGetAndHidesItsValueInDump) {
    NameValueList root(2);
    PdbSet(root, {"a", "b", "c"}, "1");
    PdbSet(root, {"a", "b"}, "5");
    EXPECT_EQ(PdbDump(root, {"a"}), "a\n    b\n        c 1\n");
    try {
        PdbGet(root, {"a", "b"});
        FAIL() << "a node with children read as a value";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "Found a list of parameters at a b instead of a single value");
    }
    EXPECT_TRUE(PdbExists(root, {"a", "b"}));
    EXPECT_FALSE(PdbExists(root, {}));
}

TEST(PdbTree, MissingWordNamesThePathUpToIt) {
    NameValueList root(2);
    PdbSet(root, {"a", "b", "c"}, "1");
    struct Case {
        std::vector<std::string> path;
        std::string get, dump;
    } cases[] = {
        {{"x"}, "Couldn't find parameter x ", "Couldn't find parameter x "},
        {{"a", "x", "c"}, "Couldn't find parameter a x ", "a\nCouldn't find parameter a x "},
        {{"a", "b", "c", "d"}, "Couldn't find parameter a b c d ", "a\n    b\n        c\nCouldn't find parameter a b c d "},
        {{"A"}, "Couldn't find parameter A ", "Couldn't find parameter A "},  // case matters
    };
    for (const Case& c : cases) {
        try {
            PdbGet(root, c.path);
            ADD_FAILURE() << "get of missing " << c.path.back();
        } catch (const TervanError& e) {
            EXPECT_EQ(e.what(), c.get);
        }
        try {
            PdbDump(root, c.path);
            ADD_FAILURE() << "dump of missing " << c.path.back();
        } catch (const TervanError& e) {
            EXPECT_EQ(e.what(), c.dump);
        }
        EXPECT_FALSE(PdbExists(root, c.path));
    }
}

TEST(PdbTree, PathOfAMillionWordsIsBuiltReadAndFreed) {
    std::vector<std::string> path(1000000, "k");
    {
        NameValueList root(2);
        PdbSet(root, path, "deep");
        EXPECT_EQ(PdbGet(root, path), "deep");
    }  // freeing must not need a stack frame per level
    SUCCEED();
}

// The commands in an interpreter, with a resolver that knows a few names:
// the material Silicon (alias Si), the solution variable Vacancy (alias V)
// and the word Both, which names the material BothMat and the solution
// variable BothSol.
class PdbCommands : public ::testing::Test {
protected:
    void SetUp() override {
        interp_ = Tcl_CreateInterp();
        RegisterCommand(interp_, "pdbGet", pdbGet_tcl);
        RegisterCommand(interp_, "pdbSet", pdbSet_tcl);
        RegisterCommand(interp_, "pdbExists", pdbExists_tcl);
        RegisterCommand(interp_, "pdbDump", pdbDump_tcl);
        SetPdbNameResolver([](const std::string& word) {
            static const std::map<std::string, PdbNameMatch> names = {
                {"Silicon", {"Silicon", std::nullopt}}, {"Si", {"Silicon", std::nullopt}},
                {"Vacancy", {std::nullopt, "Vacancy"}}, {"V", {std::nullopt, "Vacancy"}},
                {"Both", {"BothMat", "BothSol"}},
            };
            auto it = names.find(word);
            return it != names.end() ? it->second : PdbNameMatch{};
        });
        for (NameValue* v : ParamData())
            if (v != nullptr) before_.insert(v->name());
    }
    // The database lives for the whole run: the top-level entries a test
    // made go, so that the listings of the next one are exact.
    void TearDown() override {
        NameValueList& root = ParamData();
        for (int i = root.count() - 1; i >= 0; --i)
            if (root[i] != nullptr && before_.count(root[i]->name()) == 0) root.subtract(root[i]);
        SetPdbNameResolver(nullptr);
        Tcl_DeleteInterp(interp_);
    }
    // Runs the script; returns the result, or "ERROR: " and the message.
    std::string Run(const std::string& script) {
        int code = Tcl_EvalEx(interp_, script.c_str(), -1, 0);
        std::string result = Tcl_GetStringResult(interp_);
        return code == TCL_OK ? result : "ERROR: " + result;
    }
    Tcl_Interp* interp_ = nullptr;
    std::set<std::string> before_;
};

TEST_F(PdbCommands, ArgumentErrorsAndResults) {
    Run("pdbSet cmd a b 1");
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"pdbGet cmd a b", "1"},
        {"pdbGet", "ERROR: wrong # args: should be \"pdbGet key ?key ...?\""},
        {"pdbSet", "ERROR: wrong # args: should be \"pdbSet key ?key ...? value\""},
        {"pdbSet onlyValue", "ERROR: wrong # args: should be \"pdbSet key ?key ...? value\""},
        {"pdbGet cmd a", "ERROR: Found a list of parameters at cmd a instead of a single value"},
        {"pdbGet cmd x b", "ERROR: Couldn't find parameter cmd x "},
        {"pdbDump cmd a x", "ERROR: cmd\n    a\nCouldn't find parameter cmd a x "},
        {"pdbDump cmd", "cmd\n    a\n        b 1\n"},
        {"pdbExists", "0"},
        {"pdbExists cmd a", "1"},
        {"pdbExists cmd a b c", "0"},
        {"pdbSet cmd e {}; pdbGet cmd e", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    Run("catch {pdbGet}");
    EXPECT_EQ(Run("set errorCode"), "TCL WRONGARGS");
}

TEST_F(PdbCommands, RegionAndSolutionWordsBecomeCanonicalNames) {
    EXPECT_EQ(Run("pdbSet Si V D0 1.5"), "");
    EXPECT_EQ(Run("pdbGet Silicon Vacancy D0"), "1.5");
    EXPECT_EQ(Run("pdbDump Si"), "Silicon\n    Vacancy\n        D0 1.5\n");
    // A word naming both is the region first, the solution variable second.
    EXPECT_EQ(Run("pdbSet Both Both x 2; pdbDump BothMat"), "BothMat\n    BothSol\n        x 2\n");
    // Words that name nothing stay literal, with their case.
    EXPECT_EQ(Run("pdbSet Si si 3; pdbExists Silicon si"), "1");
    EXPECT_EQ(Run("pdbExists Silicon Si"), "0");
}

TEST_F(PdbCommands, WordNamingBothBeyondSecondPlaceIsRefusedAndChangesNothing) {
    const std::string both = "error - passed argument for pdb matches both BothMat BothSol";
    EXPECT_EQ(Run("pdbSet ambig1 x Both 1"), "ERROR: " + both);
    EXPECT_EQ(Run("pdbExists ambig1"), "0");
    // Every word is converted; the messages of all failed words follow one
    // another.
    EXPECT_EQ(Run("pdbGet ambig2 x Both Both"), "ERROR: " + both + both);
    EXPECT_EQ(Run("pdbExists ambig2 x Both"), "ERROR: " + both);
    // The value of pdbSet is not a path word.
    EXPECT_EQ(Run("pdbSet ambig3 x Both"), "");
    EXPECT_EQ(Run("pdbGet ambig3 x"), "Both");
}

TEST_F(PdbCommands, WordsOfAnyLengthAndNumberAreStoredLiterally) {
    std::vector<std::string> path;
    for (int i = 0; i < 14; ++i) path.push_back("w" + std::to_string(i) + std::string(200, 'k'));
    path.push_back("a word with [brackets] and $dollars");
    const std::string value(5000, 'v');

    Tcl_Obj* cmd = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(cmd);
    Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj("pdbSet", -1));
    for (const std::string& w : path) Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(w.c_str(), -1));
    Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(value.c_str(), -1));
    ASSERT_EQ(Tcl_EvalObjEx(interp_, cmd, 0), TCL_OK) << Tcl_GetStringResult(interp_);
    Tcl_DecrRefCount(cmd);

    EXPECT_EQ(PdbGet(ParamData(), path), value);
}

}  // namespace
