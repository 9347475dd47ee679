// A Newton solve whose matrix reads none of the solved variables loads it
// once: the iterations after the first load the right-hand side alone and
// keep the matrix in hand. Which equations count as linear, and that a
// TR-BDF2 anneal so solved takes the same iterations to the same bits as
// one that loads the matrix at every iteration (a per-iteration script
// forces that). A stage matrix loaded before under the same key (the same
// stage of a constant step on an unchanged grid and numbering, every
// expression fixed) is put back instead of loaded, to the same bits; any
// change that could alter it loads afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SolverFixture.h"
#include "mesh/Coordinate.h"
#include "pde/RunCounters.h"
#include "pde/TimeTRBDF.h"
#include "shell/Output.h"

namespace {

using solvertest::SolverFixture;

// Newton's table without its two timing columns: iteration, linear
// residual, right-hand-side norm, update and where.
std::vector<std::string> TableRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() < 6 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
        std::string row = w[0];
        for (size_t k = 3; k < w.size(); ++k) row += " " + w[k];
        rows.push_back(row);
    }
    return rows;
}

class ConstantJacobianTest : public SolverFixture {
protected:
    // The unit square in 6 cells per side, C fixed to 1 on the left side,
    // C = 0 elsewhere.
    void Grid(const std::string& equation) {
        UnitCells(2, 6);
        Solve("C");
        Pdb({"Silicon", "C", "Equation"}, equation);
        Contact("Left", -1e-9, 1e-9);
        Pdb({"Left", "C", "Equation"}, "C - 1");
        Pdb({"Left", "C", "Fixed"}, "1");
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) Values("C")[*n] = 0.0;
    }

    // The interior node nearest the middle of the square.
    Node& Middle() {
        Node* best = nullptr;
        double d = 1e30;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr || n->HasMark(Element::kOnBoundary)) continue;
            double e = n->position().Distance(Location(0.5e-4, 0.5e-4, 0.0));
            if (e < d) d = e, best = n;
        }
        EXPECT_NE(best, nullptr);
        return *best;
    }

    // What three TR-BDF2 steps left: Newton's iterations, its table
    // (timings left out) and the values.
    struct StepRun {
        int iterations = 0;
        std::vector<std::string> table;
        std::vector<double> profile;
    };

    // Three TR-BDF2 steps of 0.5 s from t = 0 on the grid set up, as Newton
    // runs them or, with full, with a per-iteration script, which keeps the
    // full load at every iteration. set(newton) runs once Newton is made,
    // before(k, dt) ahead of step k, after(stepper) behind each step, and
    // read() once the steps are done. The fixture is set up afresh after.
    StepRun ThreeSteps(bool full, const std::function<void(Newton&)>& set,
                       const std::function<void(int, double&)>& before,
                       const std::function<void(Time_TRBDF&)>& after, const std::function<void()>& read) {
        StepRun run;
        if (SetUpSolver() != 0) {
            ADD_FAILURE() << interp().Result();
            return run;
        }
        newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
        set(*newton);
        if (full) newton->SetDiagnostic("set ::constantJacobianTest 1");
        Time_TRBDF stepper(*solver, *newton, *matrix, "Test");
        stepper.SetInterp(interp());
        const int started = Counters().newtonSteps;
        {
            out::Capture quiet;
            double t = 0.0, dt = 0.5;
            for (int k = 0; k < 3; ++k) {
                before(k, dt);
                for (Solution* x : solver->solveList()) x->Copy(Solution::kValue, Solution::kBeg);
                EXPECT_EQ(stepper.Solve(t, dt), 1);
                after(stepper);
                t += dt;
            }
            run.table = TableRows(quiet.out);
        }
        run.iterations = Counters().newtonSteps - started;
        read();
        run.profile = Profile();
        newton.reset();
        solver.reset();
        TearDown();
        SetUp();
        return run;
    }

    // A node field the equations may read.
    RealData* dfac_ = nullptr;

    std::vector<double> Profile() {
        std::vector<double> v;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) v.push_back(Values("C")[*n]);
        return v;
    }
};

TEST_F(ConstantJacobianTest, OnlyEquationsWhoseMatrixReadsNoSolvedVariableAreConstant) {
    const struct {
        const char* equation;
        bool constant;
    } cases[] = {
        {"ddt(C) - 1e-8*grad(C)", true},
        {"ddt(C) - 1e-8*grad(C) + 3*C - 2", true},
        {"2*ddt(C) - 1e-8*(1 + x)*grad(C) + (1 + y)*C", true},
        {"ddt(C) - 1e-8*(1 + C)*grad(C)", false},       // a factor reads C
        {"ddt(C) - 1e-8*grad(C*C)", false},             // the operand's derivative reads C
        {"ddt(C) - 1e-8*grad(C) + C*C", false},         // a source term's derivative reads C
        {"ddt(C*C) - 1e-8*grad(C)", false},             // a time term's derivative reads C
        {"ddt(C) - 1e-8*exp(0.1*C)*grad(C)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        Grid(c.equation);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        for (TimeDiscType method : {kSteady, kTRStage, kBDFStage}) {
            solver->SetTimeStepMethod(method);
            EXPECT_EQ(solver->JacobianConstant(), c.constant);
        }
        // A small-signal load has no right-hand-side-only form.
        solver->SetTimeStepMethod(kACDisc);
        EXPECT_FALSE(solver->JacobianConstant());
        solver.reset();
        TearDown();
        SetUp();
    }
}


// Three TR-BDF2 steps of a linear diffusion, and of a nonlinear one, each
// twice: as Newton runs it, and with a per-iteration script, which keeps
// the full load at every iteration. The iterations, Newton's table (but for
// its timings) and every value agree bit for bit.
TEST_F(ConstantJacobianTest, RightHandSideOnlyIterationsGiveTheFullLoadsAnswer) {
    for (const char* equation : {"ddt(C) - 1e-9*grad(C)", "ddt(C) - 1e-9*(1 + C)*grad(C)"}) {
        SCOPED_TRACE(equation);
        std::vector<double> profile[2];
        std::vector<std::string> table[2];
        int iterations[2] = {0, 0};
        for (int full = 0; full < 2; ++full) {
            Grid(equation);
            const StepRun run = ThreeSteps(
                full, [](Newton&) {}, [](int, double&) {}, [](Time_TRBDF&) {}, [] {});
            iterations[full] = run.iterations;
            table[full] = run.table;
            profile[full] = run.profile;
        }
        EXPECT_EQ(iterations[0], iterations[1]);
        EXPECT_GE(iterations[0], 6);
        EXPECT_EQ(table[0].size(), static_cast<size_t>(iterations[0]));
        EXPECT_EQ(table[0], table[1]);
        ASSERT_EQ(profile[0].size(), profile[1].size());
        bool moved = false;
        for (size_t i = 0; i < profile[0].size(); ++i) {
            EXPECT_EQ(std::memcmp(&profile[0][i], &profile[1][i], sizeof(double)), 0)
                << i << ": " << profile[0][i] << " against " << profile[1][i];
            moved = moved || (profile[0][i] > 0.01 && profile[0][i] < 0.99);
        }
        EXPECT_TRUE(moved);
    }
}

// Three TR-BDF2 steps, a change made before the third; as Newton runs them
// and with full loads at every iteration (a per-iteration script): the
// iterations, Newton's table and every value agree bit for bit, and the
// kept stage matrices are put back only where nothing could have changed
// them. A constant-step linear anneal loads its two stage matrices in the
// first step and puts them back in every later one; a TR stage whose matrix
// goes back takes its first right-hand side from the step's start load
// (the same values), which full loads never do.
TEST_F(ConstantJacobianTest, KeptStageMatricesGoBackOnlyUnchanged) {
    const char* linear = "ddt(C) - 1e-9*grad(C)";
    struct Case {
        const char* what;
        const char* equation;
        long putBacks;  // over the three steps
        std::function<void(double& dt)> change;
    };
    const std::vector<Case> cases = {
        {"constant step", linear, 4, [](double&) {}},
        {"numbered again, the same numbers", linear, 4,
         [this](double&) {
             solver->EqnNumber();
             solver->Mapping();
         }},
        {"step changed", linear, 2, [](double& dt) { dt = 0.25; }},
        {"point moved", linear, 2,
         [this](double&) {
             Node& n = Middle();
             n.point()->set(n.position() + Location(0.21e-4 / 8, 0.13e-4 / 8, 0));
         }},
        {"nonlinear term", "ddt(C) - 1e-9*grad(C) + 0.1*C*C", 0, [](double&) {}},
        {"time in a factor", "ddt(C) - 1e-9*(1 + time)*grad(C)", 0, [](double&) {}},
        {"stored field in a factor", "ddt(C) - 1e-9*Dfac*grad(C)", 0,
         [this](double&) { *dfac_ = 1.5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> profile[2];
        std::vector<std::string> table[2];
        long putBacks[2] = {0, 0}, rhsReuses[2] = {0, 0};
        for (int full = 0; full < 2; ++full) {
            Grid(c.equation);
            dfac_ = new RealData(*f_, Element::kNode, "Dfac");
            *dfac_ = 1.0;
            const StepRun run = ThreeSteps(
                full, [](Newton&) {},
                [&](int k, double& dt) {
                    if (k == 2) c.change(dt);
                },
                [](Time_TRBDF&) {},
                [&] {
                    putBacks[full] = solver->putBackCount();
                    rhsReuses[full] = solver->rhsReuseCount();
                });
            table[full] = run.table;
            profile[full] = run.profile;
        }
        EXPECT_EQ(putBacks[0], c.putBacks);
        EXPECT_EQ(putBacks[1], 0);
        EXPECT_EQ(rhsReuses[0], c.putBacks / 2);
        EXPECT_EQ(rhsReuses[1], 0);
        EXPECT_GE(table[0].size(), 12u);
        EXPECT_EQ(table[0], table[1]);
        ASSERT_EQ(profile[0].size(), profile[1].size());
        for (size_t i = 0; i < profile[0].size(); ++i)
            EXPECT_EQ(std::memcmp(&profile[0][i], &profile[1][i], sizeof(double)), 0)
                << i << ": " << profile[0][i] << " against " << profile[1][i];
    }
}

// The residual of a stage's second iteration taken as the first's less the
// matrix times the update, against the full evaluation at the updated
// values: equal to 1e-13 of the first residual where the residual is
// affine in the solved values (the matrix reads none of them and every
// expression is fixed), far apart where a term is nonlinear, which the
// solver then never takes the product for.
TEST_F(ConstantJacobianTest, ConfirmingResidualIsTheFirstLessTheMatrixTimesTheUpdate) {
    const struct {
        const char* equation;
        bool affine;
    } cases[] = {
        {"ddt(C) - 1e-9*grad(C)", true},
        {"2*ddt(C) - 1e-9*(1 + 1e4*x)*grad(C) + 3*C - 0.5", true},
        {"ddt(C) - 1e-9*(1 + C)*grad(C)", false},
        {"ddt(C) - 1e-9*grad(C) + 0.1*C*C", false},
    };
    for (const auto& c : cases) {
        for (TimeDiscType method : {kTRStage, kBDFStage}) {
            SCOPED_TRACE(std::string(c.equation) + (method == kTRStage ? ", TR" : ", BDF"));
            Grid(c.equation);
            Solve("C").SetNegative(true);
            // A profile that every stage moves inside the square.
            for (Node* n : mesh_->Nodes())
                if (n != nullptr) Values("C")[*n] = std::exp(-n->position().x / 2e-5);
            ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
            // The step's start load, as the TR-BDF2 step makes it; a BDF
            // stage here takes its middle at the start.
            VectorDynamic r0, dx, start;
            solver->CaptureStartRhs();
            solver->OldArgStore();
            solver->SetTimeStepMethod(kTRStage);
            solver->SetTimeStep(0.5);
            solver->ClearSteady();
            solver->Assemble(start);
            if (method == kBDFStage) {
                solver->MidArgStore();
                solver->CaptureMidRhs();
                solver->SetTimeStepMethod(kBDFStage);
            }
            const int n = solver->equationCount();
            matrix->InitializeLoad(n, solver->NumberofNZero());
            solver->Assemble(*matrix, r0);
            ASSERT_EQ(matrix->FinishLoad(), 0);
            precond->NewMatrix(*matrix);
            dx.ReSize(n);
            dx = 0.0;
            VectorDynamic b(r0);
            iterate->Solve(*matrix, *precond, b, dx);
            solver->SetWriteSteps(true);
            const UpdateReport u = solver->UpdateSolution(dx, r0);
            EXPECT_EQ(u.altered, 0);
            EXPECT_EQ(solver->ResidualAffine(), c.affine);
            VectorDynamic product(r0), full;
            solver->ResidualAfterUpdate(*matrix, dx, product);
            solver->AssembleRhs(full);
            ASSERT_EQ(full.size(), n);
            double first = 0.0, gap = 0.0;
            for (int k = 0; k < n; ++k) {
                first = std::max(first, std::fabs(r0[k]));
                gap = std::max(gap, std::fabs(product[k] - full[k]));
            }
            ASSERT_GT(first, 0.0);
            if (c.affine)
                EXPECT_LE(gap, 1e-13 * first);
            else
                EXPECT_GT(gap, 1e-6 * first);
            solver.reset();
            TearDown();
            SetUp();
        }
    }
}

// Three TR-BDF2 steps with their error estimates, with the residual
// product on (Newton::SetResidualProduct) and with full loads at every
// iteration (a per-iteration script): a linear anneal takes every
// iteration after a stage's first from the product, a nonlinear one none;
// the iterations are the same, the values and the estimates' step factors
// agree to rounding (the time terms read by the estimate are brought up to
// the values first).
TEST_F(ConstantJacobianTest, LinearStagesTakeTheirLaterResidualsFromTheProduct) {
    for (const char* equation : {"ddt(C) - 1e-9*grad(C)", "ddt(C) - 1e-9*(1 + C)*grad(C)"}) {
        SCOPED_TRACE(equation);
        const bool linear = std::string(equation).find("(1 + C)") == std::string::npos;
        std::vector<double> profile[2], factors[2];
        int iterations[2] = {0, 0};
        long products[2] = {0, 0};
        for (int full = 0; full < 2; ++full) {
            Grid(equation);
            Solve("C").SetNegative(true);
            const StepRun run = ThreeSteps(
                full,
                [](Newton& n) {
                    EXPECT_FALSE(n.residualProduct());
                    n.SetResidualProduct(true);
                },
                [](int, double&) {},
                [&](Time_TRBDF& stepper) { factors[full].push_back(stepper.EstimateErrors(0.5)); },
                [&] { products[full] = solver->residualProductCount(); });
            iterations[full] = run.iterations;
            profile[full] = run.profile;
        }
        EXPECT_EQ(iterations[0], iterations[1]);
        // Three stages a step: TR, BDF2 and the estimate's re-solve.
        EXPECT_EQ(products[0], linear ? iterations[0] - 9 : 0);
        EXPECT_EQ(products[1], 0);
        ASSERT_EQ(profile[0].size(), profile[1].size());
        for (size_t i = 0; i < profile[0].size(); ++i) EXPECT_NEAR(profile[0][i], profile[1][i], 1e-12) << i;
        ASSERT_EQ(factors[0].size(), factors[1].size());
        for (size_t i = 0; i < factors[0].size(); ++i)
            EXPECT_NEAR(factors[0][i], factors[1][i], 1e-8 * factors[1][i]) << i;
    }
}

}  // namespace
