/*
 * Checks that an expression evaluated at the nodes of a mesh fills a node field with the right
 * values, and that a refused expression leaves that field alone. Build makes the mesh, the linear
 * field Q and the output field, and each test compares the output with values worked out from the
 * node positions. Q is linear, so its gradient is the same in every cell and the average over the
 * cells around a node is exact.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <memory>
#include <string>

#include "../mesh/MeshTestSupport.h"
#include "expr/ExprStore.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "plot/NodeEvaluation.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/TclInterp.h"

namespace {

// A silicon mesh of triangles (2D) or tetrahedra (3D) over a box of 1 cm,
// with the node field Q = 3x + 5y + 7z (x, y, z in centimetres).
class NodeEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        interp_ = std::make_unique<TclInterp_cl>(Tcl_CreateInterp(), 1);
        before_ = GlobalExpr.LiveCount();
    }
    void TearDown() override {
        // The fields go first, then the interpreter; only then must the count of live expression
        // nodes be back at its value from SetUp.
        f_.reset();
        interp_.reset();
        EXPECT_EQ(GlobalExpr.LiveCount(), before_) << "nodes left held";
    }

    Mesh& Build(int dim) {
        f_ = std::make_unique<FieldServer>("NodeEvaluation");
        f_->SetDimension(dim);
        Mesh& m = f_->MakeBulk(*MakeMaterial("Silicon"));
        if (dim == 2)
            meshtest::Rect(m, 0, 1, 2, 0, 1, 2);
        else
            meshtest::Cube(m, 0.0);
        m.SetDim(dim);
        m.BuildBoundary();
        auto* q = new RealData(*f_, Element::kNode, "Q");
        for (Node* n : m.Nodes()) (*q)[*n] = 3 * n->position().x + 5 * n->position().y + 7 * n->position().z;
        // Filled with -1, which Q never takes on this box, so an untouched output can be told from
        // a written one.
        out_ = new RealData(*f_, Element::kNode, "Out");
        *out_ = -1.0;
        return m;
    }

    // An x inside an expression reads in units of simopts.lengthScale, while node positions are in
    // centimetres.
    static double Microns(double cm) { return cm / simopts.lengthScale; }

    std::unique_ptr<TclInterp_cl> interp_;
    std::unique_ptr<FieldServer> f_;
    RealData* out_ = nullptr;

private:
    long before_ = 0;
};

TEST_F(NodeEvaluation, NodeValuesAndCellAverages) {
    for (int dim : {2, 3}) {
        SCOPED_TRACE(dim);
        Mesh& m = Build(dim);
        // At the nodes themselves.
        EvaluateAtNodes(*interp_, "2*Q + x", m, *out_);
        for (Node* n : m.Nodes()) {
            Location p = n->position();
            EXPECT_NEAR((*out_)[*n], 2 * (3 * p.x + 5 * p.y + 7 * p.z) + Microns(p.x), 1e-6);
        }
        // A gradient needs the cells: every cell around a node, corner and
        // boundary nodes included, gives the same slope.
        const char* text = dim == 2 ? "GradY(Q)*x" : "GradZ(Q)*x";
        double slope = dim == 2 ? 5 : 7;
        EvaluateAtNodes(*interp_, text, m, *out_);
        for (Node* n : m.Nodes()) EXPECT_NEAR((*out_)[*n], slope * Microns(n->position().x), 1e-6);
    }
}

TEST_F(NodeEvaluation, RefusalsLeaveTheField) {
    Mesh& m = Build(2);
    for (const char* text : {"grad(Q)", "nosuchname"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(EvaluateAtNodes(*interp_, text, m, *out_), TervanError);
        for (Node* n : m.Nodes()) EXPECT_EQ((*out_)[*n], -1.0);
    }
    try {
        // The loop above already requires this call to throw; it is repeated here only to read the
        // message.
        EvaluateAtNodes(*interp_, "grad(Q)", m, *out_);
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "using a scalar return on function that did not compute a scalar");
    }
}

}  // namespace
