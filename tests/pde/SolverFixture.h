// Set-up of the solver tests: a structure with a mesh per material, the
// parameter database reachable through the start-up procedures the solver
// calls, solution variables made solvable for one test, and a steady
// Newton solve with the diffusion entry of the solver settings.
#ifndef TERVAN_TESTS_PDE_SOLVERFIXTURE_H
#define TERVAN_TESTS_PDE_SOLVERFIXTURE_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <cmath>
#include <complex>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../expr/EvalFixture.h"
#include "../shell/PdbTestProcs.h"
#include "batch/Solution.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "pde/Solver.h"
#include "shell/Command.h"
#include "shell/Pdb.h"

namespace solvertest {

class SolverFixture : public evaltest::EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        Tcl_Interp* ti = interp().interp();
        for (NameValue* v : ParamData())
            if (v != nullptr) before_.insert(v->name());
        InstallPdbProcs(ti);
    }

    void TearDown() override {
        solver.reset();
        for (SolutionID* s : solved_) {
            s->SetSolveMode(SolutionID::kNeverSolved);
            s->SetNegative(false);
        }
        // Drops the top-level entries this test added to the database.
        NameValueList& root = ParamData();
        for (int i = root.count() - 1; i >= 0; --i)
            if (root[i] != nullptr && before_.count(root[i]->name()) == 0) root.subtract(root[i]);
        EvalFixture::TearDown();
    }

    // A parameter-database entry for this test (removed afterwards).
    void Pdb(const std::vector<std::string>& path, const std::string& value) {
        std::vector<std::string> words = {"pdbSet"};
        words.insert(words.end(), path.begin(), path.end());
        words.push_back(value);
        int rc = interp().EvalObjv(words);
        ASSERT_EQ(rc, TCL_OK) << Tcl_GetStringResult(interp().interp());
    }

    // Makes the structure with its silicon mesh over the unit micrometre
    // square (cube) in n cells per side, triangles or tetrahedra.
    void UnitCells(int dim, int n) {
        Build(dim);
        const double h = 1e-4 / n;
        if (dim == 2) {
            meshtest::Rect(*mesh_, 0, 1e-4, n, 0, 1e-4, n);
            return;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) meshtest::TetBox(*mesh_, Location(i * h, j * h, k * h), Location(h, h, h));
    }

    SolutionID& Solve(const std::string& name) {
        SolutionID& s = Variable(name);
        s.SetSolveMode(SolutionID::kAlwaysSolved);
        solved_.insert(&s);
        return s;
    }

    RealData& Values(const std::string& name) { return *EnsureSolution(*f_, Variable(name)).valueField; }

    // A contact named `name` on the silicon nodes inside the box (cm).
    Bound& Contact(const std::string& name, double xlo, double xhi, double ylo = -1e30, double yhi = 1e30,
                   double zlo = -1e30, double zhi = 1e30, Region* material = nullptr) {
        for (Mesh* m : f_->meshes())
            if (m->kind() != Mesh::kInterface && m->Boundary() == nullptr) m->BuildBoundary();
        ContactBound& c = MakeContactBound(*f_, *MakeBound(name));
        c.Build(material != nullptr ? material : silicon, nullptr, xlo, xhi, ylo, yhi, zlo, zhi);
        return c;
    }

    // Sets the solver up and makes the linear-solver objects; the set-up
    // status.
    int SetUpSolver() {
        solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverDiffuse);
        int status = solver->Setup();
        MatrixParam& mp = MathParam.Entry(MathParamClass::kDiffuse, f_->dimension());
        matrix.reset(mp.NewMatrix());
        precond.reset(mp.NewPrecond());
        iterate.reset(mp.NewIterate());
        return status;
    }

    // Sets the solver up and runs a steady Newton solve; the result.
    NewtonResult SolveSteady() {
        solver = std::make_unique<Solver>(*f_, interp().interp(), kSolverDiffuse);
        int status = solver->Setup();
        EXPECT_EQ(status, 0) << interp().Result();
        if (status != 0) {
            NewtonResult failed;
            failed.failed = 1;
            return failed;
        }
        MatrixParam& mp = MathParam.Entry(MathParamClass::kDiffuse, f_->dimension());
        matrix.reset(mp.NewMatrix());
        precond.reset(mp.NewPrecond());
        iterate.reset(mp.NewIterate());
        newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
        VectorDynamic rhs;
        solver->SetTimeStepMethod(kSteady);
        return newton->Solve(rhs);
    }

    std::unique_ptr<Solver> solver;
    std::unique_ptr<Matrix> matrix;
    std::unique_ptr<Preconditioner> precond;
    std::unique_ptr<Iterate> iterate;
    std::unique_ptr<Newton> newton;

private:
    std::set<SolutionID*> solved_;
    std::set<std::string> before_;
};

// Gaussian elimination with partial pivoting on a dense copy (small
// systems only).
template <class T>
std::vector<T> DenseSolve(std::vector<std::vector<T>> a, std::vector<T> b) {
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::abs(a[i][k]) > std::abs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        EXPECT_GT(std::abs(a[k][k]), 1e-300) << "singular at " << k;
        for (size_t i = k + 1; i < n; ++i) {
            const T f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<T> x(n);
    for (size_t k = n; k-- > 0;) {
        T s = b[k];
        for (size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

}  // namespace solvertest

#endif
