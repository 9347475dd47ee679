#include <gtest/gtest.h>

#include <string>

#include "shell/Command.h"
#include "shell/DynString.h"
#include "shell/Pdb.h"
#include "shell/PdbAccess.h"

namespace {

// An interpreter with the database commands and plain start-up procedures:
// each records the words it was called with in ::calls and answers the
// stored text unchanged, so the accessors' own reading is what is tested.
const char* const kProcedures = R"tcl(
    set ::calls {}
    proc pdbIsAvailable {args} { lappend ::calls [info level 0]; pdbExists {*}$args }
    foreach p {pdbGetDouble pdbGetBoolean pdbGetSwitch pdbGetInt pdbGetString} {
        proc $p {args} { lappend ::calls [info level 0]; pdbGet {*}$args }
    }
    proc pdbSetDouble {args} { lappend ::calls [info level 0]; pdbSet {*}$args }
)tcl";

// A command that reads the double at its words through the accessor, so a
// start-up procedure can reach the accessor again while it runs.
int NestedGet(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    double v = -1;
    // argv[0] is the command's own name, so the path starts one word later. On failure the message
    // is already in the interpreter's result, and returning TCL_ERROR passes it on to the calling
    // procedure.
    if (pdbgetDouble(interp, v, PdbPath(argv + 1, argv + argc)) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(v));
    return TCL_OK;
}

// Gives every test a new interpreter, so ::calls starts empty and a procedure redefined or deleted
// by one test is back for the next. Stored values aren't undone.
class PdbAccess : public ::testing::Test {
protected:
    void SetUp() override {
        interp_ = Tcl_CreateInterp();
        RegisterCommand(interp_, "pdbGet", pdbGet_tcl);
        RegisterCommand(interp_, "pdbSet", pdbSet_tcl);
        RegisterCommand(interp_, "pdbExists", pdbExists_tcl);
        RegisterCommand(interp_, "nestedGet", NestedGet);
        ASSERT_EQ(Tcl_EvalEx(interp_, kProcedures, -1, 0), TCL_OK) << Result();
    }
    void TearDown() override { Tcl_DeleteInterp(interp_); }

    std::string Result() const { return Tcl_GetStringResult(interp_); }
    // The return code is dropped: a failing script shows up only as its error message in the
    // returned text. Each call also replaces the interpreter's result, so anything needed from
    // Result() must be taken first.
    std::string Eval(const std::string& script) {
        Tcl_EvalEx(interp_, script.c_str(), -1, 0);
        return Result();
    }
    // Writes straight to the database without the interpreter, so neither ::calls nor the current
    // result changes.
    void Set(const PdbPath& path, const std::string& value) { PdbSet(ParamData(), path, value); }

    Tcl_Interp* interp_ = nullptr;
};

TEST_F(PdbAccess, PathWordsReachTheProcedureAsSeparateWordsNeverAsScript) {
    // Words that would run code, or break the text apart, if pasted into
    // a script.
    const PdbPath path = {"acc words", "[set ::hit 1]", "$::calls", "{", "\\"};
    ASSERT_EQ(pdbsetDouble(interp_, 0.5, path), TCL_OK) << Result();
    double d = 0;
    ASSERT_EQ(pdbgetDouble(interp_, d, path), TCL_OK) << Result();
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(Eval("info exists ::hit"), "0");
    // Seven words: the procedure name, the five path words and the value. Any word split or joined
    // on the way would change the count.
    EXPECT_EQ(Eval("llength [lindex $::calls 0]"), "7");
    EXPECT_EQ(Eval("lindex $::calls 0 end"), "5.000000e-01");
    EXPECT_EQ(Eval("lrange [lindex $::calls 0] 0 1"), "pdbSetDouble {acc words}");
    // Call 1 is the read that followed the write; its word 0 is the procedure name and word 1 is
    // "acc words", so word 2 is the bracketed text, still unevaluated.
    EXPECT_EQ(Eval("lindex $::calls 1 2"), "[set ::hit 1]");
}

TEST_F(PdbAccess, ReadsEachKindFromTheProcedureResult) {
    Set({"acc", "dbl"}, "-2.5e-3");
    Set({"acc", "yes"}, "yes");
    Set({"acc", "off"}, "0");
    Set({"acc", "int"}, "-42");
    Set({"acc", "text"}, "Arr(1, 2) * {x}");

    double d = 0;
    EXPECT_EQ(pdbgetDouble(interp_, d, {"acc", "dbl"}), TCL_OK);
    EXPECT_EQ(d, -2.5e-3);
    int b = -1;
    EXPECT_EQ(pdbgetBoolean(interp_, b, {"acc", "yes"}), TCL_OK);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(pdbgetBoolean(interp_, b, {"acc", "off"}), TCL_OK);
    EXPECT_EQ(b, 0);
    long l = 0;
    EXPECT_EQ(pdbgetInt(interp_, l, {"acc", "int"}), TCL_OK);
    EXPECT_EQ(l, -42);
    // Cleared because the integer read just left -42 here, which would hide a switch read that
    // stored nothing.
    l = 0;
    EXPECT_EQ(pdbgetSwitch(interp_, l, {"acc", "int"}), TCL_OK);
    EXPECT_EQ(l, -42);
    DynString s;
    EXPECT_EQ(pdbgetString(interp_, s, {"acc", "text"}), TCL_OK);
    EXPECT_STREQ(s.text(), "Arr(1, 2) * {x}");
    int available = -1;
    EXPECT_EQ(pdbIsAvailable(interp_, available, {"acc"}), TCL_OK);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(pdbIsAvailable(interp_, available, {"acc", "none"}), TCL_OK);
    EXPECT_EQ(available, 0);
    // The previous answer was 0 as well, so -1 shows that the empty path really writes its answer.
    available = -1;
    EXPECT_EQ(pdbIsAvailable(interp_, available, {}), TCL_OK);
    EXPECT_EQ(available, 0);
}

TEST_F(PdbAccess, FailureLeavesTheOutputAndReportsInTheResult) {
    Set({"bad", "word"}, "abc");
    Set({"bad", "real"}, "4.5");
    struct Case {
        PdbPath path;
        const char* message;
    } cases[] = {
        {{"bad", "missing"}, "Couldn't find parameter bad missing "},
        {{"bad", "word"}, "expected "},  // the conversion's own message
    };
    for (const Case& c : cases) {
        double d = 7;
        EXPECT_EQ(pdbgetDouble(interp_, d, c.path), TCL_ERROR);
        EXPECT_EQ(d, 7);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // a conversion message is left open.
        EXPECT_EQ(Result().rfind(c.message, 0), 0u) << Result();
        int b = 7;
        EXPECT_EQ(pdbgetBoolean(interp_, b, c.path), TCL_ERROR);
        EXPECT_EQ(b, 7);
        long l = 7;
        EXPECT_EQ(pdbgetInt(interp_, l, c.path), TCL_ERROR);
        EXPECT_EQ(pdbgetSwitch(interp_, l, c.path), TCL_ERROR);
        EXPECT_EQ(l, 7);
    }
    long l = 7;
    // "4.5" is a valid number but not an integer, so it must be refused rather than cut to 4.
    EXPECT_EQ(pdbgetInt(interp_, l, {"bad", "real"}), TCL_ERROR);
    EXPECT_EQ(l, 7);

    DynString s;
    s.Append("old");
    EXPECT_EQ(pdbgetString(interp_, s, {"bad", "missing"}), TCL_ERROR);
    // Strings differ from the numeric readers: on failure the output doesn't keep "old" but holds
    // the error message.
    EXPECT_STREQ(s.text(), "Couldn't find parameter bad missing ");

    // Renaming a Tcl command to the empty name deletes it, so the accessor meets a procedure that
    // doesn't exist.
    Eval("rename pdbGetInt {}");
    EXPECT_EQ(pdbgetInt(interp_, l, {"bad", "real"}), TCL_ERROR);
    EXPECT_EQ(Result(), "invalid command name \"pdbGetInt\"");

    // break out of a procedure is no answer either.
    Eval("proc pdbGetDouble {args} { return -code break }");
    double d = 7;
    // The break code is neither TCL_OK nor TCL_ERROR; the accessor has to turn it into a plain
    // error.
    EXPECT_EQ(pdbgetDouble(interp_, d, {"bad", "real"}), TCL_ERROR);
    EXPECT_EQ(d, 7);
}

TEST_F(PdbAccess, SuccessKeepsTheCallersResult) {
    Set({"keep", "x"}, "3");
    Tcl_SetObjResult(interp_, Tcl_NewStringObj("partial answer", -1));
    double d = 0;
    ASSERT_EQ(pdbgetDouble(interp_, d, {"keep", "x"}), TCL_OK);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(Result(), "partial answer");
}

TEST_F(PdbAccess, AccessorReachedAgainDuringItsOwnCallKeepsBothPaths) {
    Set({"nest", "inner"}, "41");
    Set({"nest", "outer"}, "unused");
    Eval(R"tcl(
        proc pdbGetDouble {args} {
            if {[lindex $args end] eq "outer"} {
                return [expr {[nestedGet nest inner] + 1}]
            }
            pdbGet {*}$args
        }
    )tcl");
    double d = 0;
    // The outer call runs the procedure, which calls nestedGet, which enters the accessor again
    // and reads 41; adding 1 gives 42. Had the inner call disturbed the outer path, or the stored
    // "unused" been read, 42 couldn't come out.
    ASSERT_EQ(pdbgetDouble(interp_, d, {"nest", "outer"}), TCL_OK) << Result();
    EXPECT_EQ(d, 42);
}

TEST_F(PdbAccess, ReadAheadAnswersWhatWasAskedWithoutCallingAndKeepsWritesUntilFinish) {
    Set({"ra", "x"}, "2.5");
    Set({"ra", "word"}, "abc");
    {
        // The accessors aren't handed this object; they answer differently merely because it is
        // alive.
        PdbReadAhead ahead;
        double d = 0;
        int available = 0;
        ASSERT_EQ(pdbIsAvailable(interp_, available, {"ra", "x"}), TCL_OK);
        ASSERT_EQ(pdbgetDouble(interp_, d, {"ra", "x"}), TCL_OK);
        // A failed read is remembered too, and is asked again below to check that the same message
        // returns.
        EXPECT_EQ(pdbgetDouble(interp_, d, {"ra", "word"}), TCL_ERROR);
        const std::string message = Result();
        ahead.Freeze();
        // Changed behind the step's back: the step still sees what it read.
        Set({"ra", "x"}, "7");
        // Drops the calls made while reading ahead, so later counts start at zero. It must come
        // before the result is set, since Eval overwrites it.
        Eval("set ::calls {}");
        Tcl_SetObjResult(interp_, Tcl_NewStringObj("partial answer", -1));
        d = 0;
        available = 0;
        EXPECT_EQ(pdbIsAvailable(interp_, available, {"ra", "x"}), TCL_OK);
        EXPECT_EQ(pdbgetDouble(interp_, d, {"ra", "x"}), TCL_OK);
        EXPECT_EQ(available, 1);
        EXPECT_EQ(d, 2.5);
        EXPECT_EQ(Result(), "partial answer");
        EXPECT_EQ(pdbgetDouble(interp_, d, {"ra", "word"}), TCL_ERROR);
        EXPECT_EQ(Result(), message);
        EXPECT_EQ(Eval("llength $::calls"), "0");
        // A question not asked before still reaches the procedure.
        EXPECT_EQ(pdbIsAvailable(interp_, available, {"ra", "other"}), TCL_OK);
        EXPECT_EQ(Eval("llength $::calls"), "1");
        // Writes wait for Finish, in their order.
        EXPECT_EQ(pdbsetDouble(interp_, 1.0, {"ra", "w"}), TCL_OK);
        EXPECT_EQ(pdbsetDouble(interp_, 3.0, {"ra", "w"}), TCL_OK);
        // pdbExists is called directly, not through a logging procedure, so it looks at the
        // database itself and adds nothing to ::calls.
        EXPECT_EQ(Eval("pdbExists ra w"), "0");
        ahead.Finish(interp_);
        EXPECT_EQ(Eval("pdbGet ra w"), "3.000000e+00");
        // One call for the "other" question plus the two writes, which reach pdbSetDouble only
        // during Finish.
        EXPECT_EQ(Eval("llength $::calls"), "3");
        // Finished, the scope no longer answers.
        EXPECT_EQ(pdbgetDouble(interp_, d, {"ra", "x"}), TCL_OK);
        EXPECT_EQ(d, 7);
    }
    {
        // Closed without Finish: the kept write is dropped.
        PdbReadAhead ahead;
        ahead.Freeze();
        // The write reports success as soon as it is kept, so TCL_OK here doesn't mean the value
        // was stored.
        EXPECT_EQ(pdbsetDouble(interp_, 5.0, {"ra", "dropped"}), TCL_OK);
    }
    EXPECT_EQ(Eval("pdbExists ra dropped"), "0");
    double d = 0;
    ASSERT_EQ(pdbgetDouble(interp_, d, {"ra", "x"}), TCL_OK);
    EXPECT_EQ(d, 7);
}

}  // namespace
