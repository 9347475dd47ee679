/*
 * Splits an equation's expression tree into signed time, spatial and area terms, and assembles
 * them batch by batch into a residual or into Jacobian blocks. SplitTerms fills the three term
 * lists and has to run after construction, before anything is assembled or differentiated. A
 * Jacobian comes from a copy of the split equation on which Derivative is called, so the residual
 * form and its derivative forms hold separate terms. PreCompute on the node batches clears the
 * shared node weights, and the residual assembly of the element batches then sums them again. The
 * interface form splits up to three trees and tags each term with the side whose rows it may
 * touch.
 */
#include "pde/PartialDiffEq.h"

#include <ostream>
#include <string>

#include "expr/Expr.h"
#include "expr/ExprList.h"
#include "expr/ListExpr.h"
#include "expr/NodeValues.h"
#include "batch/SolutionID.h"
#include "expr/SolutionFacts.h"
#include "expr/StaticMatrix.h"
#include "pde/AssemblyInfo.h"
#include "pde/ExprNodes.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/SpatialTerm.h"
#include "pde/SplitExpr.h"
#include "shell/Error.h"

namespace {

TervanError EquationError(const std::string& message) { return TervanError(message, {"TERVAN", "EQUATION"}); }

// The term object of a discrete operator; null for a code that has none.
PartialTerm* DiscreteTerm(FnType fn, Expr* quad, Expr* nodal, Expr* tensor, Expr* operand, int dim) {
    // The caller owns the returned term. AddTerm wraps it in a unique_ptr and turns a null into an
    // error that quotes the term.
    switch (fn) {
        case kFnDdt: return new TimeTerm(quad, nodal, tensor, operand, dim);
        case kFnGrad: return new GradTerm(quad, nodal, tensor, operand, dim);
        case kFnSgrad: return new SG_Term(quad, nodal, tensor, operand, dim);
        case kFnElastic: return new ElasticTerm(quad, nodal, tensor, operand, dim);
        case kFnStrain: return new StrainTerm(quad, nodal, tensor, operand, dim);
        case kFnVelocity: return new VelTerm(quad, nodal, tensor, operand, dim);
        default: return nullptr;
    }
}

}  // namespace

// Keeps a duplicate of the tree, which the destructor releases, so the caller remains responsible
// for its own reference. The weight field is looked up by name first and made only when absent;
// the destructor leaves it alone because other equations on the structure may use it. The term
// lists stay empty until SplitTerms.
PartialDiffEq::PartialDiffEq(Expr& equation, const SolutionID& variable, Mesh& mesh, TclInterp_cl& interp)
    : interp_(&interp),
      variable_(&variable),
      mesh_(&mesh),
      structure_(static_cast<FieldServer*>(&mesh.server())) {
    components_ = FactsOf(variable).dim ? structure_->dimension() : 1;
    weight_ = structure_->RealFindMatch("Weight");
    if (weight_ == nullptr) weight_ = new RealData(*structure_, Element::kNode, "Weight");
    equation_ = equation.Duplicate();
}

// The form without a mesh: mesh_ is null, and dimension and fields come from the structure alone.
PartialDiffEq::PartialDiffEq(Expr& equation, const SolutionID& variable, FieldServer& structure,
                             TclInterp_cl& interp)
    : interp_(&interp), variable_(&variable), mesh_(nullptr), structure_(&structure) {
    components_ = variable.dim() ? structure_->dimension() : 1;
    weight_ = structure_->RealFindMatch("Weight");
    if (weight_ == nullptr) weight_ = new RealData(*structure_, Element::kNode, "Weight");
    equation_ = equation.Duplicate();
}

// Terms are deep copies, so Derivative on the copy leaves the source intact. The steady, nodal and
// weight-summing flags are taken as they stand now, and later changes to the source do not reach
// the copy. timeOnly_ starts at 0 whatever the source holds, and the workspaces and kept weights
// are not carried over.
PartialDiffEq::PartialDiffEq(const PartialDiffEq& o)
    : interp_(o.interp_),
      variable_(o.variable_),
      mesh_(o.mesh_),
      structure_(o.structure_),
      components_(o.components_),
      steady_(o.steady_),
      timeOnly_(0),
      weight_(o.weight_) {
    sideRows_ = o.sideRows_;
    nodal_ = o.nodal_;
    sumWeights_ = o.sumWeights_;
    equation_ = o.equation_->Duplicate();
    auto copy = [](const std::vector<SignedTerm>& from, std::vector<SignedTerm>& to) {
        to.reserve(from.size());
        for (const SignedTerm& t : from)
            to.push_back({t.sign, std::unique_ptr<PartialTerm>(t.term->Copy()), t.side});
    };
    copy(o.timeTerms_, timeTerms_);
    copy(o.spatialTerms_, spatialTerms_);
    copy(o.areaTerms_, areaTerms_);
}

// Works in place, replacing each term by its derivative with respect to s, so call it on a copy.
// Signs and sides carry over, and terms that do not depend on s are dropped: +f(u) - g(v) taken by
// u leaves only the derivative of f with a plus. If nothing depends on s, all three lists end
// empty and assembly gives zeros. equation_ keeps the undifferentiated tree.
void PartialDiffEq::Derivative(const SolutionID& s) {
    auto take = [&](std::vector<SignedTerm>& list) {
        std::vector<SignedTerm> kept;
        for (SignedTerm& t : list)
            if (t.term->NeedDeriv(s))
                kept.push_back({t.sign, std::unique_ptr<PartialTerm>(t.term->Derivative(s)), t.side});
        list.swap(kept);
    };
    take(timeTerms_);
    take(areaTerms_);
    take(spatialTerms_);
}

int PartialDiffEq::NeedDeriv(const SolutionID& s) const {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (const SignedTerm& t : *list)
            if (t.term->NeedDeriv(s)) return 1;
    return 0;
}

// One term is enough for a 1. The three lists are asked alike, whether or not the time terms are
// currently switched off by steady_.
int PartialDiffEq::JacobianReads(const SolutionID& s) const {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (const SignedTerm& t : *list)
            if (t.term->JacobianReads(s)) return 1;
    return 0;
}

namespace {

// Sets the batch's nodal flag for one equation's assembly.
class NodalScope {
public:
    // Only raises the flag: with nodal 0 the batch's own setting stays in force. The destructor
    // restores the saved value even if a term throws, so the next equation on the same batch does
    // not inherit the setting.
    NodalScope(ElementInfo& info, int nodal) : info_(info), saved_(info.forceLumped) {
        if (nodal) info.forceLumped = 1;
    }
    ~NodalScope() { info_.forceLumped = saved_; }
    NodalScope(const NodalScope&) = delete;
    NodalScope& operator=(const NodalScope&) = delete;

private:
    ElementInfo& info_;
    int saved_;
};

}  // namespace

// The residual form. out is resized and zeroed here, so its earlier contents are lost. A steady
// equation leaves out its time terms, and areaOnly leaves out the time and spatial terms.
void PartialDiffEq::Assemble(ElementInfo& info, NodeValues& out, int areaOnly) {
    info.components = components_;
    if (weight_ != nullptr && sumWeights_) {
        if (auto* a = dynamic_cast<AssemblyInfo*>(&info)) SumWeights(*a);
    }
    NodalScope nodal(info, nodal_);
    out.Dimension(info.nodesPerElement, components_, info.length);
    out = 0.0;
    if (!termValues_) termValues_ = std::make_unique<NodeValues>(1, 1, 1);
    NodeValues& scratch = *termValues_;
    scratch.Dimension(info.nodesPerElement, components_, info.length);
    const bool restrict = sideRows_ && info.isInterface();
    auto run = [&](std::vector<SignedTerm>& list) {
        for (SignedTerm& t : list) {
            // Cleared for each term, so that no value of the previous term can be counted a second
            // time with the wrong sign.
            scratch = 0.0;
            t.term->Assemble(info, scratch);
            if (!restrict) {
                if (t.sign == kMinus)
                    out -= scratch;
                else
                    out += scratch;
                continue;
            }
            // Interface node slots come in threes, and the side number is the first slot of the
            // side. With 6 nodes, a side 1 term enters slots 1 and 4 only, and whatever it
            // computed for the other slots is dropped.
            for (int j = t.side; j < info.nodesPerElement; j += 3) {
                if (t.sign == kMinus)
                    out[j] -= scratch[j];
                else
                    out[j] += scratch[j];
            }
        }
    };
    if (!areaOnly) {
        if (!steady_) run(timeTerms_);
        run(spatialTerms_);
    }
    run(areaTerms_);
}

// Adds the batch's share to the node weights, or restores sums kept from an earlier pass over the
// same record. It relies on PreCompute having cleared the field and on batch 0 coming first.
void PartialDiffEq::SumWeights(AssemblyInfo& a) {
    const int lumped = MorOpt[0];
    const BatchCache::Record* r = a.keptRecord;
    KeptWeights& k = keptWeights_;
    // A batch outside a kept record breaks the count, so a pass interrupted by one is not taken
    // for complete.
    if (r == nullptr) {
        k.summed = 0;
        a.SumWeights(*weight_, lumped);
        return;
    }
    // The record's geometry (weights and shapes) is what the sums are made
    // of: while its layout and the lumping stand, summing again from the
    // cleared field gives the same bits as the sums kept.
    if (k.valid && k.mesh == r->mesh && k.stamp == r->stamp && k.lumped == lumped) {
        // Batch 0 writes the finished sums for the whole mesh, so adding the shares of later
        // batches would count them twice.
        if (a.keptBatch != 0) return;
        // i advances over null nodes too, matching the 0.0 stored for them when the values were
        // kept.
        size_t i = 0;
        for (Node* n : a.mesh->Nodes()) {
            if (n != nullptr) (*weight_)[*n] = k.values[i];
            ++i;
        }
        return;
    }
    if (a.keptBatch == 0) k.summed = 0;
    a.SumWeights(*weight_, lumped);
    // Counts batches that arrive in unbroken order. With 3 batches, the order 0, 1, 2 takes it to
    // 1, 2, 3 and the sums are kept; after 0, batch 2 sets it back to 0 and nothing is kept in
    // that pass.
    k.summed = a.keptBatch == k.summed ? k.summed + 1 : 0;
    if (k.summed != r->batches.size() || a.mesh == nullptr || a.mesh != r->mesh) return;
    // Every batch of the record summed once, in order, from the cleared
    // field: the mesh's node weights are complete.
    k.values.clear();
    for (Node* n : a.mesh->Nodes()) k.values.push_back(n != nullptr ? (*weight_)[*n] : 0.0);
    // Mesh, stamp and lumping together form the key tested above. A change in one of them makes
    // the next pass sum afresh and replace these values.
    k.mesh = r->mesh;
    k.stamp = r->stamp;
    k.lumped = lumped;
    k.valid = true;
    k.summed = 0;
}

// The Jacobian form, with the same signs and side rule applied to node-pair blocks. timeOnly_
// leaves out the spatial and area terms. The node weights are not summed here; that belongs to the
// residual form.
void PartialDiffEq::Assemble(ElementInfo& info, StaticMatrix& out) {
    if (!termBlock_) termBlock_ = std::make_unique<StaticMatrix>();
    StaticMatrix& td = *termBlock_;
    NodalScope nodal(info, nodal_);
    info.components = components_;
    out.Dimension(info.nodesPerElement, components_, info.length);
    out = 0.0;
    td.Dimension(info.nodesPerElement, components_, info.length);
    const bool restrict = sideRows_ && info.isInterface();
    const int np = info.nodesPerElement;
    auto run = [&](std::vector<SignedTerm>& list) {
        for (SignedTerm& t : list) {
            t.term->Assemble(info, td);
            if (!restrict) {
                if (t.sign == kMinus)
                    out -= td;
                else
                    out += td;
                continue;
            }
            // The side restricts rows, not columns, since the equation of one side may depend on
            // values at the other. With 6 nodes, a side 2 term fills rows 2 and 5 against columns
            // 0 to 5.
            for (int r = t.side; r < np; r += 3)
                for (int c = 0; c < np; ++c) {
                    if (t.sign == kMinus)
                        out.block(r, c) -= td.block(r, c);
                    else
                        out.block(r, c) += td.block(r, c);
                }
        }
    };
    if (!steady_) run(timeTerms_);
    if (!timeOnly_) {
        run(spatialTerms_);
        run(areaTerms_);
    }
}

// Time terms are skipped for a steady equation unless timeOnly_ is set; spatial and area terms are
// prepared in either case.
void PartialDiffEq::PreCompute(ElementInfo& nodes) {
    nodes.components = components_;
    if (!steady_ || timeOnly_)
        for (SignedTerm& t : timeTerms_) t.term->PreCompute(nodes);
    for (SignedTerm& t : spatialTerms_) t.term->PreCompute(nodes);
    for (SignedTerm& t : areaTerms_) t.term->PreCompute(nodes);
    // The weights of the batch's nodes start again from 0 (every node of
    // the mesh is in one node batch, so the whole field is cleared once).
    if (weight_ != nullptr && sumWeights_)
        for (int i = 0; i < nodes.length; ++i)
            if (Node* n = nodes.nb(0).node[i]) (*weight_)[*n] = 0.0;
}

// Overwrites v. The cast to TimeTerm rests on AddTerm putting only ddt terms into timeTerms_, so
// keep other kinds out of that list; the store and time-scale methods below depend on it too.
void PartialDiffEq::TimeScatter(int tp, Vector& v, double coef) const {
    v = 0.0;
    for (const SignedTerm& t : timeTerms_)
        static_cast<const TimeTerm&>(*t.term).TimeScatter(tp, v, t.sign == kMinus ? -coef : coef);
}

// The first time term answers for all of them; 0 means there is none.
int PartialDiffEq::TimeLength() const { return timeTerms_.empty() ? 0 : timeTerms_[0].term->TimeLength(); }

// A steady equation, or one without time terms, returns an empty report and so puts no limit on
// the step.
UpdateReport PartialDiffEq::TimeError(int a, int b, double rel, double abs) const {
    UpdateReport r;
    if (steady_) return r;
    for (const SignedTerm& t : timeTerms_) r.Combine(static_cast<const TimeTerm&>(*t.term).TimeError(a, b, rel, abs));
    return r;
}

void PartialDiffEq::OldStore() {
    for (SignedTerm& t : timeTerms_) static_cast<TimeTerm&>(*t.term).OldStore();
}

void PartialDiffEq::MidStore() {
    for (SignedTerm& t : timeTerms_) static_cast<TimeTerm&>(*t.term).MidStore();
}

void PartialDiffEq::ClearStore() {
    for (SignedTerm& t : timeTerms_) static_cast<TimeTerm&>(*t.term).ClearStore();
}

void PartialDiffEq::KeepCurrent() {
    for (SignedTerm& t : timeTerms_) static_cast<TimeTerm&>(*t.term).KeepCurrent();
}

// Also ends the steady state: after this call the time terms are assembled again, whatever the
// value of s.
void PartialDiffEq::SetTimeScale(double s) {
    steady_ = 0;
    for (SignedTerm& t : timeTerms_) static_cast<TimeTerm&>(*t.term).SetTimeScale(s);
}

std::ostream& operator<<(std::ostream& os, const PartialDiffEq& eq) {
    auto section = [&](const char* title, const std::vector<PartialDiffEq::SignedTerm>& list) {
        os << title << std::endl;
        for (const PartialDiffEq::SignedTerm& t : list)
            os << "    " << (t.sign == PartialDiffEq::kMinus ? "- " : "+ ") << *t.term << std::endl;
    };
    section("Time Terms", eq.timeTerms());
    section("Spatial Terms", eq.spatialTerms());
    section("Area Terms", eq.areaTerms());
    return os;
}

// The lists are cleared by hand because members are otherwise destroyed after this body, which
// would let the terms outlive the release of the tree.
PartialDiffEq::~PartialDiffEq() {
    timeTerms_.clear();
    spatialTerms_.clear();
    areaTerms_.clear();
    equation_->Deref();
}

// Returns 0, or 1 when a term cannot be split. Terms are appended to the lists, so a second call
// would enter the equation twice.
int PartialDiffEq::SplitTerms() { return Split(*equation_); }

// Only the top-level sum is taken apart; any other tree is one plus term. For example, ddt(u) -
// grad(u) + f, with no discrete operator in f, gives a plus time term, a minus spatial term and a
// plus area term. The loop stops at the first failure, and terms added before it stay in the
// lists.
int PartialDiffEq::Split(Expr& tree, int side) {
    int failed = 0;
    if (tree.type() == kSumExpr) {
        const ExprList& terms = static_cast<const ListExpr&>(tree).list();
        for (int i = 0; i < terms.count() && !failed; ++i) {
            char tag = terms.tag(i);
            if (tag != '+' && tag != '-') throw EquationError("PartialDiffEq::AddDisTerm unrecognized sign");
            AddTerm(tag == '+' ? kPlus : kMinus, *terms.node(i), failed, side);
        }
    } else {
        AddTerm(kPlus, tree, failed, side);
    }
    return failed;
}

// failed is set but never cleared here, so the caller must start it at 0. An operator without a
// term class throws instead of setting it.
void PartialDiffEq::AddTerm(Sign sign, Expr& term, int& failed, int side) {
    SplitExpr split(term, *interp_);
    if (split.failed()) {
        failed = 1;
        return;
    }
    int dim = structure_->dimension();
    // Without a discrete operator there is no operand to pass, and the whole term counts as an
    // area term.
    if (!split.discrete()) {
        areaTerms_.push_back(
            {sign, std::make_unique<AreaTerm>(split.quad(), split.nodal(), split.tensor(), nullptr, dim), side});
        return;
    }
    PartialTerm* t = DiscreteTerm(split.fnType(), split.quad(), split.nodal(), split.tensor(), split.operand(), dim);
    if (t == nullptr) throw EquationError("unrecognized discrete function in the term " + term.Text());
    std::vector<SignedTerm>& list = split.fnType() == kFnDdt ? timeTerms_ : spatialTerms_;
    list.push_back({sign, std::unique_ptr<PartialTerm>(t), side});
}

bool PartialDiffEq::HasQuadArea() const {
    for (const SignedTerm& t : areaTerms_)
        if (t.term->HasQuad()) return true;
    return false;
}

bool PartialDiffEq::HasNodeArea() const {
    for (const SignedTerm& t : areaTerms_)
        if (t.term->HasNode()) return true;
    return false;
}

void PartialDiffEq::SetDC() {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (SignedTerm& t : *list) t.term->SetDC();
}

void PartialDiffEq::SetReal() {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (SignedTerm& t : *list) t.term->SetReal();
}

void PartialDiffEq::SetImag() {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (SignedTerm& t : *list) t.term->SetImag();
}

// The terms are asked as well as the tree, because after Derivative they no longer match
// equation_.
void PartialDiffEq::CollectNodes(ExprNodeSet& set) const {
    set.Add(equation_);
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (const SignedTerm& t : *list) t.term->CollectNodes(set);
}

void PartialDiffEq::ClearCached() {
    for (auto* list : {&timeTerms_, &spatialTerms_, &areaTerms_})
        for (SignedTerm& t : *list) t.term->ClearCached();
}

// The value at a node comes from the area terms alone. The first term starts the sum instead of
// being added to a scalar 0, so the sum takes its kind from that term.
SelRet PartialDiffEq::Compute(Node& node) {
    if (areaTerms_.empty()) return SelRet();
    SelRet sum;
    bool first = true;
    for (SignedTerm& t : areaTerms_) {
        SelRet v = t.term->Compute(node);
        if (first)
            sum = t.sign == kMinus ? selret::Negate(v) : v;
        else
            sum = selret::Add(sum, v, t.sign == kMinus);
        first = false;
    }
    return sum;
}

// The spatial terms are summed by their signs, and a flux alone (no area
// term) is the flux itself: a plot of grad(u) shows the gradient, not 0.
SelRet PartialDiffEq::Compute(Location& at, Element& element) {
    double area = 0.0;
    for (SignedTerm& t : areaTerms_) {
        SelRet v = t.term->Compute(at, element);
        if (v.kind != 0) throw EquationError("area terms should only return scalars");
        area += t.sign == kMinus ? -v.v[0] : v.v[0];
    }
    if (spatialTerms_.empty()) return SelRet::Scalar(area);

    SelRet flux;
    bool first = true;
    for (SignedTerm& t : spatialTerms_) {
        SelRet v = t.term->Compute(at, element);
        if (first) {
            flux = t.sign == kMinus ? selret::Negate(v) : v;
            first = false;
            continue;
        }
        if (v.kind == 0) throw EquationError("spatial terms should only return vectors or mechanics vectors");
        flux = selret::Add(flux, v, t.sign == kMinus);
    }
    // With both sorts present the result is their product: an area value of 2 and a flux of (3, 0)
    // give (6, 0).
    if (areaTerms_.empty()) return flux;
    return selret::Multiply(SelRet::Scalar(area), flux);
}

// sideRows_ makes both Assemble forms hold each term to the rows of its side on interface batches.
// It does nothing on other batches.
InterfacePDE::InterfacePDE(Expr& equation, const SolutionID& variable, Mesh& mesh, TclInterp_cl& interp)
    : PartialDiffEq(equation, variable, mesh, interp) {
    sideRows_ = 1;
}

// The base copy already brings the split terms of all three equations with their sides; only the
// side trees need duplicates of their own.
InterfacePDE::InterfacePDE(const InterfacePDE& o) : PartialDiffEq(o) {
    if (o.side1_ != nullptr) side1_ = o.side1_->Duplicate();
    if (o.side2_ != nullptr) side2_ = o.side2_->Duplicate();
}

InterfacePDE::~InterfacePDE() {
    if (side1_ != nullptr) side1_->Deref();
    if (side2_ != nullptr) side2_->Deref();
}

// Call before SplitTerms, which reads these trees. A null removes that side's equation, and the
// caller keeps its own references.
void InterfacePDE::SetSideEquations(Expr* side1, Expr* side2) {
    for (auto [slot, e] : {std::pair<Expr**, Expr*>{&side1_, side1}, {&side2_, side2}}) {
        if (*slot != nullptr) (*slot)->Deref();
        *slot = e != nullptr ? e->Duplicate() : nullptr;
    }
}

// The numbers 0, 1 and 2 passed here become the first row slot in Assemble, so they must match the
// order of the interface's node slots.
int InterfacePDE::SplitTerms() {
    if (Split(*equation_, 0)) return 1;
    if (side1_ != nullptr && Split(*side1_, 1)) return 1;
    if (side2_ != nullptr && Split(*side2_, 2)) return 1;
    return 0;
}

// Only terms of the interface's own equation (side 0) count, and a continuous variable answers 0
// at once. A time term suffices by itself, an area term must depend on the variable, and a spatial
// term decides for itself.
int InterfacePDE::NeedInterfaceNumber() const {
    if (variable_->continuous()) return 0;
    for (const SignedTerm& t : timeTerms_)
        if (t.side == 0) return 1;
    for (const SignedTerm& t : areaTerms_)
        if (t.side == 0 && t.term->NeedDeriv(*variable_)) return 1;
    for (const SignedTerm& t : spatialTerms_)
        if (t.side == 0 && static_cast<const SpatialTerm&>(*t.term).NeedInterfaceNumber()) return 1;
    return 0;
}
