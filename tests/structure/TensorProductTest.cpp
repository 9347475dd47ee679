#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Location.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/TensorProduct.h"

namespace {

const double um = 1e-4;
const double kNone = DataLine::kNoSpacing;

std::vector<double> Values(const VectorDynamic& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

class TensorProductTest : public ::testing::Test {
protected:
    // Adds lines given as (location, spacing) in um: a spacing < 0 means none.
    void Lines(TensorProduct::Direction d, std::vector<std::pair<double, double>> lines,
               std::vector<const char*> tags = {}) {
        for (size_t i = 0; i < lines.size(); ++i) {
            double sp = lines[i].second < 0 ? kNone : -lines[i].second * um;
            std::optional<std::string> tag;
            if (i < tags.size() && tags[i] != nullptr) tag = tags[i];
            tp_.AddLine(d, lines[i].first * um, sp, tag);
        }
    }
    UserReg* Region(std::vector<const char*> tags) {
        auto* r = new UserReg(MakeMaterial("Silicon"), 0);
        for (int s = 0; s < 6 && s < static_cast<int>(tags.size()); ++s)
            if (tags[s] != nullptr) r->tag[s] = tags[s];
        tp_.AddRegion(r);
        return r;
    }
    std::vector<int> Indexes(const DataLineList& lines) {
        std::vector<int> at;
        for (const DataLine* l : lines) at.push_back(l->index);
        return at;
    }

    TensorProduct tp_;
};

TEST_F(TensorProductTest, LinesWithoutSpacingTakeTheShorterNeighbouringInterval) {
    // 0, 1, 3 um: spacings 1, 1, 2; the first interval has no inner point, the second one at
    // 1 + 2 * 3/7 (n = 1, ratio 4/3, first 3/7).
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}, {3, -1}});
    out::Capture cap;
    TensorProduct::LineExpand(1, tp_.xLines, tp_.x);
    std::vector<double> x = Values(tp_.x);
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 1 * um);
    EXPECT_NEAR(x[2], (1 + 2.0 * 3 / 7) * um, 1e-15);
    EXPECT_EQ(x[3], 3 * um);
    EXPECT_EQ(Indexes(tp_.xLines), (std::vector<int>{0, 1, 3}));
    std::vector<double> used;
    for (const DataLine* l : tp_.xLines) used.push_back(l->spacing / um);
    EXPECT_NEAR(used[0], 1, 1e-12);
    EXPECT_NEAR(used[1], 1, 1e-12);
    EXPECT_NEAR(used[2], 2, 1e-12);
    EXPECT_EQ(cap.out, "");
}

TEST_F(TensorProductTest, GivenSpacings) {
    // Uniform: 0.1 um over 1 um is ten equal parts.
    Lines(TensorProduct::kX, {{0, 0.1}, {1, 0.1}});
    // Graded: 1 um growing to 4 um over 10 um grows by the largest factor, 1.5, from 8/65 of the length.
    Lines(TensorProduct::kY, {{0, 1}, {10, 4}});
    // A spacing of 0 gives no inner point on either side; a given spacing larger than its interval is
    // kept on the line (it is not capped) and reaches the length.
    Lines(TensorProduct::kZ, {{0, -1}, {1, 0}, {2, -1}, {3, 5}});
    TensorProduct::LineExpand(1, tp_.xLines, tp_.x);
    TensorProduct::LineExpand(1, tp_.yLines, tp_.y);
    TensorProduct::LineExpand(1, tp_.zLines, tp_.z);

    std::vector<double> x = Values(tp_.x);
    ASSERT_EQ(x.size(), 11u);
    for (int k = 0; k <= 10; ++k) EXPECT_NEAR(x[k], 0.1 * k * um, 1e-15) << k;

    std::vector<double> y = Values(tp_.y);
    ASSERT_EQ(y.size(), 5u);
    double part = 10 * 8.0 / 65;
    for (int k = 1; k < 5; ++k) {
        EXPECT_NEAR(y[k] - y[k - 1], part * um, 1e-14) << k;
        part *= 1.5;
    }
    EXPECT_EQ(y[4], 10 * um);

    EXPECT_EQ(Values(tp_.z), (std::vector<double>{0, 1 * um, 2 * um, 3 * um}));
    EXPECT_NEAR(tp_.zLines[3]->spacing, 5 * um, 1e-18);
}

TEST_F(TensorProductTest, InnerPointsArePlacedFromTheIntervalStart) {
    // Summing 40 steps of 0.01 um from -0.2 um misses 0 by rounding; placed
    // from the start, the middle of the symmetric interval is 0 exactly,
    // and the graded intervals on both sides still end on their lines.
    Lines(TensorProduct::kY, {{-1, 0.05}, {-0.2, 0.01}, {0.2, 0.01}, {1, 0.05}});
    TensorProduct::LineExpand(1, tp_.yLines, tp_.y);
    std::vector<double> y = Values(tp_.y);
    int middle = tp_.yLines[1]->index + 20;
    ASSERT_EQ(tp_.yLines[2]->index - tp_.yLines[1]->index, 40);
    EXPECT_EQ(y[static_cast<size_t>(middle)], 0.0);
    for (int k = 1; k < 40; ++k)
        EXPECT_NEAR(y[static_cast<size_t>(tp_.yLines[1]->index + k)], (-0.2 + 0.01 * k) * um, 1e-18) << k;
    for (size_t k = 1; k < y.size(); ++k) EXPECT_GT(y[k], y[k - 1]) << k;
    // Graded: each step 1.5 times the last, from 8/65 of the length.
    Lines(TensorProduct::kX, {{0, 1}, {10, 4}});
    TensorProduct::LineExpand(1, tp_.xLines, tp_.x);
    std::vector<double> x = Values(tp_.x);
    ASSERT_EQ(x.size(), 5u);
    double at = 0.0, part = 10 * 8.0 / 65;
    for (int k = 1; k < 4; ++k) {
        at += part;
        part *= 1.5;
        EXPECT_NEAR(x[static_cast<size_t>(k)], at * um, 1e-16) << k;
    }
}

TEST_F(TensorProductTest, DropUntaggedKeepsTheOtherRegionsAndTheLines) {
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}}, {"a", "b"});
    UserReg* good = Region({"a", "b"});
    Region({"a", "gone"});
    Region({"nope", "b"});
    try {
        tp_.DropUntagged();
        ADD_FAILURE() << "missing tags were accepted";
    } catch (const TervanError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Xhi tag not found gone: the silicon region was dropped, enter it again\n"
                  "Xlo tag not found nope: the silicon region was dropped, enter it again\n"
                  "The lines and the other regions stay pending until an init builds (nothing else clears them): "
                  "enter only the missing line and the dropped region; a pending tag keeps its first location");
    }
    ASSERT_EQ(tp_.regions.count(), 1);
    EXPECT_EQ(tp_.regions[0], good);
    EXPECT_EQ(tp_.xLines.count(), 2);
    tp_.DropUntagged();  // nothing left to drop
    EXPECT_EQ(tp_.regions.count(), 1);
}

TEST_F(TensorProductTest, ExpandingAgainGivesTheSameGrid) {
    // The given 1.5 um of the middle line is not capped by its 1 um interval, so the interval after it
    // starts from 1.5 um; an expansion that started from the used spacings would cap it.
    Lines(TensorProduct::kX, {{0, -1}, {1, 1.5}, {4, -1}});
    tp_.Expand(1);
    std::vector<double> first = Values(tp_.x);
    tp_.Expand(1);
    EXPECT_EQ(Values(tp_.x), first);
    EXPECT_EQ(first.size(), 4u);
}

TEST_F(TensorProductTest, ListingUnlessQuiet) {
    Lines(TensorProduct::kX, {{0, 0.5}, {1, 0.5}});
    out::Capture cap;
    TensorProduct::LineExpand(0, tp_.xLines, tp_.x);
    EXPECT_EQ(cap.out, "0\t0\n1\t5e-05\n2\t0.0001\n");
}

TEST_F(TensorProductTest, FewerThanTwoLinesGiveTheSingleCoordinateZero) {
    Lines(TensorProduct::kX, {{2, -1}});
    out::Capture cap;
    tp_.Expand(0);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(Values(tp_.x), std::vector<double>{0.0});
    EXPECT_EQ(tp_.xLines[0]->index, 0);
    EXPECT_EQ(Values(tp_.y), std::vector<double>{0.0});
    EXPECT_EQ(Values(tp_.z), std::vector<double>{0.0});
    EXPECT_EQ(tp_.nx, 1);
    EXPECT_EQ(tp_.ny, 1);
    EXPECT_EQ(tp_.nz, 1);
}

TEST_F(TensorProductTest, AddLineRefusesOrDrops) {
    struct Epsilon {
        double old = Location::epsilon;
        Epsilon() { Location::epsilon = 1e-12; }
        ~Epsilon() { Location::epsilon = old; }
    } epsilon;
    Lines(TensorProduct::kY, {{0, -1}, {1, -1}});
    {
        out::Capture cap;
        EXPECT_FALSE(tp_.AddLine(TensorProduct::kY, 0.5 * um, kNone, std::nullopt));
        EXPECT_EQ(cap.err, "This line is not in increasing order.\nIt will be ignored.\n\n");
    }
    try {
        tp_.AddLine(TensorProduct::kY, 1 * um, kNone, std::string("t"));
        ADD_FAILURE() << "a repeated location was accepted";
    } catch (const TervanError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line: location 1 repeats that of the last y line, which would give cells of zero length");
    }
    EXPECT_THROW(tp_.AddLine(TensorProduct::kY, 1 * um + 1e-13, kNone, std::nullopt), TervanError);
    EXPECT_THROW(tp_.AddLine(TensorProduct::kY, HUGE_VAL, kNone, std::nullopt), TervanError);
    EXPECT_THROW(tp_.AddLine(TensorProduct::kY, 2 * um, -HUGE_VAL, std::nullopt), TervanError);
    EXPECT_EQ(tp_.yLines.count(), 2);
    // Another direction is not affected by the y lines.
    EXPECT_TRUE(tp_.AddLine(TensorProduct::kX, 0.5 * um, kNone, std::nullopt));
    EXPECT_TRUE(tp_.AddLine(TensorProduct::kY, 1 * um + 1e-11, kNone, std::nullopt));
}

TEST_F(TensorProductTest, ExpandMapsTagsToIndexBounds) {
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}, {3, -1}, {4, -1}}, {"top", "mid", "bot", "mid"});
    Lines(TensorProduct::kY, {{0, 0.5}, {1, 0.5}}, {"left", "right"});
    UserReg* full = Region({"top", "bot", "left", "right"});
    UserReg* noHigh = Region({"mid", nullptr, nullptr, "right"});
    UserReg* dup = Region({"mid", "mid"});
    tp_.Expand(1);
    // x coordinates 0, 1, 2, 3, 4 (every spacing capped to 1), line indexes 0, 1, 3, 4; y 0, 0.5, 1.
    EXPECT_EQ(Indexes(tp_.xLines), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(tp_.nx, 5);
    EXPECT_EQ(tp_.ny, 3);
    EXPECT_EQ(tp_.nz, 1);
    EXPECT_EQ(std::vector<int>(full->bound, full->bound + 6), (std::vector<int>{0, 4, 0, 3, 0, 1}));
    EXPECT_EQ(std::vector<int>(noHigh->bound, noHigh->bound + 6), (std::vector<int>{1, 1, 0, 3, 0, 1}));
    // Two lines with one tag: the first in command order.
    EXPECT_EQ(std::vector<int>(dup->bound, dup->bound + 2), (std::vector<int>{1, 2}));
}

TEST_F(TensorProductTest, ExpandSetsTheDimensionOfTheCurrentStructure) {
    FieldServer f("T");
    FieldServer* old = fs;
    fs = &f;
    struct Case {
        std::vector<TensorProduct::Direction> dirs;
        int dimension;
    } cases[] = {{{TensorProduct::kX}, 1},
                 {{TensorProduct::kX, TensorProduct::kY}, 2},
                 {{TensorProduct::kY}, 2},
                 {{TensorProduct::kZ}, 3}};
    for (const Case& c : cases) {
        tp_.clear();
        f.SetDimension(0);
        for (TensorProduct::Direction d : c.dirs) Lines(d, {{0, -1}, {1, -1}});
        tp_.Expand(1);
        EXPECT_EQ(tp_.Dimension(), c.dimension);
        EXPECT_EQ(f.dimension(), c.dimension);
    }
    fs = old;
}

TEST_F(TensorProductTest, MissingTagRefusesAndChangesNothing) {
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}, {3, -1}}, {"a", "b", "c"});
    Lines(TensorProduct::kY, {{0, -1}, {2, -1}}, {"l", "r"});
    UserReg* good = Region({"a", "c", "l", "r"});
    Region({"a", "nox", "l", "r", "zz"});   // the later missing tag wins: Zlo
    Region({"nope"});                        // a later region is not reached
    tp_.x = 7.0;
    int nx = tp_.nx;
    try {
        tp_.Expand(0);
        ADD_FAILURE() << "a missing tag was accepted";
    } catch (const TervanError& e) {
        EXPECT_EQ(std::string(e.what()), "Zlo tag not found zz");
    }
    EXPECT_EQ(tp_.nx, nx);
    EXPECT_EQ(tp_.x[0], 7.0);
    EXPECT_EQ(Indexes(tp_.xLines), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(std::vector<int>(good->bound, good->bound + 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));

    // Each of the six messages, and a tag looked up only in its own direction.
    const char* const messages[6] = {"Xlo tag not found l", "Xhi tag not found l", "Ylo tag not found a",
                                     "Yhi tag not found a", "Zlo tag not found a", "Zhi tag not found a"};
    for (int s = 0; s < 6; ++s) {
        tp_.regions.clear();
        std::vector<const char*> tags(6, nullptr);
        tags[s] = s < 2 ? "l" : "a";
        Region(tags);
        try {
            tp_.Expand(1);
            ADD_FAILURE() << messages[s];
        } catch (const TervanError& e) {
            EXPECT_EQ(std::string(e.what()), messages[s]);
        }
    }
}

TEST_F(TensorProductTest, ClearEmptiesTheInput) {
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}});
    Lines(TensorProduct::kZ, {{0, -1}});
    Region({});
    tp_.clear();
    EXPECT_EQ(tp_.xLines.count() + tp_.yLines.count() + tp_.zLines.count() + tp_.regions.count(), 0);
    EXPECT_EQ(tp_.Dimension(), 1);
    // Lines are accepted again from any location.
    EXPECT_TRUE(tp_.AddLine(TensorProduct::kX, -5 * um, kNone, std::nullopt));
}

TEST_F(TensorProductTest, TagMap) {
    Lines(TensorProduct::kX, {{0, -1}, {1, -1}, {2, -1}}, {nullptr, "Tag", "tag"});
    TensorProduct::LineExpand(1, tp_.xLines, tp_.x);
    EXPECT_EQ(TensorProduct::TagMap(tp_.xLines, nullptr), -1);
    EXPECT_EQ(TensorProduct::TagMap(tp_.xLines, "tag"), 2);
    EXPECT_EQ(TensorProduct::TagMap(tp_.xLines, "TAG"), -2);
    EXPECT_EQ(TensorProduct::TagMap(tp_.xLines, ""), -2);
}

}  // namespace
