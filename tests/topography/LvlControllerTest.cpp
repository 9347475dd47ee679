#include <gtest/gtest.h>
#include <tcl.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../levelset/LevelSetTestSupport.h"
#include "../shell/PdbTestProcs.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "math/MathParam.h"
#include "shell/Command.h"
#include "shell/Pdb.h"
#include "topography/LvlController.h"

namespace {

// A level grid of Main over [0, 1] um x [0, 0.5] um with the potential
// "DevPsi" solved on it by the level-grid controller; the parameter
// database reachable through the procedures the solver calls.
class LvlControllerTest : public leveltest::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        interp_ = Tcl_CreateInterp();
        for (NameValue* v : ParamData())
            if (v != nullptr) before_.insert(v->name());
        InstallPdbProcs(interp_);
        psi_ = MatchSolutionID("DevPsi");
        if (psi_ == nullptr) psi_ = &AddNewSolID("DevPsi");
        psi_->SetSolveMode(SolutionID::kAlwaysSolved);
        grid_ = &Grid(2, Location(0, 0, 0), Location(1e-4, 0.5e-4, 0), 0.05e-4);
        level_ = GetFSLVL(*fs);
    }
    void TearDown() override {
        psi_->SetSolveMode(SolutionID::kNeverSolved);
        NameValueList& root = ParamData();
        for (int i = root.count() - 1; i >= 0; --i)
            if (root[i] != nullptr && before_.count(root[i]->name()) == 0) root.subtract(root[i]);
        Tcl_DeleteInterp(interp_);
        LevelTest::TearDown();
    }
    void Pdb(const std::string& command) {
        ASSERT_EQ(Tcl_Eval(interp_, command.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
    }
    // The potential held at 0 on the side of largest x and at v on the
    // side of smallest x, Laplace's equation between.
    void Plate(double v) {
        Pdb("pdbSet LevelMat DevPsi Equation {8.85418e-12*grad(DevPsi)}");
        Pdb("pdbSet ReflectBottom DevPsi Fixed 1");
        Pdb("pdbSet ReflectBottom DevPsi Equation {DevPsi*1e10}");
        Pdb("pdbSet ReflectTop DevPsi Fixed 1");
        Pdb("pdbSet ReflectTop DevPsi Equation {(DevPsi-" + std::to_string(v) + ")*1e10}");
    }
    RealData& Psi() { return *EnsureSolution(*level_, *psi_).valueField; }

    Tcl_Interp* interp_ = nullptr;
    SolutionID* psi_ = nullptr;
    AniMesh* grid_ = nullptr;
    FieldServer* level_ = nullptr;

private:
    std::set<std::string> before_;
};

// One step gives the linear potential between the plates at every node,
// from a start far from it; Store then Restore gives the stored values
// back after they were overwritten.
TEST_F(LvlControllerTest, StepSolvesThePlateAndRestoreGivesTheStoredValues) {
    const double v = 10.0;
    Plate(v);
    LvlController c(interp_, *level_);
    ASSERT_EQ(c.status(), 0) << Tcl_GetStringResult(interp_);
    RealData& psi = Psi();
    for (Node* n : grid_->Nodes()) psi[*n] = 3.0 * std::sin(1e5 * n->position().y);
    c.Store();
    ASSERT_EQ(c.DoStep(0.0, 1.0), 1) << c.failure();
    EXPECT_GT(c.DiffStep(0.0, 1.0), 0.0);
    double worst = 0;
    for (Node* n : grid_->Nodes()) {
        const double exact = v * (1e-4 - n->position().x) / 1e-4;
        worst = std::max(worst, std::fabs(psi[*n] - exact));
    }
    EXPECT_LT(worst, 1e-8 * v);

    c.Store();
    std::vector<double> kept;
    for (Node* n : grid_->Nodes()) kept.push_back(psi[*n]);
    for (Node* n : grid_->Nodes()) psi[*n] = -7.0;
    c.Restore();
    size_t i = 0;
    for (Node* n : grid_->Nodes()) EXPECT_EQ(psi[*n], kept[i++]);
}

// The solve takes the matrix, preconditioner and iterative method that
// `math` chose for the analysis level at the structure's dimension: a
// diagonal preconditioner alone cannot bring Newton to the plate's
// potential, ILU with GMRES can; the diffusion entry plays no part.
TEST_F(LvlControllerTest, TheLevelEntryOfMathChoosesTheLinearSolver) {
    const double v = 10.0;
    Plate(v);
    const MathParamClass kept = MathParam;
    struct Reset {
        const MathParamClass& kept;
        ~Reset() { MathParam = kept; }
    } reset{kept};
    MatrixParam& level = MathParam.Entry(MathParamClass::kLevel, 2);
    MatrixParam& diffuse = MathParam.Entry(MathParamClass::kDiffuse, 2);
    level.precond = MatrixParam::kDiag;
    level.method = MatrixParam::kPreCondOnly;
    {
        LvlController c(interp_, *level_);
        ASSERT_EQ(c.status(), 0) << Tcl_GetStringResult(interp_);
        EXPECT_EQ(c.DoStep(0.0, 1.0), 0);
    }
    level.precond = MatrixParam::kILU;
    level.method = MatrixParam::kGMRes;
    level.tolerance = 1e-12;
    level.maxIter = 200;
    diffuse.precond = MatrixParam::kDiag;
    diffuse.method = MatrixParam::kPreCondOnly;
    LvlController c(interp_, *level_);
    ASSERT_EQ(c.DoStep(0.0, 1.0), 1) << c.failure();
    RealData& psi = Psi();
    double worst = 0;
    for (Node* n : grid_->Nodes()) worst = std::max(worst, std::fabs(psi[*n] - v * (1e-4 - n->position().x) / 1e-4));
    EXPECT_LT(worst, 1e-6 * v);
}

// An equation that does not parse is the set-up's status, reported at
// construction; a controller never stepped is deleted without a solver.
TEST_F(LvlControllerTest, EquationThatDoesNotParseIsTheStatus) {
    Plate(1.0);
    Pdb("pdbSet LevelMat DevPsi Equation {grad(DevPsi}");
    LvlController c(interp_, *level_);
    EXPECT_NE(c.status(), 0);
    EXPECT_NE(quiet_.out.find("Found an error in LvlSolver constructor"), std::string::npos);
}

}  // namespace
