/*
 * Checks how UpdateReport objects merge and which MorOpt switches start on. Report() gives the
 * update and the right-hand side the same maximum and label, so one call feeds both halves of
 * Combine, which returns a reference and can be chained.
 */
#include <gtest/gtest.h>

#include "batch/SolverTypes.h"

namespace {

UpdateReport Report(double max, const char* where, double squares = 0.0, int limited = 0) {
    UpdateReport r;
    r.updateMax = max;
    r.updateWhere = where;
    r.updateSquares = squares;
    r.rhsMax = max;
    r.rhsWhere = where;
    r.limited = limited;
    return r;
}

TEST(UpdateReport, CombiningKeepsTheEarlierLabelOnATie) {
    UpdateReport tie;
    tie.Combine(Report(2, "a")).Combine(Report(2, "b"));
    EXPECT_EQ(tie.updateWhere, "a");
    EXPECT_EQ(tie.rhsWhere, "a");

    UpdateReport grow;
    // The squares add up, 1.5 + 2.0 + 0.0 = 3.5, and so does limited, while the last report's 0.5
    // is below 3 and leaves the label "b".
    grow.Combine(Report(1, "a", 1.5)).Combine(Report(3, "b", 2.0, 1)).Combine(Report(0.5, "c"));
    EXPECT_EQ(grow.updateMax, 3);
    EXPECT_EQ(grow.updateWhere, "b");
    EXPECT_EQ(grow.updateSquares, 3.5);
    EXPECT_EQ(grow.limited, 1);

    UpdateReport none;
    EXPECT_EQ(none.updateMax, 0.0);
    EXPECT_EQ(none.updateSquares + none.rhsSquares + none.rhsMax, 0.0);
    EXPECT_EQ(none.updateWhere, "");
    EXPECT_EQ(none.limited, 0);

    std::string label;
    UpdateReport::SetLabel(label, std::string(400, 'x'));
    EXPECT_EQ(label.size(), 255u);
}

TEST(MorOpt, BothSwitchesAreOnAtStart) {
    EXPECT_EQ(MorOpt[kLumpedElements], 1);
    EXPECT_EQ(MorOpt[kQuadDerivatives], 1);
}

}  // namespace
