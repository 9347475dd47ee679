#include "device/DevSolver.h"

#include <cmath>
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
#include "mesh/Mesh.h"
#include "mesh/Node.h"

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

namespace {

long Magnitude(long v) { return v < 0 ? -v : v; }

}  // namespace

void ACDevSolver::WeightedFluxes(const Matrix& loaded, const Vector& rhs, Vector& x) {
    const int n = equationCount_;
    if (loaded.size() != n || rhs.size() != n || x.size() != n) return;
    Solution* potential = nullptr;
    for (Solution* s : solveList_)
        if (!s->variable().dim() && s->variable().name() == "Potential") potential = s;
    if (potential == nullptr || potential->realEqnNumbers == nullptr) return;
    IntData& psi = *potential->realEqnNumbers;
    auto real = [&](const Node& node) -> double {
        const long e = Magnitude(psi[node]);
        return e >= 1 && e <= n ? x[static_cast<int>(e - 1)] : 0.0;
    };

    // The contacts with flux unknowns, and each one's small-signal amplitude.
    std::vector<Bound*> contacts;
    std::vector<double> amplitude;
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        bool flux = false;
        for (Solution* s : solveList_)
            flux = flux || (!s->variable().dim() && s->BoundEqn(Solution::kBoundReal, b->number()) > 0);
        if (!flux) continue;
        double sum = 0.0;
        int count = 0;
        for (Node* node : b->nodes())
            if (node != nullptr) {
                sum += real(*node);
                ++count;
            }
        if (count == 0) return;
        contacts.push_back(b);
        amplitude.push_back(sum / count);
    }
    size_t excited = 0;
    for (size_t k = 1; k < contacts.size(); ++k)
        if (std::fabs(amplitude[k]) > std::fabs(amplitude[excited])) excited = k;
    if (contacts.empty() || !(std::fabs(amplitude[excited]) > 0) || !std::isfinite(amplitude[excited])) return;
    for (size_t k = 0; k < contacts.size(); ++k)
        if (k != excited && std::fabs(amplitude[k]) > 1e-12 * std::fabs(amplitude[excited])) return;

    // Every row: the solved variable and part it conserves (-1 for the
    // rows of contact equations and anything else), and the node's weight.
    const int groups = 2 * static_cast<int>(solveList_.size());
    std::vector<int> group(static_cast<size_t>(n) + 1, -1);
    std::vector<double> weight(static_cast<size_t>(n) + 1, 0.0);
    std::vector<char> fluxRow(static_cast<size_t>(n) + 1, 0);
    for (size_t i = 0; i < solveList_.size(); ++i) {
        Solution& s = *solveList_[i];
        if (s.variable().dim()) continue;
        for (Bound* b : contacts)
            for (int kind : {Solution::kBoundReal, Solution::kBoundImag}) {
                const int f = s.BoundEqn(kind, b->number());
                if (f >= 1 && f <= n) fluxRow[static_cast<size_t>(f)] = 1;
            }
    }
    for (size_t i = 0; i < solveList_.size(); ++i) {
        Solution& s = *solveList_[i];
        if (s.variable().dim()) continue;
        IntData* numbers[2] = {s.realEqnNumbers, s.imagEqnNumbers};
        if (numbers[0] == nullptr || numbers[1] == nullptr) continue;
        for (Mesh* m : structure_->meshes()) {
            if (m == nullptr || m->kind() != Mesh::kBulk) continue;
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                for (int part = 0; part < 2; ++part) {
                    const long e = Magnitude((*numbers[part])[*node]);
                    if (e < 1 || e > n) continue;
                    const long row = equationMap_[static_cast<size_t>(e)];
                    if (row == e) {
                        group[static_cast<size_t>(e)] = 2 * static_cast<int>(i) + part;
                        weight[static_cast<size_t>(e)] = real(*node) / amplitude[excited] > 0.5 ? 1.0 : 0.0;
                    } else if (row < 1 || row > n || !fluxRow[static_cast<size_t>(row)]) {
                        // A row moved elsewhere than to a contact's flux.
                        return;
                    }
                }
            }
        }
    }

    // For one contact c with node weights w (flux rows: 1 for c's own, 0
    // for the others): y = sum over rows r of w_r A_r per group, and the
    // flux unknown F solves y . x = sum of w_r b_r.
    auto recompute = [&](Bound& c, bool complement) {
        std::vector<long double> y(static_cast<size_t>(groups) * (static_cast<size_t>(n) + 1), 0.0L);
        std::vector<long double> beta(static_cast<size_t>(groups), 0.0L);
        std::vector<int> own(static_cast<size_t>(groups), 0);
        std::vector<int> flux(static_cast<size_t>(n) + 1, -1);
        for (size_t i = 0; i < solveList_.size(); ++i) {
            Solution& s = *solveList_[i];
            if (s.variable().dim()) continue;
            for (int part = 0; part < 2; ++part) {
                const int f = s.BoundEqn(part == 0 ? Solution::kBoundReal : Solution::kBoundImag, c.number());
                if (f < 1 || f > n) continue;
                own[2 * i + static_cast<size_t>(part)] = f;
                flux[static_cast<size_t>(f)] = 2 * static_cast<int>(i) + part;
            }
        }
        auto rowWeight = [&](long r, int& g) -> double {
            const size_t k = static_cast<size_t>(r);
            if (flux[k] >= 0) {
                g = flux[k];
                return 1.0;
            }
            g = group[k];
            if (g < 0) return 0.0;
            return complement ? 1.0 - weight[k] : weight[k];
        };
        for (long p = loaded.FirstPosition(); p < loaded.EndPosition(); ++p) {
            const long r = loaded.rowIndex(p), col = loaded.colIndex(p);
            if (r < 1 || r > n || col < 1 || col > n) continue;
            int g = -1;
            const double w = rowWeight(r, g);
            if (g < 0 || w == 0.0) continue;
            y[static_cast<size_t>(g) * (static_cast<size_t>(n) + 1) + static_cast<size_t>(col)] +=
                static_cast<long double>(w) * loaded.value(p);
        }
        for (long r = 1; r <= n; ++r) {
            int g = -1;
            const double w = rowWeight(r, g);
            if (g >= 0 && w != 0.0) beta[static_cast<size_t>(g)] += static_cast<long double>(w) * rhs[static_cast<int>(r - 1)];
        }
        for (int g = 0; g < groups; ++g) {
            const int f = own[static_cast<size_t>(g)];
            if (f < 1) continue;
            const long double* yg = &y[static_cast<size_t>(g) * (static_cast<size_t>(n) + 1)];
            if (yg[f] == 0.0L) continue;
            long double sum = beta[static_cast<size_t>(g)];
            for (int j = 1; j <= n; ++j)
                if (j != f) sum -= yg[j] * x[j - 1];
            const double F = static_cast<double>(sum / yg[f]);
            if (std::isfinite(F)) x[f - 1] = F;
        }
    };
    recompute(*contacts[excited], false);
    if (contacts.size() == 2) recompute(*contacts[1 - excited], true);
}
