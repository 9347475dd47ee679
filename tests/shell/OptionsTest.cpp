/*
 * Drives the options command as a script would and reads the outcome from the global option
 * record. Each test starts from a fresh record and an own interpreter, and a hook collects the
 * grid spacings the command hands out. Within one test the record is not reset between runs, so
 * later expectations build on earlier commands. The cases cover defaults, flags that depend on the
 * dimension, verbosity and echo, length units, and calls that must leave the record untouched.
 */
#include "shell/Options.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "shell/Command.h"
#include "shell/Output.h"

namespace {

// Runs `options` through the command wrapper on a fresh record, with the
// tolerance hook recording its arguments.
class OptionsTest : public ::testing::Test {
protected:
    // The record is copied before it is reset, so the destructor can give later tests the settings
    // this one found.
    OptionsTest() : interp_(Tcl_CreateInterp()), saved_(simopts) {
        simopts = Options();
        Options::setMinGridSp = [this](double d) { spacings_.push_back(d); };
    }
    ~OptionsTest() override {
        // The hook captures this fixture, so it must be gone before the fixture is; a later call
        // would write into a dead vector.
        Options::setMinGridSp = nullptr;
        simopts = saved_;
        Tcl_DeleteInterp(interp_);
    }

    int Run(const std::vector<const char*>& words) {
        std::vector<const char*> argv{"options"};
        argv.insert(argv.end(), words.begin(), words.end());
        Tcl_ResetResult(interp_);
        return RunHandler(options_tcl, interp_, static_cast<int>(argv.size()), argv.data());
    }
    std::string Result() const { return Tcl_GetStringResult(interp_); }

    Tcl_Interp* interp_;
    Options saved_;
    std::vector<double> spacings_;
};

TEST_F(OptionsTest, NoWordsChangeNothing) {
    ASSERT_EQ(Run({}), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(simopts.verbosity, 1);
    EXPECT_EQ(simopts.echo, 0);
    EXPECT_EQ(simopts.smooth[0], 0);
    EXPECT_EQ(simopts.smooth[1], 1);
    EXPECT_EQ(simopts.adapt[0], 1);
    EXPECT_EQ(simopts.adapt[1], 0);
    EXPECT_EQ(simopts.lengthScale, 1e-4);
    EXPECT_STREQ(simopts.unitName, "microns");
    EXPECT_TRUE(spacings_.empty());
}

TEST_F(OptionsTest, GridFlagsFollowDimension) {
    // Without a true dimension word a flag lands in entry 0, with one in entry 1. Entry 0 of
    // smooth is already 0, so the point here is that entry 1 keeps its default.
    ASSERT_EQ(Run({"!smooth"}), TCL_OK);
    EXPECT_EQ(simopts.smooth[0], 0);
    EXPECT_EQ(simopts.smooth[1], 1);  // the entry strip reads stays set
    ASSERT_EQ(Run({"smooth=false", "dimension"}), TCL_OK);
    EXPECT_EQ(simopts.smooth[1], 0);
    ASSERT_EQ(Run({"adapt", "dimension=3"}), TCL_OK);  // 3 is true
    EXPECT_EQ(simopts.adapt[1], 1);
    ASSERT_EQ(Run({"!adapt", "!dimension"}), TCL_OK);
    EXPECT_EQ(simopts.adapt[0], 0);
    EXPECT_EQ(simopts.adapt[1], 1);
}

TEST_F(OptionsTest, VerbosityAndEcho) {
    const std::pair<const char*, int> levels[] = {{"quiet", 0}, {"chat", 1}, {"barf", 2}, {"debug", 3}};
    for (const auto& [word, level] : levels) {
        ASSERT_EQ(Run({word}), TCL_OK) << word;
        EXPECT_EQ(simopts.verbosity, level) << word;
    }
    // The loop above ended with debug, so level 3 must survive.
    ASSERT_EQ(Run({"!quiet"}), TCL_OK);  // a choice given false chooses nothing
    EXPECT_EQ(simopts.verbosity, 3);
    ASSERT_EQ(Run({"echo"}), TCL_OK);
    EXPECT_EQ(simopts.echo, 1);
    {
        out::Capture cap;
        ASSERT_EQ(Run({"!echo"}), TCL_OK);
        EXPECT_EQ(cap.out, "options !echo \n");  // echoed before it takes effect
    }
    EXPECT_EQ(simopts.echo, 0);
}

TEST_F(OptionsTest, UnitsSetScaleLabelsAndTolerance) {
    ASSERT_EQ(Run({"nm"}), TCL_OK);
    EXPECT_EQ(simopts.lengthScale, 1e-7);
    EXPECT_STREQ(simopts.unitName, "nanometers");
    EXPECT_STREQ(simopts.depthLabel, "Depth (nm)");
    EXPECT_STREQ(simopts.lateralLabel, "Lateral (nm)");
    EXPECT_STREQ(simopts.thirdLabel, "Depth (nm)");
    ASSERT_EQ(Run({"cm"}), TCL_OK);
    EXPECT_EQ(simopts.lengthScale, 1.0);
    EXPECT_STREQ(simopts.unitName, "centimeters");
    EXPECT_STREQ(simopts.lateralLabel, "Lateral (cm)");
    ASSERT_EQ(Run({"um"}), TCL_OK);
    EXPECT_EQ(simopts.lengthScale, 1e-4);
    EXPECT_STREQ(simopts.depthLabel, "Depth (#gmm)");
    EXPECT_STREQ(simopts.thirdLabel, "Depth (#gmm)");
    // One call for each unit command, in order: the spacing is a millionth of the length scale, so
    // nm with 1e-7 gives 1e-13. The comparison is exact.
    EXPECT_EQ(spacings_, (std::vector<double>{1e-13, 1e-6, 1e-10}));
}

TEST_F(OptionsTest, FailuresAndHelpChangeNothing) {
    // The valid nm and echo come before the conflict between chat and debug, yet neither may take
    // effect: the record changes after the whole line has parsed, or not at all.
    EXPECT_EQ(Run({"nm", "echo", "chat", "debug"}), TCL_ERROR);
    EXPECT_EQ(Result(), "\nCommand options\n  Too many values supplied for switch verbos");
    EXPECT_EQ(Run({"nm", "d"}), TCL_ERROR);  // dimension, or the choice debug
    EXPECT_EQ(Result(), "\nCommand options\n  Ambiguous or unknown parameter d");
    {
        out::Capture cap;
        EXPECT_EQ(Run({"nm", "-help"}), TCL_OK);
        EXPECT_NE(cap.out.find("Length Scale Default is microns"), std::string::npos);
    }
    EXPECT_STREQ(simopts.unitName, "microns");
    EXPECT_EQ(simopts.echo, 0);
    EXPECT_EQ(simopts.verbosity, 1);
    EXPECT_TRUE(spacings_.empty());
}

}  // namespace
