/*
 * Drives the math command through a Tcl interpreter and checks what it does to the global
 * MathParam table, then what the table's factories build from it. A command selects an entry by
 * analysis and dimension and changes the settings it names; later commands build on earlier ones,
 * and a refused command must leave the entries untouched. The last tests turn entries into
 * matrices, preconditioners and iterations, and solve a large system to see which ordering the
 * direct solver picks. Since the table is global, the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/ILU.h"
#include "math/Iterate.h"
#include "math/MathCommands.h"
#include "math/MathParam.h"
#include "math/UMF.h"
#include "shell/Command.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

class MathCommand : public ::testing::Test {
protected:
    void SetUp() override {
        MathParam = MathParamClass();
        interp_ = Tcl_CreateInterp();
        RegisterCommand(interp_, "math", math_tcl);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp_);
        // The table outlives the fixture, so defaults are restored for whatever runs next in the
        // same process.
        MathParam = MathParamClass();
    }
    int Run(const std::string& script) { return Tcl_Eval(interp_, script.c_str()); }
    // Returned as a copy, because Tcl's own result string is only valid until the interpreter's
    // result changes.
    std::string Result() const { return Tcl_GetStringResult(interp_); }

    Tcl_Interp* interp_ = nullptr;
};

// Compares the seven settings of one entry. Settings of the table as a whole, such as timeError or
// flowModel, are not covered. Exact comparison of the tolerance is fine, as equal settings hold
// the same double.
bool SameEntry(const MatrixParam& a, const MatrixParam& b) {
    return a.format == b.format && a.scale == b.scale && a.precond == b.precond && a.method == b.method &&
           a.ordering == b.ordering && a.tolerance == b.tolerance && a.maxIter == b.maxIter;
}

}  // namespace

TEST_F(MathCommand, ChangesOnlyTheChosenEntry) {
    ASSERT_EQ(Run("math diffuse dimension=2 ilu gmres tolerance=1e-8"), TCL_OK) << Result();
    EXPECT_EQ(Result(), "");
    // Dimension 2 of diffuse is entry 1; without a dimension the command addresses entry 0, as
    // later tests show.
    const MatrixParam& e = MathParam.entry[1];
    EXPECT_EQ(e.precond, MatrixParam::kILU);
    EXPECT_EQ(e.method, MatrixParam::kGMRes);
    EXPECT_EQ(e.tolerance, 1e-8);
    // The command named neither a format nor an iteration limit, so both keep their defaults.
    EXPECT_EQ(e.format, MatrixParam::kCompCol);
    EXPECT_EQ(e.maxIter, 30);
    for (int i = 0; i < MathParamClass::kEntries; ++i)
        if (i != 1) {
            EXPECT_TRUE(SameEntry(MathParam.entry[i], MatrixParam())) << i;
        }

    // The command still succeeds, although there is no entry for the setting to go to.
    ASSERT_EQ(Run("math ilu"), TCL_OK);  // no analysis: no entry changes
    EXPECT_TRUE(SameEntry(MathParam.entry[0], MatrixParam()));
}

TEST_F(MathCommand, SettingsAccumulateAndScaleCanBeNegated) {
    ASSERT_EQ(Run("math device col scale"), TCL_OK) << Result();
    EXPECT_EQ(MathParam.entry[9].scale, 1);
    ASSERT_EQ(Run("math device max.iter=7"), TCL_OK);
    // The second command names only max.iter, so the scale set by the first has to survive it.
    EXPECT_EQ(MathParam.entry[9].scale, 1);
    EXPECT_EQ(MathParam.entry[9].maxIter, 7);
    ASSERT_EQ(Run("math device !scale"), TCL_OK);
    EXPECT_EQ(MathParam.entry[9].scale, 0);

    ASSERT_EQ(Run("math milne expmilne"), TCL_OK);
    // timeError, flowModel and boundaryCond are members of the table itself, not of an entry.
    EXPECT_EQ(MathParam.timeError, 2);
    ASSERT_EQ(Run("math difference"), TCL_OK);
    EXPECT_EQ(MathParam.timeError, 1);
    ASSERT_EQ(Run("math viscoelastic"), TCL_OK);
    // The negated word leaves flowModel at 1 but does not stop the rest of the command: curvature
    // still sets boundaryCond to 2.
    ASSERT_EQ(Run("math !viscous curvature"), TCL_OK);  // a negated choice changes nothing
    EXPECT_EQ(MathParam.flowModel, 1);
    EXPECT_EQ(MathParam.boundaryCond, 2);
}

// Every refusal leaves the whole table as it was.
TEST_F(MathCommand, RefusalsChangeNothing) {
    // This makes the diffuse entry differ from the defaults, and some cases below depend on it.
    // "math diffuse umf" and "math diffuse block" name no format; they are refused because row is
    // kept from here. "math device row" works the other way round: the entry's default umf clashes
    // with the new format.
    ASSERT_EQ(Run("math diffuse ilu row"), TCL_OK) << Result();
    MathParamClass before = MathParam;
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"math diffuse lu umf", "\nCommand math\n  Too many values supplied for switch "},
        {"math device triplet", "math: the umf preconditioner needs the col matrix format"},
        {"math device row", "math: the umf preconditioner needs the col matrix format"},
        {"math level jacobi row", "math: the jacobi preconditioner needs the col matrix format"},
        {"math smooth ilu triplet", "math: the ilu preconditioner needs the col or row matrix format"},
        {"math diffuse block", "math: the block preconditioner needs the col matrix format"},
        {"math device col block", "math: the block preconditioner needs a block layout of the equations"},
        {"math diffuse umf", "math: the umf preconditioner needs the col matrix format"},
        {"math device dimension=4 gmres", "math: dimension must be 1, 2 or 3, not 4"},
        {"math device dimension=0 gmres", "math: dimension must be 1, 2 or 3, not 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.script), TCL_ERROR) << c.script;
        // rfind with position 0 matches only at the start of the result, so a case may give just
        // the beginning of its message.
        EXPECT_EQ(Result().rfind(c.message, 0), 0u) << c.script << " gave " << Result();
        for (int i = 0; i < MathParamClass::kEntries; ++i)
            EXPECT_TRUE(SameEntry(MathParam.entry[i], before.entry[i])) << c.script << " entry " << i;
    }
}

TEST_F(MathCommand, HelpListsTheOptionsAndChangesNothing) {
    // The capture has to exist before the command runs, or the help text would go past it.
    out::Capture cap;
    ASSERT_EQ(Run("math -help diffuse ilu"), TCL_OK) << Result();
    // "diffuse ilu" would be a valid change by itself; after -help it must not be applied.
    EXPECT_TRUE(SameEntry(MathParam.entry[0], MatrixParam()));
    size_t analysis = cap.out.find("analysis"), tolerance = cap.out.find("tolerance");
    // Both searches have to succeed before the positions are compared: npos is the largest size_t,
    // so a missing "tolerance" would pass the order check below.
    EXPECT_NE(analysis, std::string::npos);
    EXPECT_NE(tolerance, std::string::npos);
    EXPECT_LT(analysis, tolerance);
}

// The factories build what the entry names, with its numbers.
TEST_F(MathCommand, FactoriesFollowTheEntry) {
    ASSERT_EQ(Run("math diffuse bcgs"), TCL_OK);
    std::unique_ptr<Iterate> it(MathParam.entry[0].NewIterate());
    // The factory returns a base pointer that the caller owns; dynamic_cast shows which class was
    // really built.
    ASSERT_NE(dynamic_cast<BiCGStab*>(it.get()), nullptr);
    EXPECT_EQ(it->tolerance(), 1e-4);
    EXPECT_EQ(it->maxIter(), 30);
    ASSERT_EQ(Run("math level dimension=3 row ilu scale blasbcgs"), TCL_OK);
    // Entry finds by analysis and dimension the same entry that "level dimension=3" changed.
    const MatrixParam& e = MathParam.Entry(MathParamClass::kLevel, 3);
    std::unique_ptr<Matrix> A(e.NewMatrix());
    EXPECT_EQ(A->Type(), 2);
    EXPECT_EQ(A->scale(), 1);
    EXPECT_FALSE(A->symmetricPattern());  // an incomplete factorisation keeps the loaded pattern
    // A default entry uses a direct solver, and its matrix asks for a symmetric pattern, unlike
    // the ilu entry above.
    std::unique_ptr<Matrix> direct(MatrixParam().NewMatrix());
    EXPECT_TRUE(direct->symmetricPattern());
    std::unique_ptr<Preconditioner> M(e.NewPrecond());
    EXPECT_NE(dynamic_cast<ILU*>(M.get()), nullptr);
    std::unique_ptr<Iterate> b(e.NewIterate());
    EXPECT_NE(dynamic_cast<Blas_BiCGStab*>(b.get()), nullptr);
    std::unique_ptr<Preconditioner> d(MatrixParam().NewPrecond());
    EXPECT_NE(dynamic_cast<DirectSolver*>(d.get()), nullptr);
}

TEST_F(MathCommand, OrderingOfLargeDirectSolves) {
    // Above the KLU limit the direct solve is UMFPACK's, which reports the
    // ordering its analysis used: nd orders with METIS, any other choice
    // with UMFPACK's own, and the default with METIS in 3D from the METIS
    // limit on. The solution does not depend on the ordering.
    const int m = 150, n = m * m;
    // The grid gives 150 * 150 = 22500 unknowns. Should a limit ever be raised above that, the
    // test stops here instead of failing on orderings that no longer apply.
    ASSERT_GE(n, DirectSolver::kKluLimit);
    ASSERT_GE(n, DirectSolver::kMetisLimit);
    std::vector<Entry> entries = GridOperator(m, 0.2);
    CompColMatrix A(0);
    Load(A, n, entries);
    VectorDynamic b(n), reference(n), x(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.01 * i);
    struct Case {
        const char* script;
        int dimension;
        const char* ordering;
    };
    // The rows with a script request an ordering; those with an empty one use the default for
    // their dimension. In 3D the default is metis, so the rcm row shows that an explicit choice
    // overrides it. The first row must stay first, as its solution is the reference for the
    // others.
    const Case cases[] = {{"math diffuse dimension=3 rcm", 3, "amd"},
                          {"math diffuse dimension=3 nd", 3, "metis"},
                          {"math diffuse dimension=2 nd", 2, "metis"},
                          {"", 3, "metis"},
                          {"", 2, "amd"},
                          {"", 1, "amd"}};
    for (const Case& c : cases) {
        // Without this reset, an nd set by an earlier row would still be in force for the rows
        // that test the defaults.
        MathParam = MathParamClass();
        if (*c.script) {
            ASSERT_EQ(Run(c.script), TCL_OK) << Result();
        }
        std::unique_ptr<Preconditioner> p(MathParam.Entry(MathParamClass::kDiffuse, c.dimension).NewPrecond());
        auto* direct = dynamic_cast<DirectSolver*>(p.get());
        ASSERT_NE(direct, nullptr);
        direct->NewMatrix(A);
        // Comparing addresses identifies the first row, which works only because c is a reference
        // into the array and not a copy.
        direct->solve(&c == cases ? reference : x, b);
        EXPECT_STREQ(direct->orderingUsed(), c.ordering) << c.script << " dimension " << c.dimension;
        if (&c == cases) continue;
        double diff = 0.0, size = 0.0;
        for (int i = 0; i < n; ++i) {
            diff = std::max(diff, std::fabs(reference[i] - x[i]));
            size = std::max(size, std::fabs(reference[i]));
        }
        // The largest difference relative to the largest reference entry: a difference of 1e-13
        // with a largest entry of 2 gives 5e-14, which passes.
        EXPECT_LT(diff / size, 1e-12) << c.script << " dimension " << c.dimension;
    }
    // The solver says which ordering it used at verbosity 2.
    const int verbosity = simopts.verbosity;
    simopts.verbosity = 2;
    out::Capture loud;
    // The last row of the loop left the table at its defaults, so dimension 3 leads to metis. A
    // new solver is built because the message comes with the analysis in NewMatrix.
    std::unique_ptr<Preconditioner> p(MathParam.Entry(MathParamClass::kDiffuse, 3).NewPrecond());
    p->NewMatrix(A);
    // Restored before the check, so a failure there cannot leave the global verbosity raised.
    simopts.verbosity = verbosity;
    EXPECT_NE(loud.out.find("UMFPACK ordering metis"), std::string::npos) << loud.out;
}
