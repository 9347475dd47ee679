/*
 * Runs the line and region commands as Tcl text and checks what they leave in the global
 * TensorInit, the pending input of a tensor-product grid. Each command appends a DataLine to the
 * list of its direction, or a UserReg to the regions. Nothing is meshed until Expand turns lines
 * into coordinates and region tags into index bounds. A refused command must leave the lists as
 * they were.
 */
#include <gtest/gtest.h>

#include "StructureTestSupport.h"
#include "shell/Output.h"

namespace {

using structuretest::CommandTest;
using TensorCommands = CommandTest;

TEST_F(TensorCommands, LineTakesDirectionLengthsAndTag) {
    ASSERT_EQ(Run("line location=1 tag=a"), TCL_OK) << Result();
    // The stored spacing is the negative of the one given, in scaled units: 0.5 at a scale of 1e-4
    // becomes -0.5e-4.
    ASSERT_EQ(Run("line y.dir location=2 spacing=0.5"), TCL_OK) << Result();
    ASSERT_EQ(Run("line z.dir location=-3 spacing=0"), TCL_OK) << Result();
    // The scale applies when a command runs, so the line stored earlier keeps 1e-4, while 2000 now
    // gives 2e-4.
    simopts.lengthScale = 1e-7;  // nanometres
    ASSERT_EQ(Run("line x.dir location=2000 spacing=10"), TCL_OK);
    EXPECT_EQ(Result(), "");

    // Two x lines, since the first command named no direction and went to x.
    ASSERT_EQ(TensorInit.xLines.count(), 2);
    const DataLine& a = *TensorInit.xLines[0];
    EXPECT_EQ(a.location, 1e-4);
    EXPECT_EQ(a.spacing, DataLine::kNoSpacing);
    EXPECT_EQ(a.tag, std::optional<std::string>("a"));
    EXPECT_DOUBLE_EQ(TensorInit.xLines[1]->location, 2e-4);
    EXPECT_DOUBLE_EQ(TensorInit.xLines[1]->spacing, -1e-6);

    ASSERT_EQ(TensorInit.yLines.count(), 1);
    EXPECT_EQ(TensorInit.yLines[0]->location, 2e-4);
    EXPECT_EQ(TensorInit.yLines[0]->spacing, -0.5e-4);
    EXPECT_FALSE(TensorInit.yLines[0]->tag.has_value());
    ASSERT_EQ(TensorInit.zLines.count(), 1);
    EXPECT_EQ(TensorInit.zLines[0]->spacing, 0.0);
}

TEST_F(TensorCommands, LineErrorsAddNothing) {
    ASSERT_EQ(Run("line x.dir location=1"), TCL_OK);
    {
        out::Capture cap;
        // Going backwards only drops the line with a message and still returns TCL_OK; repeating a
        // location is an error.
        EXPECT_EQ(Run("line x.dir location=0.5"), TCL_OK);
        EXPECT_EQ(cap.err, "This line is not in increasing order.\nIt will be ignored.\n\n");
    }
    EXPECT_EQ(Run("line x.dir location=1 tag=b"), TCL_ERROR);
    EXPECT_EQ(Result(), "line: location 1 repeats that of the last x line, which would give cells of zero length");
    EXPECT_EQ(Run("line x.dir y.dir location=2"), TCL_ERROR);
    // 1e400 is beyond the range of a double.
    EXPECT_EQ(Run("line x.dir location=1e400"), TCL_ERROR);
    EXPECT_EQ(Run("line x.dir location=2 bogus=1"), TCL_ERROR);
    EXPECT_EQ(TensorInit.xLines.count(), 1);
    EXPECT_EQ(TensorInit.yLines.count(), 0);
}

TEST_F(TensorCommands, RegionRecordsMaterialTagsAndAniso) {
    oxide->AddAlias("SiO2");
    ASSERT_EQ(Run("region silicon xlo=a xhi=b ylo=c yhi=d zlo=e zhi=f"), TCL_OK) << Result();
    // The alias was added as SiO2 and is found here in lower case.
    ASSERT_EQ(Run("region sio2 xhi=b aniso"), TCL_OK) << Result();
    ASSERT_EQ(TensorInit.regions.count(), 2);
    const UserReg& r = *TensorInit.regions[0];
    EXPECT_EQ(r.material, silicon);
    EXPECT_EQ(r.aniso, 0);
    EXPECT_EQ(r.mesh, nullptr);
    const char* tags[6] = {"a", "b", "c", "d", "e", "f"};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(r.tag[s], std::optional<std::string>(tags[s])) << s;
    const UserReg& o = *TensorInit.regions[1];
    EXPECT_EQ(o.material, oxide);
    EXPECT_EQ(o.aniso, 1);
    EXPECT_FALSE(o.tag[UserReg::kXlo].has_value());
    EXPECT_EQ(o.tag[UserReg::kXhi], std::optional<std::string>("b"));
}

TEST_F(TensorCommands, RegionErrorsAddNothing) {
    EXPECT_EQ(Run("region xlo=a"), TCL_ERROR);
    EXPECT_EQ(Result(), "A material must be specified with the region command");
    EXPECT_EQ(Run("region silicon oxide"), TCL_ERROR);
    EXPECT_EQ(Run("region nosuchmaterial"), TCL_ERROR);
    EXPECT_EQ(TensorInit.regions.count(), 0);
}

TEST_F(TensorCommands, LinesAndRegionsExpand) {
    ASSERT_EQ(Run("line x.dir location=0 spacing=0.25 tag=s; line x.dir location=1 spacing=0.25 tag=e; "
                  "region silicon xlo=s xhi=e"),
              TCL_OK)
        << Result();
    // Four steps of 0.25 give points 0 to 4. Line e has index 4, and the high bound is one past
    // it, 5.
    TensorInit.Expand(1);
    EXPECT_EQ(TensorInit.nx, 5);
    EXPECT_EQ(TensorInit.regions[0]->bound[UserReg::kXhi], 5);
}

}  // namespace
