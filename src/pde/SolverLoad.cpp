#include "pde/Solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "batch/Solution.h"
#include "expr/DataField.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/FuncExpr.h"
#include "expr/SolExpr.h"
#include "fields/Bound.h"
#include "fields/FieldServer.h"
#include "math/Matrix.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/AssemblyInfo.h"
#include "pde/CouplingClip.h"
#include "shell/Error.h"
#include "shell/Shell.h"

namespace {

// Whether a function gives the same values whenever its arguments do: the
// mathematical functions and the spatial operators, not a random number, a
// material, mechanics or velocity function, a tensor, a delta or a
// quadrature rule.
bool PureFunction(FnType f) {
    switch (f) {
        case kFnMaterial:
        case kFnElastic:
        case kFnStrain:
        case kFnRandn:
        case kFnDelta:
        case kFnTensor:
        case kFnSTensor:
        case kFnVelocity:
        case kFnQuad: return false;
        default: return f >= 0 && f < kFnCount;
    }
}

}  // namespace

void Solver::Assemble(Matrix& A, Vector& rhs) {
    switch (timeMethod_) {
        case kSteady: LoadSteady(&A, rhs); break;
        case kTRStage: LoadTR(&A, rhs); break;
        case kBDFStage: LoadBDF(&A, rhs); break;
        case kTR2Stage: LoadTR2(&A, rhs); break;
        case kACDisc: LoadAC(A, rhs); break;
        case kHarmonicBalance: throw TervanError("harmonic balance is not available", {"TERVAN", "SOLVER"});
        default: break;
    }
}

void Solver::AssembleRhs(Vector& rhs) {
    switch (timeMethod_) {
        case kSteady: LoadSteady(nullptr, rhs); break;
        case kTRStage: LoadTR(nullptr, rhs); break;
        case kBDFStage: LoadBDF(nullptr, rhs); break;
        case kTR2Stage: LoadTR2(nullptr, rhs); break;
        default: VESK_panic("a right-hand side alone asked of a small-signal or harmonic load");
    }
}

bool Solver::JacobianConstant() const {
    if (timeMethod_ != kSteady && timeMethod_ != kTRStage && timeMethod_ != kBDFStage && timeMethod_ != kTR2Stage)
        return false;
    return !JacobianReadsUnknowns();
}

bool Solver::JacobianReadsUnknowns() const {
    for (const auto* table : {&meshPDEs_, &boundPDEs_})
        for (const auto& row : *table)
            for (const auto& p : row)
                if (p && p->JacobianReadsUnknowns()) return true;
    return false;
}

bool Solver::MatrixKey::operator==(const MatrixKey& o) const {
    return method == o.method && step == o.step && equations == o.equations && numbering == o.numbering &&
           layouts == o.layouts && std::equal(options, options + 4, o.options);
}

bool Solver::FixedExpressions() {
    if (fixedFor_ == equationsGeneration_) return fixed_;
    fixedFor_ = equationsGeneration_;
    fixed_ = false;
    for (const Expr* e : cacheNodes_.nodes()) {
        switch (e->type()) {
            case kConstExpr:
            case kPlaceExpr:
            case kSumExpr:
            case kPrdExpr:
            case kComExpr:
            case kPowExpr:
            case kRelExpr:
            case kIFTExpr: break;
            case kFuncExpr:
                if (!PureFunction(static_cast<const FuncExpr*>(e)->fn())) return false;
                break;
            case kDataField:
                // Coordinates move only with the grid; a stored field may
                // change between any two loads.
                if (static_cast<const DataField*>(e)->dtype() == DataField::kStored) return false;
                break;
            case kSolExpr: {
                // A solved variable's values change every load, but no
                // Jacobian reads them (JacobianReadsUnknowns); any other
                // variable may be changed between loads by someone else.
                const auto* v = static_cast<const SolExpr*>(e);
                if (v->retired() || v->structure() != structure_ || v->modifier() == kModReal ||
                    v->modifier() == kModImag)
                    return false;
                bool solved = false;
                for (const Solution* x : solveList_) solved = solved || x->variable() == v->variable();
                if (!solved) return false;
                break;
            }
            default: return false;  // time, temperature, tensors, circuits
        }
    }
    fixed_ = true;
    return true;
}

void Solver::NumberingContent(std::vector<uint64_t>& out) const {
    out.clear();
    out.push_back(static_cast<uint64_t>(equationCount_));
    for (long m : equationMap_) out.push_back(static_cast<uint64_t>(m));
    MeshList& meshes = structure_->meshes();
    BoundList& bounds = structure_->bounds();
    for (const Solution* s : solveList_) {
        for (const IntData* f : {s->eqnNumbers, s->componentEqnNumbers[0], s->componentEqnNumbers[1],
                                 s->componentEqnNumbers[2]}) {
            out.push_back(f != nullptr ? 1 : 0);
            if (f == nullptr) continue;
            for (Mesh* m : meshes) {
                if (m == nullptr || !f->DefinedOn(Element::kNode)) continue;
                out.push_back(static_cast<uint64_t>(m->Nodes().count()));
                for (Node* n : m->Nodes())
                    out.push_back(n != nullptr ? static_cast<uint64_t>(std::as_const(*f)[*n]) : ~uint64_t(0));
            }
        }
        for (int kind = 0; kind < Solution::kBoundEqnKinds; ++kind)
            for (int b = 0; b < bounds.count(); ++b) out.push_back(static_cast<uint64_t>(s->BoundEqn(kind, b)));
    }
    for (int b = 0; b < bounds.count(); ++b) {
        const NodeSeq& nodes = bounds[b]->nodes();
        out.push_back(static_cast<uint64_t>(nodes.count()));
        for (int k = 0; k < nodes.count(); ++k) out.push_back(reinterpret_cast<uintptr_t>(nodes[k]));
        const ElementSeq& els = bounds[b]->elements();
        out.push_back(static_cast<uint64_t>(els.count()));
        for (int k = 0; k < els.count(); ++k) out.push_back(reinterpret_cast<uintptr_t>(els[k]));
    }
}

bool Solver::KeyMatrix(MatrixKey& key) {
    if (solverType_ == kSolverAC || wind_ != nullptr || !JacobianConstant() || !FixedExpressions()) return false;
    BoundList& bounds = structure_->bounds();
    for (int j = 0; j < bounds.count(); ++j)
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (static_cast<size_t>(j) < boundPDEs_[i].size() && boundPDEs_[i][static_cast<size_t>(j)] &&
                bounds[j]->elementsStale())
                return false;
    // The numbers are read again after anything renumbered; the same
    // numbers keep the generation.
    if (!numberingKnown_ || numberingSeen_ != Solution::NumberingStamp()) {
        NumberingContent(numberingScratch_);
        if (!numberingKnown_ || numberingScratch_ != numberingContent_) {
            numberingContent_.swap(numberingScratch_);
            ++numberingGeneration_;
        }
        numberingKnown_ = true;
        numberingSeen_ = Solution::NumberingStamp();
    }
    key.method = timeMethod_;
    key.step = 0;
    if (timeMethod_ != kSteady) std::memcpy(&key.step, &timeStep_, sizeof key.step);
    key.equations = equationsGeneration_;
    key.numbering = numberingGeneration_;
    key.layouts.clear();
    for (Mesh* m : structure_->meshes()) key.layouts.push_back(m != nullptr ? m->layoutStamp() : 0);
    key.options[0] = MorOpt[kLumpedElements];
    key.options[1] = MorOpt[kQuadDerivatives];
    key.options[2] = nodalPass_;
    key.options[3] = keepBatches_;
    return true;
}

void Solver::KeepMatrix(const MatrixKey& key, const Matrix& A) {
    KeptMatrix* slot = nullptr;
    for (KeptMatrix& k : keptMatrices_)
        if (k.key == key) slot = &k;
    if (slot == nullptr && keptMatrices_.size() < kKeptMatrices) {
        keptMatrices_.emplace_back();
        slot = &keptMatrices_.back();
    }
    if (slot == nullptr) {
        slot = &keptMatrices_[0];
        for (KeptMatrix& k : keptMatrices_)
            if (k.used < slot->used) slot = &k;
    }
    slot->key = key;
    slot->used = ++keptUses_;
    if (!A.TakeFinishedValues(slot->values)) slot->values.layout = 0;
}

bool Solver::PutBackMatrix(const MatrixKey& key, Matrix& A) {
    for (KeptMatrix& k : keptMatrices_) {
        if (!(k.key == key) || k.values.layout == 0) continue;
        if (!A.PutFinishedValues(k.values)) return false;
        k.used = ++keptUses_;
        ++putBackCount_;
        return true;
    }
    return false;
}

void Solver::LoadSteady(Matrix* A, Vector& rhs) {
    SetSteady();
    Load(A, rhs);
}

void Solver::LoadTR(Matrix* A, Vector& rhs) { LoadTrapezoid(A, rhs, kTimeStart, startRhs_); }

void Solver::LoadTR2(Matrix* A, Vector& rhs) { LoadTrapezoid(A, rhs, kTimeMiddle, midRhs_); }

// The trapezoidal stage from the stored values `from` and their captured
// right-hand side `fromRhs` to the current values: the TR stage starts at
// the step's start, its re-solve at the middle.
void Solver::LoadTrapezoid(Matrix* A, Vector& rhs, int from, const VectorDynamic& fromRhs) {
    const double h = timeStep_;
    SetTimeScale(2.0 / h);
    Load(A, rhs);
    scatterRhs_.ReSize(equationCount_);
    scatterRhs_ = 0.0;
    TimeScatter(from, scatterRhs_, -2.0 / h);
    TimeScatter(kTimeCurrent, scatterRhs_, 2.0 / h);
    for (int k = 0; k < rhs.size(); ++k) rhs[k] += fromRhs[k] + scatterRhs_[k];
}

void Solver::LoadBDF(Matrix* A, Vector& rhs) {
    const double h = timeStep_;
    const double c2 = 3.4142135623730945, c1 = -4.121320343559642, c0 = 0.7071067811865478;
    SetTimeScale(c2 / h);
    Load(A, rhs);
    scatterRhs_.ReSize(equationCount_);
    scatterRhs_ = 0.0;
    TimeScatter(kTimeStart, scatterRhs_, c0 / h);
    TimeScatter(kTimeMiddle, scatterRhs_, c1 / h);
    TimeScatter(kTimeCurrent, scatterRhs_, c2 / h);
    for (int k = 0; k < rhs.size(); ++k) rhs[k] += scatterRhs_[k];
}

void Solver::SetSteady() {
    timeMethod_ = kSteady;
    steadyLoads_ = true;
    EachPDE([](GenericPDE& p) { p.SetSteady(1); });
}

void Solver::ClearSteady() {
    timeMethod_ = kSteady;
    steadyLoads_ = false;
    EachPDE([](GenericPDE& p) { p.SetSteady(0); });
}

void Solver::SetTimeScale(double s) {
    EachPDE([s](GenericPDE& p) { p.SetTimeScale(s); });
}

void Solver::TimeScatter(int tp, Vector& v, double s) {
    EachPDE([&](GenericPDE& p) {
        if (!p.IsSteady()) p.TimeScatter(tp, v, s, equationMap_);
    });
}

void Solver::OldArgStore() {
    EachPDE([](GenericPDE& p) { p.OldStore(); });
}

void Solver::MidArgStore() {
    EachPDE([](GenericPDE& p) { p.MidStore(); });
}

void Solver::KeepTimeTerms() {
    BringStoresUp();
    EachPDE([](GenericPDE& p) { p.KeepCurrent(); });
}

void Solver::BringStoresUp() {
    if (storesBehind_) Load(nullptr, catchUpRhs_);
}

bool Solver::ResidualAffine() {
    MatrixKey key;
    return KeyMatrix(key);
}

void Solver::ResidualAfterUpdate(const Matrix& A, const Vector& dx, Vector& rhs) {
    productScratch_.ReSize(rhs.size());
    A.Multiply(dx, productScratch_);
    for (int k = 0; k < rhs.size(); ++k) rhs[k] -= productScratch_[k];
    storesBehind_ = true;
    ++residualProducts_;
}

void Solver::ClearStore() {
    EachPDE([](GenericPDE& p) { p.ClearStore(); });
    for (auto [flag, stored] : {std::pair<int*, VectorDynamic*>{&captureStartRhs_, &startRhs_}, {&captureMidRhs_, &midRhs_}}) {
        if (!*flag) continue;
        VectorDynamic* target = stored;
        *target = lastRhs_;
        EachPDE([&](GenericPDE& p) { p.ClearVector(kSolverDiffuse, *target); });
        *flag = 0;
    }
}

AssemblyInfo& Solver::InfoFor(Mesh& m, ElementQueue& first, ElementQueue& second, AssemblyInfo*& secondInfo) {
    first.Clear();
    second.Clear();
    secondInfo = nullptr;
    if (m.kind() == Mesh::kInterface) {
        switch (m.dim()) {
            case 0: {
                if (first.size() < m.Nodes().count() + 2) first.SetSize(m.Nodes().count() + 2);
                for (Node* n : m.Nodes())
                    if (n != nullptr) first.Build(*n);
                if (!nodeInfo_) nodeInfo_ = std::make_unique<IntNodeInfo>();
                nodeInfo_->cacheNodes = &cacheNodes_;
                return *nodeInfo_;
            }
            case 1: {
                QueueCells(m, first, second);
                if (!edgeInfo_) edgeInfo_ = std::make_unique<IntEdgeInfo>();
                edgeInfo_->cacheNodes = &cacheNodes_;
                return *edgeInfo_;
            }
            default: {
                QueueCells(m, first, second);
                if (!triInfo_) triInfo_ = std::make_unique<IntTriInfo>();
                if (!quadInfo_) quadInfo_ = std::make_unique<IntQuadInfo>();
                triInfo_->cacheNodes = quadInfo_->cacheNodes = &cacheNodes_;
                secondInfo = quadInfo_.get();
                return *triInfo_;
            }
        }
    }
    if (!bulkInfo_) bulkInfo_ = std::make_unique<AssemblyInfo>();
    bulkInfo_->cacheNodes = &cacheNodes_;
    secondInfo = bulkInfo_.get();
    QueueCells(m, first, second);
    return *bulkInfo_;
}

int Solver::PreCompute(Mesh& m, size_t j) {
    const int pass = nodalPass_ ? GlobalExpr.NewNodalPass() : 0;
    // The node batches are large: one of each kind lives with the solver.
    std::unique_ptr<AssemblyInfo>& info = m.kind() == Mesh::kInterface ? preIntInfo_ : preInfo_;
    if (!info) {
        if (m.kind() == Mesh::kInterface)
            info = std::make_unique<IntNodeInfo>();
        else
            info = std::make_unique<NodeInfo>();
    }
    info->cacheNodes = &cacheNodes_;
    m.SetNodalIndices();
    ElementQueue q(m.Nodes().count() + 2);
    for (Node* n : m.Nodes())
        if (n != nullptr) q.Build(*n);
    const double started = pass != 0 ? ThreadUserSeconds() : 0.0;
    for (;;) {
        info->nodalPass = pass;
        int got = info->Set(m, q, kSteady);
        if (got == 0) break;
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (GenericPDE* p = meshPDEs_[i][j].get()) p->PreCompute(*info);
        if (got < ElementInfo::kEntries) break;
    }
    if (pass != 0) timForcedNode += ThreadUserSeconds() - started;
    return pass;
}

int Solver::PreCompute(Bound& b, size_t j) {
    const int pass = nodalPass_ ? GlobalExpr.NewNodalPass() : 0;
    NodeInfo info;
    info.cacheNodes = &cacheNodes_;
    const NodeSeq& nodes = b.nodes();
    ElementQueue q(nodes.count() + 2);
    for (int k = 0; k < nodes.count(); ++k)
        if (nodes[k] != nullptr) q.Build(*nodes[k]);
    const double started = pass != 0 ? ThreadUserSeconds() : 0.0;
    for (;;) {
        info.nodalPass = pass;
        int got = info.Set(b, q, kSteady);
        if (got == 0) break;
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (GenericPDE* p = boundPDEs_[i][j].get()) p->PreCompute(info);
        if (got < ElementInfo::kEntries) break;
    }
    if (pass != 0) timForcedNode += ThreadUserSeconds() - started;
    return pass;
}

void Solver::ForgetKeptBatches() {
    batches_.Clear();
    boundBatches_.clear();
}

// The walk over the bounds' boundary elements; a bound without elements
// still hands its equation objects one empty batch (their unknowns' own
// rows).
template <class Fn>
void Solver::EachBoundBatch(Fn fn) {
    BoundList& bounds = structure_->bounds();
    for (int j = 0; j < bounds.count(); ++j) {
        const size_t jj = static_cast<size_t>(j);
        bool any = false;
        for (size_t i = 0; i < solveList_.size(); ++i) any = any || (jj < boundPDEs_[i].size() && boundPDEs_[i][jj]);
        if (!any) continue;
        Bound& b = *bounds[j];
        const int pass = PreCompute(b, jj);
        if (b.elementsStale()) b.BuildElements();
        if (!boundInfo_) boundInfo_ = std::make_unique<RefEleInfo>();
        boundInfo_->cacheNodes = &cacheNodes_;
        // The boundary elements gather what the nodal pass stored.
        boundInfo_->nodalPass = pass;
        bool assembled = false;
        // The filled batch to every equation object of the bound.
        auto assemble = [&] {
            assembled = true;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = boundPDEs_[i][jj].get()) fn(*p, *boundInfo_);
        };
        if (keepBatches_) {
            if (boundBatches_.size() <= jj) boundBatches_.resize(jj + 1);
            if (!boundBatches_[jj]) boundBatches_[jj] = std::make_unique<BoundBatches>();
            BoundBatches& kept = *boundBatches_[jj];
            kept.Update(b, *boundInfo_);
            for (size_t k = 0; k < kept.count(); ++k) {
                boundInfo_->SetKept(b, kept, k, timeMethod_);
                assemble();
            }
        } else {
            firstQueue_.Clear();
            const ElementSeq& els = b.elements();
            if (firstQueue_.size() < els.count() + 2) firstQueue_.SetSize(els.count() + 2);
            for (int k = 0; k < els.count(); ++k)
                if (els[k] != nullptr) firstQueue_.Build(*els[k]);
            while (!firstQueue_.Empty() && boundInfo_->Set(b, firstQueue_, timeMethod_) != 0) assemble();
        }
        if (!assembled) {
            boundInfo_->length = 0;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = boundPDEs_[i][jj].get()) fn(*p, *boundInfo_);
        }
        boundInfo_->nodalPass = 0;
    }
}

template <class Fn>
void Solver::EachMeshBatch(Fn fn) {
    MeshList& meshes = structure_->meshes();
    for (int j = 0; j < meshes.count(); ++j) {
        const size_t jj = static_cast<size_t>(j);
        bool any = false;
        for (size_t i = 0; i < solveList_.size(); ++i) any = any || meshPDEs_[i][jj] != nullptr;
        if (!any) continue;
        Mesh& m = *meshes[j];
        const int pass = PreCompute(m, jj);
        const CouplingClip* clip = nullptr;
        if ((m.dim() == 3 || m.dim() == 2) && m.kind() != Mesh::kInterface) {
            if (clips_.size() <= jj) clips_.resize(jj + 1);
            if (!clips_[jj]) clips_[jj] = std::make_unique<CouplingClip>();
            clips_[jj]->Update(m);
            if (clips_[jj]->Any() || clips_[jj]->AnyPoint()) clip = clips_[jj].get();
        }
        if (keepBatches_ && m.kind() != Mesh::kInterface) {
            if (!bulkInfo_) bulkInfo_ = std::make_unique<AssemblyInfo>();
            AssemblyInfo& info = *bulkInfo_;
            info.cacheNodes = &cacheNodes_;
            const BatchCache::Record& kept = batches_.For(m, info);
            info.nodalPass = pass;
            info.clip = clip;
            struct Reset {
                AssemblyInfo& a;
                ~Reset() {
                    a.nodalPass = 0;
                    a.clip = nullptr;
                }
            } reset{info};
            for (size_t k = 0; k < kept.batches.size(); ++k) {
                info.SetKept(m, kept, k, timeMethod_);
                for (size_t i = 0; i < solveList_.size(); ++i)
                    if (GenericPDE* p = meshPDEs_[i][jj].get()) fn(*p, info);
            }
            continue;
        }
        AssemblyInfo* second = nullptr;
        AssemblyInfo& first = InfoFor(m, firstQueue_, secondQueue_, second);
        first.clip = clip;
        // The element batches of this mesh gather what its nodal pass
        // stored; no other batch does.
        first.nodalPass = pass;
        if (second != nullptr) second->nodalPass = pass;
        struct Reset {
            AssemblyInfo* a;
            AssemblyInfo* b;
            ~Reset() {
                a->nodalPass = 0;
                a->clip = nullptr;
                if (b != nullptr) b->nodalPass = 0;
            }
        } reset{&first, second};
        for (;;) {
            AssemblyInfo* active = nullptr;
            int got = 0;
            if (!firstQueue_.Empty()) {
                active = &first;
                got = first.Set(m, firstQueue_, timeMethod_);
            } else if (!secondQueue_.Empty() && second != nullptr) {
                active = second;
                got = second->Set(m, secondQueue_, timeMethod_);
            }
            if (got == 0) break;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = meshPDEs_[i][jj].get()) fn(*p, *active);
        }
    }
}

bool Solver::RhsInputs::SameAs(const RhsInputs& o) const {
    // An empty vector's data may be null, which memcmp must not be given.
    return key == o.key && steady == o.steady && values.size() == o.values.size() &&
           (values.empty() || std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0);
}

bool Solver::RhsInputsNow(RhsInputs& in) {
    if (!KeyMatrix(in.key)) return false;
    // The right-hand side and the time terms' stores do not read the time
    // method or its step (the time scale enters the matrix alone).
    in.key.method = 0;
    in.key.step = 0;
    in.steady = steadyLoads_;
    in.values.clear();
    MeshList& meshes = structure_->meshes();
    for (const Solution* s : solveList_) {
        if (s->variable().dim() || s->valueField == nullptr) return false;
        const RealData& v = *s->valueField;
        for (Mesh* m : meshes)
            if (m != nullptr)
                for (Node* n : m->Nodes())
                    if (n != nullptr) in.values.push_back(v[*n]);
        for (int b = 0; b < s->boundCount(); ++b) in.values.push_back(s->BoundValue(Solution::kValue, b));
    }
    return true;
}

void Solver::Load(Matrix* A, Vector& rhs) {
    // A right-hand side at the very values, equations, numbering and
    // layouts of the last load (a TR stage's first iteration after the
    // step's start load) is that load's, bit for bit: the values are
    // compared as bits.
    const bool known = RhsInputsNow(inputsScratch_);
    // Either way the stores are then those of the current values.
    storesBehind_ = false;
    if (A == nullptr && known && lastInputsKnown_ && inputsScratch_.SameAs(lastInputs_) &&
        lastRhs_.size() == equationCount_) {
        rhs.ReSize(equationCount_);
        for (int k = 0; k < equationCount_; ++k) rhs[k] = lastRhs_[k];
        ++rhsReuseCount_;
        ClearStore();
        return;
    }
    rhs.ReSize(equationCount_);
    rhs = 0.0;
    EachMeshBatch([&](GenericPDE& p, AssemblyInfo& info) { p.Assemble(info, A, rhs, equationMap_); });
    EachBoundBatch([&](GenericPDE& p, AssemblyInfo& info) { p.Assemble(info, A, rhs, equationMap_); });
    lastRhs_ = rhs;
    std::swap(lastInputs_, inputsScratch_);
    lastInputsKnown_ = known;
    ClearStore();
}

void Solver::LoadSmallSignal(Matrix& A, Vector& rhs) {
    // The equations' steady flags are left as the small-signal load sets them.
    lastInputsKnown_ = false;
    rhs.ReSize(equationCount_);
    rhs = 0.0;
    const TimeDiscType saved = timeMethod_;
    timeMethod_ = kACDisc;
    EachMeshBatch([&](GenericPDE& p, AssemblyInfo& info) { p.ACAssemble(info, A, rhs, equationMap_); });
    EachBoundBatch([&](GenericPDE& p, AssemblyInfo& info) { p.ACAssemble(info, A, rhs, equationMap_); });
    timeMethod_ = saved;
}

template <class Fn>
UpdateReport Solver::EachUpdate(Fn fn) {
    IntData* done = structure_->IntFindMatch("UpdateDone");
    if (done == nullptr) {
        done = new IntData(*structure_, Element::kNode, "UpdateDone");
        done->SetStore(0);
    }
    UpdateReport r;
    for (size_t i = 0; i < solveList_.size(); ++i) {
        double peak = 0.0;
        for (auto& p : meshPDEs_[i])
            if (p) peak = std::max(peak, p->Peak());
        for (auto& p : boundPDEs_[i])
            if (p) p->SetPeak(peak);
        for (auto& p : meshPDEs_[i])
            if (p) p->SetPeak(peak);
        *done = 0L;
        for (auto& p : boundPDEs_[i])
            if (p) r.Combine(fn(*p, *done));
        for (auto& p : meshPDEs_[i])
            if (p) r.Combine(fn(*p, *done));
    }
    return r;
}

UpdateReport Solver::ACUpdateSolution(Vector& x) {
    return EachUpdate([&](GenericPDE& p, IntData& done) { return p.ACUpdate(x, done, equationMap_); });
}

UpdateReport Solver::UpdateSolution(Vector& dx, Vector& rhs) {
    return EachUpdate([&](GenericPDE& p, IntData& done) { return p.Update(dx, rhs, done, equationMap_); });
}

std::vector<std::string> Solver::FreeLevelVariables(const Matrix& A) {
    std::vector<std::string> names;
    const long n = A.size();
    if (n <= 0 || n != equationCount_) return names;
    // Each scalar variable's unknowns (0-based).
    std::vector<std::vector<long>> groups;
    std::vector<Solution*> probed;
    for (Solution* s : solveList_) {
        if (s->variable().dim() || s->eqnNumbers == nullptr) continue;
        std::vector<long> unknowns;
        for (Mesh* m : structure_->meshes()) {
            if (m == nullptr) continue;
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                long e = (*s->eqnNumbers)[*node];
                e = e < 0 ? -e : e;
                if (e < 1 || e > n) continue;
                const long to = equationMap_[static_cast<size_t>(e)];
                if (to >= 1 && to <= n) unknowns.push_back(to - 1);
            }
        }
        groups.push_back(std::move(unknowns));
        probed.push_back(s);
    }
    const std::vector<bool> free = levelProbe_.Free(A, groups);
    for (size_t g = 0; g < probed.size(); ++g)
        if (free[g]) names.push_back(probed[g]->variable().name());
    return names;
}

UpdateReport Solver::TimeError(int p, int q) {
    BringStoresUp();
    UpdateReport r;
    EachPDE([&](GenericPDE& e) { r.Combine(e.TimeError(p, q)); });
    return r;
}

UpdateReport Solver::ExplicitError(const Vector& v) {
    UpdateReport r;
    for (size_t i = 0; i < solveList_.size(); ++i)
        for (auto& p : meshPDEs_[i])
            if (p) r.Combine(p->ExplicitError(v, midRhs_, timeStep_));
    return r;
}
