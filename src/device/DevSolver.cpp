#include "device/DevSolver.h"

#include <string>
#include <utility>
#include <vector>

#include "batch/Solution.h"
#include "device/Circuit.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "math/Matrix.h"
#include "math/Vector.h"

DevSolver::DevSolver(FieldServer& f, Tcl_Interp* interp) : Solver(f, interp, kSolverDevice) { SetupDevice(); }

DevSolver::DevSolver(FieldServer& f, Tcl_Interp* interp, SolverType type) : Solver(f, interp, type) {}

int DevSolver::SetupDevice() {
    // Network contacts first: they are refused whatever the equations say.
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact() || b->supplyType() != 2) continue;
        interp_.ResetResult();
        interp_.AppendResult("contact ", b->name(),
                             " is attached to a circuit network, which device analyses do not support");
        setupStatus_ = 1;
        return setupStatus_;
    }
    if (Setup() != 0) return setupStatus_;
    CktSol& circuit = Circuit(*structure_);
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact() || circuit.Find(b->name()) == nullptr) continue;
        bool any = false;
        for (size_t i = 0; i < solveList_.size() && !any; ++i) any = boundPDE(static_cast<int>(i), b->number()) != nullptr;
        if (any) continue;
        interp_.ResetResult();
        interp_.AppendResult("contact ", b->name(),
                             " has a supply but no equation of any solved variable (see DeviceOhmic; the device "
                             "models come from DevicePackage or the -device option)");
        setupStatus_ = 1;
        return setupStatus_;
    }
    return setupStatus_;
}

ACDevSolver::ACDevSolver(FieldServer& f, Tcl_Interp* interp) : DevSolver(f, interp, kSolverAC) { SetupDevice(); }

namespace {

// While alive, the circuit nodes of a structure read no small-signal part.
class NoSmallSignal {
public:
    explicit NoSmallSignal(CktSol& circuit) {
        for (const auto& n : circuit.nodes()) {
            saved_.push_back({n.get(), {n->realText(), n->imagText()}});
            n->SetReal("");
            n->SetImag("");
        }
    }
    ~NoSmallSignal() {
        for (auto& [node, texts] : saved_) {
            node->SetReal(texts.first);
            node->SetImag(texts.second);
        }
    }
    NoSmallSignal(const NoSmallSignal&) = delete;
    NoSmallSignal& operator=(const NoSmallSignal&) = delete;

private:
    std::vector<std::pair<CktNode*, std::pair<std::string, std::string>>> saved_;
};

}  // namespace

void ACDevSolver::Load(Matrix& A, Matrix& scratch, Vector& rhs) {
    for (Solution* s : solveList_) {
        if (s->realField != nullptr) *s->realField = 0.0;
        if (s->imagField != nullptr) *s->imagField = 0.0;
    }
    SetTimeScale(omega_);
    const int n = equationCount_;
    A.InitializeLoad(n, 2 * NumberofNZero());
    LoadSmallSignal(A, rhs);
    VectorDynamic without;
    {
        NoSmallSignal quiet(Circuit(*structure_));
        scratch.InitializeLoad(n, 2 * NumberofNZero());
        LoadSmallSignal(scratch, without);
    }
    for (int k = 0; k < n; ++k) rhs[k] = without[k] - rhs[k];
}
