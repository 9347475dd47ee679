// Solutions checked against an independent solver: the matrices are written
// as Matrix Market files and solved by scipy (SuperLU) in a separate Python
// process.
#include <gtest/gtest.h>

#include "Peer.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "MathTestUtil.h"
#include "math/CompressedMatrix.h"
#include "math/ILU.h"
#include "math/Iterate.h"
#include "math/UMF.h"

namespace {

// The arguments are the matrix file, the right-hand side file, the output file and 'T' or 'N'.
// Transposing a csc matrix yields csr, so it is converted back before spsolve. Seventeen
// significant digits let each double survive the trip through text unchanged.
const char* const kSolveScript = R"(
import sys
import numpy, scipy.io, scipy.sparse.linalg
A = scipy.sparse.csc_matrix(scipy.io.mmread(sys.argv[1]))
if sys.argv[4] == 'T':
    A = scipy.sparse.csc_matrix(A.T)
b = numpy.loadtxt(sys.argv[2])
x = scipy.sparse.linalg.spsolve(A, b)
numpy.savetxt(sys.argv[3], x, fmt='%.17g')
)";

class IndependentSolve : public ::testing::Test {
protected:
    void SetUp() override {
        python_ = CheckPython();
        TERVAN_NEED_PEER(!python_.empty(), "python3 with numpy and scipy", "python3-scipy");
        char tmpl[] = "/tmp/tervan-math-XXXXXX";
        // mkdtemp writes the final name over the X's, so tmpl has to be a writable array, not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const char* f : {"/A.mtx", "/b.txt", "/x.txt"}) unlink((dir_ + f).c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    // scipy's solution of A x = b (or its transpose).
    std::vector<double> Reference(int n, const std::vector<Entry>& e, const std::vector<double>& b, bool tr) {
        WriteMatrixMarket(dir_ + "/A.mtx", n, e);
        WriteVector(dir_ + "/b.txt", b);
        // The order after the script must match sys.argv[1] to sys.argv[4]. A failed run is
        // recorded but does not stop here; the caller's size check ends the test.
        EXPECT_EQ(RunProgram({python_, "-c", kSolveScript, dir_ + "/A.mtx", dir_ + "/b.txt", dir_ + "/x.txt",
                              tr ? "T" : "N"}),
                  0);
        return ReadVector(dir_ + "/x.txt");
    }
    // The 2-norm of x - ref over the 2-norm of ref. With ref = (3, 4) and x = (3, 4.5) it is
    // sqrt(0.25 / 25) = 0.1. A reference of all zeros would divide by zero, and x needs at least
    // as many entries as ref.
    static double RelativeDifference(const Vector& x, const std::vector<double>& ref) {
        double num = 0, den = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            num += std::pow(x[static_cast<int>(i)] - ref[i], 2);
            den += ref[i] * ref[i];
        }
        return std::sqrt(num / den);
    }

    std::string python_, dir_;
};

}  // namespace

TEST_F(IndependentSolve, LaplacianAndConvectionDiffusionAgreeWithScipy) {
    struct Case {
        const char* name;
        int m;
        double c;
    } cases[] = {{"laplacian", 20, 0.0}, {"convection-diffusion", 20, 0.7}};
    for (const Case& c : cases) {
        const int n = c.m * c.m;
        std::vector<Entry> e = GridOperator(c.m, c.c);
        std::vector<double> b(n);
        for (int i = 0; i < n; ++i) b[i] = std::cos(0.17 * i) + 0.01 * i;
        for (bool tr : {false, true}) {
            // One scipy run per direction serves as the reference for the direct solve and both
            // iterations.
            std::vector<double> ref = Reference(n, e, b, tr);
            ASSERT_EQ(static_cast<int>(ref.size()), n);
            CompColMatrix A(0);
            Load(A, n, e);

            UMF umf;
            umf.NewMatrix(A);
            PreCondOnly direct;
            VectorDynamic bv = ToVector(b), x(n);
            tr ? direct.TranSolve(A, umf, bv, x) : direct.Solve(A, umf, bv, x);
            EXPECT_LT(RelativeDifference(x, ref), 1e-12) << c.name << " umf " << tr;

            ILU ilu;
            ilu.NewMatrix(A);
            for (int kind = 0; kind < 2; ++kind) {
                std::unique_ptr<Iterate> it(kind == 0 ? static_cast<Iterate*>(new BiCGStab) : new GMRes);
                it->SetTolerance(1e-10);
                it->SetMaxIter(2000);
                // Each solve gets its own right-hand side and solution vector, so none starts from
                // what another left behind.
                VectorDynamic bk = ToVector(b), xk(n);
                tr ? it->TranSolve(A, ilu, bk, xk) : it->Solve(A, ilu, bk, xk);
                // The bound is looser than for the direct solve because the tolerance of 1e-10
                // limits the solver's residual, not the error of the solution.
                EXPECT_LT(RelativeDifference(xk, ref), 1e-8) << c.name << (kind ? " gmres " : " bicgstab ") << tr;
            }
        }
    }
}
