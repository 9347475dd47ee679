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
        StructureHold::Run command("select");
        StructureHold hold(&a, "Main", "select");
        // A command run from the holder's user code is another run.
        StructureHold::Run nested("struct clear");
        EXPECT_EQ(Refusal(&a, "struct clear"), "struct clear: refused while select holds the structure Main");
        EXPECT_EQ(Refusal(&b, "struct clear"), "");
        EXPECT_EQ(Refusal(nullptr, "fs add"), "");
        {
            // A different holder nests; the innermost one on the structure is named.
            StructureHold inner(&a, "Main", "struct dump");
            StructureHold::Run deeper("init");
            EXPECT_EQ(Refusal(&a, "init"), "init: refused while struct dump holds the structure Main");
        }
        EXPECT_EQ(StructureHold::Count(), 1);
    }
    EXPECT_EQ(StructureHold::Count(), 0);
    EXPECT_FALSE(StructureHold::Held(&a));
}

TEST(StructureHold, TheHoldingRunItselfIsNotRefusedAndItsHoldsMoveWithTheStructure) {
    int old = 0, fresh = 0, other = 0;
    StructureHold::Run outer("select");
    StructureHold select(&old, "Main", "select");
    {
        StructureHold::Run step("deposit");
        StructureHold hold(&old, "Main", "deposit");
        StructureHold elsewhere(&other, "Other", "etch");
        // The step's own remeshing may replace the structure; the select
        // of the outer run still refuses it.
        try {
            StructureHold::Refuse(&old, "replacing the structure");
            ADD_FAILURE() << "the outer run's hold did not refuse";
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), "replacing the structure: refused while select holds the structure Main");
        }
        StructureHold::Move(&old, &fresh, "Main");
        EXPECT_TRUE(StructureHold::Held(&fresh));
        EXPECT_TRUE(StructureHold::Held(&other));
        // Only the step's hold moved; the outer run's hold stays on old.
        EXPECT_TRUE(StructureHold::Held(&old));
        {
            StructureHold::Run nested("struct clear");
            EXPECT_EQ(Refusal(&fresh, "init"), "init: refused while deposit holds the structure Main");
        }
        EXPECT_EQ(Refusal(&fresh, "init"), "");
    }
    EXPECT_FALSE(StructureHold::Held(&fresh));
    EXPECT_EQ(StructureHold::Count(), 1);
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
    StructureHold::Run command("select");
    StructureHold hold(&old, "Main", "diffuse");
    hold.Release();
    {
        StructureHold::Run composed("struct gmsh_read");
        // What the holder composes itself between its stretches is not refused.
        EXPECT_EQ(Refusal(&old, "struct gmsh_read"), "");
    }
    hold.Take(&fresh, "Main");
    EXPECT_FALSE(StructureHold::Held(&old));
    StructureHold::Run nested("struct clear");
    EXPECT_NE(Refusal(&fresh, "struct clear"), "");
}

TEST(StructureHold, ACompositionsOwnCallsContinueItsRunAndNothingElseDoes) {
    int a = 0;
    StructureHold::Run flash("flash");
    StructureHold hold(&a, "Main", "flash");
    {
        StructureHold::Composed call("diffuse");
        {
            // A trace or a procedure run before the called command itself
            // is a run of its own, and it leaves the mark in place.
            StructureHold::Run traced("fs");
            EXPECT_EQ(Refusal(&a, "fs add"), "fs add: refused while flash holds the structure Main");
        }
        StructureHold::Run diffuse("diffuse");
        EXPECT_EQ(Refusal(&a, "diffuse"), "");
        {
            // The mark is used once: diffuse's own user code is refused.
            StructureHold::Run again("diffuse");
            EXPECT_EQ(Refusal(&a, "diffuse"), "diffuse: refused while flash holds the structure Main");
        }
    }
    StructureHold::Run later("diffuse");
    EXPECT_EQ(Refusal(&a, "diffuse"), "diffuse: refused while flash holds the structure Main");
}
