// TR-BDF2 steps of du/dt = -lambda u on a line of nodes: the stage values
// against their closed forms, the error estimate's re-solve, the published
// time and the step count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SolverFixture.h"
#include "expr/ConstExpr.h"
#include "mesh/Edge.h"
#include "pde/RunCounters.h"
#include "pde/TimeTRBDF.h"

namespace {

using solvertest::SolverFixture;

class TimeTRBDFTest : public SolverFixture {
protected:
    void SetUp() override {
        SolverFixture::SetUp();
        Build(1);
        const double x[] = {0.0, 1e-4, 2e-4};
        for (int i = 0; i < 2; ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, x[i], 0), evaltest::NodeAt(*mesh_, x[i + 1], 0));
        Solve("u");
    }

    // Sets u = u0 everywhere, the equation, and the solver objects.
    void Start(const std::string& equation, double u0) {
        Pdb({"Silicon", "u", "Equation"}, equation);
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) Values("u")[*n] = u0;
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
        stepper = std::make_unique<Time_TRBDF>(*solver, *newton, *matrix, "Test");
        stepper->SetInterp(interp());
    }

    // The value at every node, which must agree.
    double U() {
        double v = NAN;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            if (std::isnan(v)) v = Values("u")[*n];
            EXPECT_NEAR(Values("u")[*n], v, 1e-14);
        }
        return v;
    }

    std::unique_ptr<Time_TRBDF> stepper;
};

constexpr double kGamma = Time_TRBDF::kGamma;

// The trapezoidal stage, the BDF2 stage through it, and the trapezoidal
// re-solve of the last stretch from the intermediate value.
TEST_F(TimeTRBDFTest, StagesMatchTheirClosedForms) {
    const double lambda = 2.0, h = 0.1, u0 = 1.0;
    Start("ddt(u) + 2.0*u", u0);
    const int before = Counters().timeSteps;
    ASSERT_EQ(stepper->Solve(0.0, h), 1);
    EXPECT_EQ(Counters().timeSteps, before + 1);
    const double a = lambda * kGamma * h / 2;
    const double ug = u0 * (1 - a) / (1 + a);
    const double c2 = (2 - kGamma) / (1 - kGamma), c1 = -1 / (kGamma * (1 - kGamma)), c0 = (1 - kGamma) / kGamma;
    const double u1 = -(c1 * ug + c0 * u0) / (c2 + lambda * h);
    EXPECT_NEAR(U(), u1, 1e-13);
    EXPECT_DOUBLE_EQ(SimTimePoint, h);
    const char* published = Tcl_GetVar(interp().interp(), "Time", TCL_GLOBAL_ONLY);
    ASSERT_NE(published, nullptr);
    EXPECT_STREQ(published, "0.1");

    // The estimate re-solves the last stretch with the trapezoidal rule,
    // ug (1 - b) / (1 + b), and compares it with u1; the step keeps u1.
    const double f = stepper->EstimateErrors(h);
    const double b = lambda * (1 - kGamma) * h / 2;
    const double utr = ug * (1 - b) / (1 + b);
    EXPECT_NEAR(U(), u1, 1e-13);
    // Third order: f = (1 / (3 |utr - u1| / (rel |u1| + abs)))^(1/3), then
    // 1 + ln f above 1, at most 2.
    double g = std::cbrt(1.0 / (3 * std::fabs(utr - u1) / (0.01 * std::fabs(u1) + 1e-6 * 1e-5)));
    if (g > 1) g = 1 + std::log(g);
    EXPECT_NEAR(f, std::min(2.0, g), 1e-3 * g);
}

// A solution that does not change has no error: the step may double.
TEST_F(TimeTRBDFTest, NoChangeAllowsTheLargestGrowth) {
    Start("ddt(u)", 3.0);
    ASSERT_EQ(stepper->Solve(0.0, 0.5), 1);
    EXPECT_DOUBLE_EQ(stepper->EstimateErrors(0.5), 2.0);
    EXPECT_NEAR(U(), 3.0, 1e-14);
}

// Larger steps give larger errors and so smaller growth factors.
TEST_F(TimeTRBDFTest, GrowthFallsWithTheStep) {
    std::vector<double> factors;
    for (double h : {0.01, 0.1, 1.0}) {
        Start("ddt(u) + 2.0*u", 1.0);
        ASSERT_EQ(stepper->Solve(0.0, h), 1);
        factors.push_back(stepper->EstimateErrors(h));
        stepper.reset();
        newton.reset();
        solver.reset();
    }
    EXPECT_GE(factors[0], factors[1]);
    EXPECT_GT(factors[1], factors[2]);
}

}  // namespace
