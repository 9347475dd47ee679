/*
 * Runs DevController::Adapt on a small line mesh, first with no variable set up for regridding and
 * then with one. The fixture swaps the global fs for its own field server, so each test calls
 * Line() before it makes a controller.
 */
#include "device/DevController.h"

#include <gtest/gtest.h>

#include "../pde/SolverFixture.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Edge.h"
#include "shell/Output.h"

namespace {

class DevControllerTest : public solvertest::SolverFixture {
protected:
    void Line() {
        Build(1);
        for (int i = 0; i < 4; ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, i, 0), evaltest::NodeAt(*mesh_, i + 1, 0));
        saved_ = fs;
        fs = f_.get();
    }
    void TearDown() override {
        // The global goes back first, while the fixture's server has not yet been through the base
        // teardown.
        fs = saved_;
        SolverFixture::TearDown();
    }

private:
    FieldServer* saved_ = nullptr;
};

// Regridding zeroes (or makes) "Error" and "ErrDose"; with a variable
// named for regridding it reports that adaptation is not available.
TEST_F(DevControllerTest, AdaptZeroesTheErrorFieldsAndReportsAdaptationUnavailable) {
    Line();
    auto* err = new RealData(*f_, Element::kNode, "Error");
    *err = 3.0;
    DevController c(interp().interp());
    {
        out::Capture cap;
        c.Adapt(0);
        // No variable asks for regridding yet, so the fields are reset without a message.
        EXPECT_EQ(cap.out, "");
    }
    ASSERT_NE(f_->RealFindMatch("ErrDose"), nullptr);
    for (Node* n : mesh_->Nodes()) {
        EXPECT_EQ((*err)[*n], 0.0);
        EXPECT_EQ((*f_->RealFindMatch("ErrDose"))[*n], 0.0);
    }
    Values("u");
    Pdb({"Silicon", "Grid", "u", "diff.regrid"}, "1");
    out::Capture cap;
    c.Adapt(0);
    EXPECT_EQ(cap.out, "device regrid: error-driven adaptation is not available yet\n");
}

}  // namespace
