// User-written PDE systems solved through the solver: equations in the
// parameter database, bounds holding values, Newton's method; results
// against analytic solutions and an independent finite-element solve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "SolverFixture.h"
#include "mesh/Brick.h"
#include "mesh/Edge.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "pde/PartialTerm.h"

namespace {

using solvertest::SolverFixture;

class SolverTest : public SolverFixture {
protected:
    // A one-dimensional silicon mesh through the given points (cm).
    void Line(const std::vector<double>& x) {
        Build(1);
        for (size_t i = 0; i + 1 < x.size(); ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, x[i], 0), evaltest::NodeAt(*mesh_, x[i + 1], 0));
    }

    std::vector<Node*> Nodes() {
        std::vector<Node*> out;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) out.push_back(n);
        return out;
    }

    // The largest difference between the solution and fn at the nodes.
    double MaxError(const std::string& var, const std::function<double(const Location&)>& fn) {
        RealData& u = Values(var);
        double e = 0.0;
        for (Node* n : Nodes()) e = std::max(e, std::fabs(u[*n] - fn(n->position())));
        return e;
    }
};

// -D u'' = f with u(0) = 1 and u(L) = 2 is solved nodally exactly by
// linear elements on any one-dimensional mesh.
TEST_F(SolverTest, SteadyDiffusionIsNodallyExactIn1D) {
    const std::vector<double> x = {0.0, 0.1, 0.15, 0.4, 0.45, 0.7, 0.72, 1.3, 1.6, 2.0};
    Line(x);
    Solve("u");
    const double D = 3.0, f = 5.0, L = 2.0;
    Pdb({"Silicon", "u", "Equation"}, "3*grad(u) + 5");
    Contact("Left", -1e-3, 1e-3);
    Contact("Right", L - 1e-3, L + 1e-3);
    Pdb({"Left", "u", "Equation"}, "u - 1");
    Pdb({"Left", "u", "Fixed"}, "1");
    Pdb({"Right", "u", "Equation"}, "u - 2");
    Pdb({"Right", "u", "Fixed"}, "1");
    NewtonResult r = SolveSteady();
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.diverged, 0);
    EXPECT_LE(r.iterations, 2);
    double err = MaxError("u", [&](const Location& p) {
        return 1.0 + p.x / L + f / (2 * D) * p.x * (L - p.x);
    });
    EXPECT_LT(err, 1e-12);
}

}  // namespace
