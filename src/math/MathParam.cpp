#include "math/MathParam.h"

#include "math/Block.h"
#include "math/CompressedMatrix.h"
#include "math/DirectSolver.h"
#include "math/ILU.h"
#include "math/Iterate.h"
#include "math/Jacobi.h"
#include "shell/Shell.h"

MathParamClass MathParam;

Matrix* MatrixParam::NewMatrix() const {
    Matrix* m = nullptr;
    switch (format) {
        case kTriplet: m = new Matrix(0); break;
        case kCompCol: m = new CompColMatrix(0); break;
        case kCompRow: m = new CompRowMatrix(0); break;
        default: VESK_panic("unknown matrix format in the solver table");
    }
    m->SetScale(scale);
    // The direct solver orders a structurally symmetric pattern far better
    // (fixed and border rows hold fewer entries than their columns).
    m->SetSymmetricPattern(precond == kUMF);
    return m;
}

Preconditioner* MatrixParam::NewPrecond() const {
    switch (precond) {
        case kUMF: {
            DirectSolver::Ordering choice = DirectSolver::kOwnOrdering;
            if (ordering == kNestedDissection)
                choice = DirectSolver::kMetisOrdering;
            else if (ordering == kDefaultOrdering && dimension == 3)
                choice = DirectSolver::kMetisWhenLarge;
            return new DirectSolver(choice);
        }
        case kILU: return new ILU();
        case kDiag: return new Preconditioner();
        case kJacobi: return new Jacobi();
        case kBlock: return new Block();
        default: VESK_panic("unknown preconditioner in the solver table");
    }
}

Iterate* MatrixParam::NewIterate() const {
    Iterate* it = nullptr;
    switch (method) {
        case kPreCondOnly: it = new PreCondOnly(); break;
        case kBiCGStab: it = new BiCGStab(); break;
        case kGMRes: it = new GMRes(); break;
        case kBlasBiCGStab: it = new Blas_BiCGStab(); break;
        default: VESK_panic("unknown iterative method in the solver table");
    }
    it->SetTolerance(tolerance);
    it->SetMaxIter(maxIter);
    return it;
}

std::string MatrixParam::Conflict() const {
    if ((precond == kUMF || precond == kBlock) && format != kCompCol) {
        const char* name = precond == kUMF ? "umf" : "block";
        return std::string("the ") + name + " preconditioner needs the col matrix format";
    }
    if (precond == kJacobi && format != kCompCol) return "the jacobi preconditioner needs the col matrix format";
    if (precond == kILU && format == kTriplet) return "the ilu preconditioner needs the col or row matrix format";
    // The block preconditioner needs the solver's block layout of the
    // equations, and no analysis hands one to its matrix: every solve would
    // refuse it, so it is refused where it is chosen.
    if (precond == kBlock)
        return "the block preconditioner needs a block layout of the equations, which no analysis gives; "
               "choose lu, umf, ilu, diag or jacobi";
    return {};
}
