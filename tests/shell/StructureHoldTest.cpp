#include "shell/StructureHold.h"

#include <gtest/gtest.h>

#include "shell/Error.h"

namespace {

std::string Refusal(const void* structure, const std::string& command) {
    try {
        StructureHold::Refuse(structure, command);
    } catch (const TervanError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(StructureHold, RefusesOnlyTheHeldStructureWhileTheGuardLives) {
    int a = 0, b = 0;
    {
        StructureHold hold(&a, "Main", "select");
        EXPECT_EQ(Refusal(&a, "struct clear"), "struct clear: refused while select holds the structure Main");
        EXPECT_EQ(Refusal(&b, "struct clear"), "");
        EXPECT_EQ(Refusal(nullptr, "fs add"), "");
        {
            // A different holder nests; the innermost one on the structure is named.
            StructureHold inner(&a, "Main", "struct dump");
            EXPECT_EQ(Refusal(&a, "init"), "init: refused while struct dump holds the structure Main");
        }
        EXPECT_EQ(StructureHold::Count(), 1);
    }
    EXPECT_EQ(StructureHold::Count(), 0);
    EXPECT_FALSE(StructureHold::Held(&a));
}

TEST(StructureHold, SameHolderTwiceIsRefusedAndLeavesTheFirstInForce) {
    int a = 0;
    StructureHold hold(&a, "Main", "struct dump");
    EXPECT_THROW(StructureHold again(&a, "Main", "struct dump"), TervanError);
    EXPECT_EQ(StructureHold::Count(), 1);
    EXPECT_TRUE(StructureHold::Held(&a));
}

TEST(StructureHold, ReleaseLetsTheHolderReplaceItsStructureAndTakeTheNewOne) {
    int old = 0, fresh = 0;
    StructureHold hold(&old, "Main", "diffuse");
    hold.Release();
    // What the holder composes itself between its stretches is not refused.
    EXPECT_EQ(Refusal(&old, "struct gmsh_read"), "");
    hold.Take(&fresh, "Main");
    EXPECT_FALSE(StructureHold::Held(&old));
    EXPECT_NE(Refusal(&fresh, "struct clear"), "");
}
