#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "adapt/KeepIntegral.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "topography/PatchDose.h"

namespace {

std::vector<Element*> Cells(Mesh& m) {
    std::vector<Element*> out;
    ElementIter it = m.elements();
    while (++it)
        if (Element* e = it.current()) out.push_back(e);
    return out;
}

// Old cells over [0, 1] x [0, 1] (four columns) holding x^2 at their
// nodes, so that their field is the chord of x^2 between the columns'
// lines, whatever the row; a patch of other cells over [0.3, 1] x [0, 1]
// (three columns, a mesh of its own) holding x^2 at its nodes too, whose
// chords lie above the old ones.
class PatchDose : public ::testing::Test {
protected:
    PatchDose() : f_("patch") {
        f_.SetDimension(2);
        old_ = &f_.MakeBulk(*MakeMaterial("Oxide"));
        patch_ = &f_.MakeBulk(*MakeMaterial("Nitride"));
        meshtest::Rect(*old_, 0, 1, 4, 0, 1, 2);
        meshtest::Rect(*patch_, 0.3, 1, 3, 0, 1, 3);
        field_ = new RealData(f_, Element::kNode, "Dopant");
        for (Mesh* m : {old_, patch_})
            for (Node* n : m->Nodes()) (*field_)[*n] = n->point()->x() * n->point()->x();
    }

    FieldServer f_;
    Mesh* old_ = nullptr;
    Mesh* patch_ = nullptr;
    RealData* field_ = nullptr;
};

// By hand: the chord's integral from 0.3 to 1 (0.1 at 0.3 on the chord
// from 0.0625 to 0.25), times the height 1.
constexpr double kHand = 0.2 * (0.1 + 0.25) / 2 + 0.25 * (0.25 + 0.5625) / 2 + 0.25 * (0.5625 + 1.0) / 2;

TEST_F(PatchDose, OldIntegralOverThePatchIsTheOldChordsIntegralOverItsArea) {
    const std::vector<double> got = OldIntegralsOver({field_}, Cells(*patch_), Cells(*old_));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], kHand, 1e-14);
    // Only the overlap counts: a patch beside the old cells takes nothing.
    FieldServer other("beside");
    other.SetDimension(2);
    Mesh& away = other.MakeBulk(*MakeMaterial("Oxide"));
    meshtest::Rect(away, 2, 3, 1, 0, 1, 1);
    EXPECT_EQ(OldIntegralsOver({field_}, Cells(away), Cells(*old_)), std::vector<double>{0.0});
}

// The new nodes (off the patch's left side) at 2 or 0.9 times x^2: too
// much is taken off by one factor for all of them, too little added
// within their range; the nodes on the left side keep their values.
TEST_F(PatchDose, NewNodesGiveTheOldIntegralBackAndTheOthersKeepTheirValues) {
    const std::vector<Element*> cells = Cells(*patch_);
    std::vector<Node*> free, kept;
    for (Node* n : patch_->Nodes()) (n->point()->x() > 0.31 ? free : kept).push_back(n);
    for (double factor : {2.0, 0.9}) {
        std::vector<double> before;
        for (Node* n : free) {
            (*field_)[*n] = factor * n->point()->x() * n->point()->x();
            before.push_back((*field_)[*n]);
        }
        ASSERT_EQ(CellIntegral(cells, *field_) > kHand, factor > 1.0);
        KeepPatchIntegrals(f_, cells, free, f_, Cells(*old_));
        EXPECT_NEAR(CellIntegral(cells, *field_), kHand, 1e-14) << factor;
        for (Node* n : kept) EXPECT_DOUBLE_EQ((*field_)[*n], 0.09) << factor;
        const double low = *std::min_element(before.begin(), before.end());
        const double high = *std::max_element(before.begin(), before.end());
        const double scale = (*field_)[*free[0]] / before[0];
        for (size_t k = 0; k < free.size(); ++k) {
            const double v = (*field_)[*free[k]];
            if (factor > 1.0) {
                EXPECT_NEAR(v, scale * before[k], 1e-15) << k;
            } else {
                EXPECT_GE(v, before[k]) << k;
                EXPECT_LE(v, high) << k;
            }
            EXPECT_GE(v, factor > 1.0 ? 0.0 : low) << k;
        }
    }
}

// The nodes on the patch's left side hold far more than the old chords
// there (a row the new cells draw out over more area than the old ones
// did): scaled down to zero, the new nodes still leave an excess, which is
// answered as it is and then taken from all the patch's corners, each
// value staying within the range the corners spanned. A patch its new
// nodes can give back leaves nothing.
TEST_F(PatchDose, AnExcessTheNewNodesCannotGiveBackIsTakenFromTheCorners) {
    const std::vector<Element*> cells = Cells(*patch_);
    std::vector<Node*> free;
    for (Node* n : patch_->Nodes()) {
        const bool onLeft = n->point()->x() < 0.31;
        if (!onLeft) free.push_back(n);
        (*field_)[*n] = onLeft ? 10.0 : 0.5;
    }
    const std::vector<std::pair<RealData*, double>> left =
        KeepPatchIntegrals(f_, cells, free, f_, Cells(*old_));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].first, field_);
    for (Node* n : free) EXPECT_EQ((*field_)[*n], 0.0);
    // What the left side's nodes alone hold, with every other node at zero.
    EXPECT_NEAR(left[0].second, CellIntegral(cells, *field_) - kHand, 1e-14);
    ASSERT_GT(left[0].second, 0.0);
    TakeExcessAround(left, CornersOf(cells));
    EXPECT_NEAR(CellIntegral(cells, *field_), kHand, 1e-13);
    for (Node* n : patch_->Nodes()) {
        EXPECT_GE((*field_)[*n], 0.0);
        EXPECT_LE((*field_)[*n], 10.0);
    }

    for (Node* n : patch_->Nodes()) (*field_)[*n] = 2.0 * n->point()->x() * n->point()->x();
    EXPECT_TRUE(KeepPatchIntegrals(f_, cells, free, f_, Cells(*old_)).empty());
}

// The new nodes at twice x^2, one of them a rounding below zero (a node
// interpolated a hair off the side of an old cell whose corners there hold
// nothing): that value stands for zero, and the new nodes still give the
// old integral back, none of them below zero. A value truly below zero
// (a tenth of the old cells' largest) is a field of both signs, which the
// new nodes leave as it is.
TEST_F(PatchDose, ANewValueARoundingBelowZeroStandsForZero) {
    const std::vector<Element*> cells = Cells(*patch_);
    std::vector<Node*> free;
    for (Node* n : patch_->Nodes())
        if (n->point()->x() > 0.31) free.push_back(n);
    for (const double low : {-3e-16, -0.1}) {
        for (Node* n : free) (*field_)[*n] = 2.0 * n->point()->x() * n->point()->x();
        (*field_)[*free[0]] = low;
        std::vector<double> before;
        for (Node* n : free) before.push_back((*field_)[*n]);
        const double held = CellIntegral(cells, *field_);
        ASSERT_GT(held, kHand);
        KeepPatchIntegrals(f_, cells, free, f_, Cells(*old_));
        if (low > -1e-12) {
            EXPECT_NEAR(CellIntegral(cells, *field_), kHand, 1e-14);
            for (Node* n : free) EXPECT_GE((*field_)[*n], 0.0);
        } else {
            EXPECT_EQ(CellIntegral(cells, *field_), held);
            for (size_t k = 0; k < free.size(); ++k) EXPECT_EQ((*field_)[*free[k]], before[k]) << k;
        }
    }
}

}  // namespace
