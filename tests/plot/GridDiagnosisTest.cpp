/*
 * Checks the hook that draws the grid when meshing runs into trouble: which words it hands to the
 * Tcl command plot.2d, and what it reports when that command fails. The fixture points the global
 * tcl_interp at its own interpreter, and each test defines plot.2d there or leaves it undefined.
 * In both cases the interpreter's result must come through unchanged.
 */
#include "plot/GridDiagnosis.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

// A main interpreter whose plot.2d records its words, or fails.
class GridDiagnosis : public ::testing::Test {
protected:
    GridDiagnosis() : ti_(Tcl_CreateInterp(), 1) {
        saved_ = tcl_interp;
        tcl_interp = &ti_;
        InstallDiagnosticPlot();
    }
    ~GridDiagnosis() override {
        // Clears the hook and restores the pointer while ti_ still exists, so that no later test
        // reaches a destroyed interpreter.
        DiagnosticPlot() = nullptr;
        tcl_interp = saved_;
    }
    std::string Eval(const std::string& script) {
        EXPECT_EQ(Tcl_Eval(ti_.interp(), script.c_str()), TCL_OK) << ti_.Result();
        return ti_.Result();
    }

    TclInterp_cl ti_;
    TclInterp_cl* saved_;
};

TEST_F(GridDiagnosis, TheMeshHookRunsPlot2dWithTheWordsOfThePicture) {
    Eval("set ::asked {}; proc plot.2d {args} {lappend ::asked $args; return shown}");
    struct Case {
        GridPicture picture;
        const char* words;
    };
    for (const Case& c : {Case{GridPicture::kFilled, "grid"}, Case{GridPicture::kLinesOnly, "grid !fill"}}) {
        Eval("set ::asked {}");
        ti_.ResetResult();
        ti_.AppendResult("the command's own result");
        out::Capture cap;
        ShowGridForDiagnosis(c.picture, "boundary loop of two nodes in region Silicon");
        EXPECT_EQ(ti_.Result(), "the command's own result");
        EXPECT_EQ(cap.out, "");
        EXPECT_EQ(cap.err, "");
        // plot.2d appends its whole argument list as one element, so element 0 holds all the words
        // of the first call.
        EXPECT_EQ(Eval("lindex $::asked 0"), c.words);
    }
}

TEST_F(GridDiagnosis, AFailedPictureIsReportedAndLeavesTheInterpreterAsItWas) {
    ti_.ResetResult();
    ti_.AppendResult("kept");
    out::Capture cap;
    ShowGridForDiagnosis(GridPicture::kFilled, "boundary loop of two nodes in region Oxide");  // no plot.2d
    EXPECT_EQ(ti_.Result(), "kept");
    EXPECT_EQ(cap.err,
              "no grid picture for the boundary loop of two nodes in region Oxide: "
              "invalid command name \"plot.2d\"\n");
    // Defining a proc leaves an empty result, so the append below gives exactly "kept".
    Eval("proc plot.2d {args} {error \"no device\"}");
    ti_.AppendResult("kept");
    cap.err.clear();
    ShowGridForDiagnosis(GridPicture::kLinesOnly, "unshrinkable edge");
    EXPECT_EQ(cap.err, "no grid picture for the unshrinkable edge: no device\n");
    EXPECT_EQ(ti_.Result(), "kept");
}

}  // namespace
