/*
 * Carries one equation of one variable in one region from its text to the solved values.
 * SetOffsets reads the parameters and text, BuildFromTree splits the parsed tree into terms and
 * derives one Jacobian equation per unknown it depends on, and NumberEquations gives the nodes
 * their rows. Assembly then adds residuals and derivatives batch by batch through those numbers,
 * and the update methods write the solution back to the nodes. Numbers are 1-based with 0 for
 * "none", while vectors are indexed from 0. The equation map redirects rows to other rows; the
 * done field keeps a node from being updated twice.
 */
#include "pde/PDEObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

#include "batch/ElementInfo.h"
#include "expr/Expr.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "expr/StaticMatrix.h"
#include "fields/Bound.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/IntBlock.h"
#include "math/Matrix.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "pde/AssemblyInfo.h"
#include "pde/ExprNodes.h"
#include "pde/PDEObjectsImpl.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

using namespace pdeobjects;

namespace {

// The values of an integer node field (equation numbers) for the nodes of a
// batch. A bulk batch holds the nodes of one mesh, so the mesh's array is
// looked up once per run of nodes of one mesh, not once per node.
class NodeNumbers {
public:
    explicit NodeNumbers(IntData& f) : field_(&f) {}
    long operator()(const Node& n) {
        // mesh_ starts as null, so the first node of a batch brings the array in; a batch that
        // mixes meshes still works, with a look-up at each change.
        if (n.mesh() != mesh_) {
            mesh_ = n.mesh();
            array_ = field_->MeshArray(Element::kNode, mesh_->Index());
        }
        // A mesh without an array of its own is read through the field, node by node.
        if (array_ == nullptr) return (*field_)[n];
        return std::as_const(*array_)[n.Slot()];
    }

private:
    IntData* field_;
    const Mesh* mesh_ = nullptr;
    const IntData::Array* array_ = nullptr;
};

}  // namespace

// Created on first use and kept, so that later batches reuse its storage. References into it are
// good until the next assembly call refills them.
AssemblyScratch& GenericPDE::Scratch() {
    if (!scratch_) scratch_ = std::make_unique<AssemblyScratch>();
    return *scratch_;
}

PDEinMaterial::PDEinMaterial(TclInterp_cl& interp, Mesh* mesh, Bound* bound)
    : interp_(&interp), mesh_(mesh), bound_(bound) {
    // One of mesh and bound has to be given: without a mesh, bound is dereferenced.
    structure_ = mesh != nullptr ? static_cast<FieldServer*>(&mesh->server()) : &bound->structure();
}

// The region name is stored as a string here, so that the destructor can still use it without
// asking the mesh. The variable is held by pointer and has to outlive this object, whose
// destructor reads its name.
GenericPDE::GenericPDE(TclInterp_cl& interp, Mesh& mesh, const SolutionID& variable)
    : PDEinMaterial(interp, &mesh, nullptr), regionName_(FieldServer::RegionOf(mesh).pdbName()), variable_(&variable) {}

GenericPDE::GenericPDE(TclInterp_cl& interp, Bound& bound, const SolutionID& variable)
    : PDEinMaterial(interp, nullptr, &bound), regionName_(bound.name()), variable_(&variable) {}

GenericPDE::~GenericPDE() {
    // The derivatives and the split equation go before the tree they were built from.
    derivatives_.clear();
    pde_.reset();
    if (tree_ != nullptr) tree_->Deref();
    // The clean-up procedure of the equation; a failure is reported and
    // destruction goes on.
    if (interp_ != nullptr) {
        // A missing or empty EqnCleanUp parameter means there is nothing to run. Otherwise the
        // procedure is called with the region and variable names as its arguments.
        std::string proc;
        Tcl_Interp* ti = interp_->interp();
        if (ReadText(ti, {RegionName(), variable_->name(), "EqnCleanUp"}, proc) == 0 && !proc.empty()) {
            if (interp_->EvalObjv({proc, RegionName(), variable_->name()}) != TCL_OK)
                std::cerr << proc << " " << RegionName() << " " << variable_->name() << std::endl;
        }
    }
}

std::string GenericPDE::RegionName() const { return regionName_; }

std::string GenericPDE::Label() const { return variable_->name() + " " + RegionName(); }

int GenericPDE::components() const { return variable_->dim() ? structure_->dimension() : 1; }

// Sets how updates of this variable are limited and judged. The defaults go in first and the
// parameters read afterwards may replace them. Returns 1 with a message or the reader's error if
// one is unusable.
int GenericPDE::SetConvParams(const std::string& name) {
    Tcl_Interp* ti = interp_->interp();
    const std::string& v = variable_->name();
    damp_ = variable_->damp() ? 1 : 0;
    negative_ = variable_->negative() ? 1 : 0;
    absError_ = 1e-6;
    relError_ = 0.01;
    dampValue_ = 1.0;
    if (ReadBool(ti, {name, v, "Damp"}, damp_)) return 1;
    if (ReadBool(ti, {name, v, "Negative"}, negative_)) return 1;
    if (ReadDouble(ti, {name, v, "Abs.Error"}, absError_)) return 1;
    if (ReadDouble(ti, {name, v, "Rel.Error"}, relError_)) return 1;
    bool given = false;
    if (ReadDouble(ti, {name, v, "DampValue"}, dampValue_, &given)) return 1;
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // NodeUpdate divides by this number.
    if (given && !(dampValue_ > 0)) {
        interp_->AppendResult("Damp Values have to be positive ", name, " ", v);
        return 1;
    }
    // Damping needs a value stated by the user: the default of 1.0 does not count, and damp_ is
    // switched off without one, with a warning if damping had been asked for.
    if (!given) {
        if (damp_)
            out::Write("WARNING::Damp Value not set when damping was requested for " + name + " " + v +
                       "\nDamping is disabled for this material and solution\n");
        damp_ = 0;
    }
    return 0;
}

// An equation on a bound has no mesh and is built on the field structure instead.
std::unique_ptr<PartialDiffEq> GenericPDE::MakeEquation(Expr& tree) {
    if (mesh_ != nullptr) return std::make_unique<PartialDiffEq>(tree, *variable_, *mesh_, *interp_);
    return std::make_unique<PartialDiffEq>(tree, *variable_, *structure_, *interp_);
}

// Turns a tree into pde_ and its derivatives, and finds the storage of the equation's own
// variable. Returns 1 with a message on failure. After a failed split pde_ is null, a state that
// the assembly and update methods test for and answer by doing nothing.
int GenericPDE::BuildFromTree(Expr& tree, const std::vector<Solution*>& unknowns) {
    const std::string where = RegionName() + " and " + variable_->name();
    pde_ = MakeEquation(tree);
    // Remembered so that text already in the interpreter result can be told apart from what the
    // splitter adds.
    const std::string before = interp_->Result();
    int failed = 0;
    try {
        failed = pde_->SplitTerms();
    } catch (const TervanError& e) {
        interp_->AppendResult(e.what(), " ");
        failed = 1;
    }
    if (failed) {
        // The splitter's reasons follow a sentence in the user's terms.
        const std::string after = interp_->Result();
        // If the result still begins with the earlier text, just the added part is the reason: "A"
        // before and "A B" after gives " B". If the splitter replaced the result, all of it is
        // taken.
        const std::string reasons =
            after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
        interp_->ResetResult();
        interp_->AppendResult(before, "the equation of ", variable_->name(), " in ", RegionName(),
                              " does not split into terms (each term joined by + or - may hold one ddt, grad "
                              "or other discrete operator, and a comma list is no term): ");
        interp_->AppendResult(reasons, " Split Terms failed for ", where);
        pde_.reset();
        return 1;
    }
    if (simopts.verbosity >= 3) {
        std::ostringstream os;
        os << "Equation for " << where << "\n   " << *pde_ << "\n";
        out::Write(os.str());
    }
    derivatives_.clear();
    unknowns_ = unknowns;
    // Entry i belongs to unknowns[i]. It stays null if the equation does not depend on that
    // unknown, so loops over derivatives_ test each entry.
    derivatives_.resize(unknowns.size() + 1);
    for (size_t i = 0; i < unknowns.size(); ++i) {
        const SolutionID& s = unknowns[i]->variable();
        if (s == *variable_) solution_ = unknowns[i];
        if (derived_ || !pde_->NeedDeriv(s)) continue;
        try {
            // The derivative is taken in place, so it works on a copy of the split equation and
            // leaves pde_ as the residual.
            auto d = std::make_unique<PartialDiffEq>(*pde_);
            d->Derivative(s);
            derivatives_[i] = std::move(d);
        } catch (const TervanError& e) {
            interp_->AppendResult(e.what(), " in the equation for ", where);
            return 1;
        }
        if (simopts.verbosity >= 3) {
            std::ostringstream os;
            os << "Derivative Equation for " << where << " w/r to " << s.name() << "\n   " << *derivatives_[i]
               << "\n";
            out::Write(os.str());
        }
    }
    derived_ = 1;
    // Numbering, assembly and updates go through solution_, so a variable that is not among the
    // unknowns is refused here.
    if (solution_ == nullptr) {
        interp_->AppendResult("no storage of ", variable_->name(), " among the solved variables");
        return 1;
    }
    return 0;
}

// Parses before releasing the former tree, so a text that won't parse leaves the current equation
// in place. Numbering comes last, as it needs the solution_ that BuildFromTree finds.
int GenericPDE::SetEquation(SolverType t, const std::string& text, const std::vector<Solution*>& unknowns,
                            int& count) {
    const std::string where = RegionName() + " and " + variable_->name();
    Expr* tree = ParseEqn(*interp_, *structure_, text, kParsePDE, FieldServer::RegionOf(*mesh_), nullptr);
    if (tree == nullptr) {
        interp_->AppendLine("equation won't parse for ", where);
        return 1;
    }
    if (tree_ != nullptr) tree_->Deref();
    tree_ = tree;
    if (BuildFromTree(*tree_, unknowns)) return 1;
    return NumberEquations(t, count);
}

// A bulk equation must have a text, so a missing one fails here, whereas GenericBC accepts it. For
// results above 0 no message is added.
int GenericPDE::SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count) {
    const std::string name = RegionName();
    if (SetConvParams(name)) return 1;
    std::string text;
    int r = ReadText(interp_->interp(), {name, variable_->name(), "Equation"}, text);
    if (r != 0) {
        if (r < 0) interp_->AppendResult("No Equation for ", name, " and ", variable_->name(), " available");
        return 1;
    }
    return SetEquation(t, text, unknowns, count);
}

// A vector variable has up to three components, and an index outside 0 to 2 gives null. For a
// scalar, c is ignored.
IntData* GenericPDE::Numbers(Solution& s, int c) {
    if (s.variable().dim()) return c >= 0 && c < 3 ? s.componentEqnNumbers[c] : nullptr;
    return s.eqnNumbers;
}

// Numbers the components of one node and passes the numbers on to nodes that share the unknown.
// With count at 4, a continuous variable at a point with two nodes gives 5 to both; when the loop
// reaches the second node it is no longer 0 and is skipped, so count stays at 5. Fields must
// therefore be zero before a new numbering.
int GenericPDE::NumberNode(SolverType t, Node& n, int& count) {
    const int nc = components();
    const MeshRegion* region = mesh_ != nullptr ? mesh_->region() : nullptr;
    // The number goes to the other nodes at n's point as well: all of them
    // for a continuous variable, else those of n's region.
    auto share = [&](IntData& f, long value) {
        if (n.point() == nullptr) return;
        const NodeSeq& at = n.point()->nodes();
        for (int k = 0; k < at.count(); ++k) {
            Node* o = at[k];
            if (o == nullptr || o == &n) continue;
            bool same = region != nullptr && o->mesh()->region() == region;
            if (variable_->continuous() || same) f[*o] = value;
        }
    };
    if (t == kSolverAC) {
        // Two consecutive numbers per component, real first.
        for (int c = 0; c < nc; ++c) {
            IntData* re = ACNumbers(*solution_, 0, c);
            IntData* im = ACNumbers(*solution_, 1, c);
            if (re == nullptr || im == nullptr)
                throw SetupError("no small-signal equation numbers of " + variable_->name());
            // Only the real number is tested, because the two are set together.
            if ((*re)[n] != 0) continue;
            (*re)[n] = count + 1;
            (*im)[n] = count + 2;
            share(*re, count + 1);
            share(*im, count + 2);
            count += 2;
        }
        return count;
    }
    for (int c = 0; c < nc; ++c) {
        IntData* f = Numbers(*solution_, c);
        if (f == nullptr) throw SetupError("no equation numbers of " + variable_->name());
        if ((*f)[n] != 0) continue;
        ++count;
        (*f)[n] = count;
        share(*f, count);
    }
    return count;
}

// count runs on across equations: the next object continues from the value left here, which keeps
// the rows distinct.
int GenericPDE::NumberEquations(SolverType t, int& count) {
    if (mesh_ == nullptr || solution_ == nullptr) return 0;
    for (Node* n : mesh_->Nodes())
        if (n != nullptr) NumberNode(t, *n, count);
    return 0;
}

// Estimates the matrix entries for one equation from nodes, edges and elements. One scalar unknown
// on a 2D mesh with 100 nodes, 280 edges and 180 faces gives 200 + 1120 + 1620 = 2940.
long GenericPDE::NumberNZero() {
    if (mesh_ == nullptr) return 0;
    const long c = components(), m = static_cast<long>(unknowns_.size());
    const long N = mesh_->Nodes().count(), E = mesh_->Edges().count();
    long est = 2 * m * c * N + 4 * m * c * E;
    switch (mesh_->dim()) {
        case 1: est += 4 * c * c * m * E; break;
        case 2: est += 9 * c * c * m * mesh_->Faces().count(); break;
        case 3: est += 16 * c * c * m * mesh_->Volumes().count(); break;
        default: est += m * N; break;
    }
    return est;
}

// Goes through the derivatives as well as the equation, since both are evaluated on the same
// batch.
void GenericPDE::PreCompute(ElementInfo& nodes) {
    if (pde_ == nullptr) return;
    pde_->PreCompute(nodes);
    for (auto& d : derivatives_)
        if (d) d->PreCompute(nodes);
}

// Takes in the original tree, the split terms and the derivatives. A tree left out here would keep
// values of an earlier batch when the set is cleared.
void GenericPDE::CollectNodes(ExprNodeSet& set) const {
    set.Add(tree_);
    if (pde_) pde_->CollectNodes(set);
    for (auto& d : derivatives_)
        if (d) d->CollectNodes(set);
}

void GenericPDE::ClearCached() {
    if (pde_) pde_->ClearCached();
    for (auto& d : derivatives_)
        if (d) d->ClearCached();
}

// The residual and its derivatives have to switch together, or the Jacobian would hold time terms
// that the residual lacks, or the reverse. The same holds for the weights and the time scale
// below.
void GenericPDE::SetSteady(int on) {
    if (pde_) pde_->SetSteady(on);
    for (auto& d : derivatives_)
        if (d) d->SetSteady(on);
}

void GenericPDE::SetSumWeights(int on) {
    if (pde_) pde_->SetSumWeights(on);
    for (auto& d : derivatives_)
        if (d) d->SetSumWeights(on);
}

void GenericPDE::SetTimeScale(double s) {
    if (pde_) pde_->SetTimeScale(s);
    for (auto& d : derivatives_)
        if (d) d->SetTimeScale(s);
}

// The stored time levels belong to the equation itself; the derivatives are not involved in this
// and the next three methods.
void GenericPDE::OldStore() {
    if (pde_) pde_->OldStore();
}
void GenericPDE::MidStore() {
    if (pde_) pde_->MidStore();
}
void GenericPDE::ClearStore() {
    if (pde_) pde_->ClearStore();
}
void GenericPDE::KeepCurrent() {
    if (pde_) pde_->KeepCurrent();
}

// True as soon as one derivative reads one of the solved variables, that is, when the matrix
// entries change with the solution.
bool GenericPDE::JacobianReadsUnknowns() const {
    for (const auto& d : derivatives_)
        if (d)
            for (const Solution* u : unknowns_)
                if (d->JacobianReads(u->variable())) return true;
    return false;
}

// A bulk equation follows the map, so its rows at a "Fixed" interface go where the interface sent
// them.
void GenericPDE::Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map) {
    AssembleBatch(info, A, rhs, map, true);
}

int GenericPDE::ColumnComponents(size_t j) const {
    return unknowns_[j]->variable().dim() ? structure_->dimension() : 1;
}

// The order is fixed: first the equation's own components (rows), then those of each unknown
// (columns). LookUpNumbers and AssembleBatch walk the numbers in this order. A scalar equation
// with a scalar and a 2D vector unknown lists 1 + 1 + 2 = 4 fields.
void GenericPDE::NumberFields(std::vector<IntData*>& fields) {
    fields.clear();
    for (int c = 0; c < components(); ++c) fields.push_back(Numbers(*solution_, c));
    for (size_t j = 0; j < unknowns_.size(); ++j)
        for (int q = 0; q < ColumnComponents(j); ++q) fields.push_back(Numbers(*unknowns_[j], q));
}

// Writes the row numbers and then the column numbers of a batch into one flat array, n entries at
// a time. With 3 nodes per element, 10 elements and two scalar unknowns, the rows take 0 to 29,
// the first unknown's columns 30 to 59 and the second's 60 to 89. least and most record the range
// of the rows, for a later check against a matrix.
void GenericPDE::LookUpNumbers(ElementInfo& info, Matrix* A, const EquationMap& map, bool useMap,
                               const std::vector<IntData*>& fields, std::vector<int>& out, long& least, long& most) {
    const int np = info.nodesPerElement, nc = components(), n = info.length;
    out.assign(fields.size() * static_cast<size_t>(np * n), 0);
    least = 0;
    most = 0;
    int* o = out.data();
    for (int a = 0; a < np; ++a) {
        const NodeBlock& b = info.nb(a);
        for (int c = 0; c < nc; ++c, o += n) {
            IntData* f = fields[static_cast<size_t>(c)];
            NodeNumbers numbers(*f);
            for (int e = 0; e < n; ++e) {
                long num = b.node[e] != nullptr ? Magnitude(numbers(*b.node[e])) : 0;
                // Just the rows are redirected. A column names the unknown at its node, which
                // keeps its number wherever the equation is added.
                if (num > 0 && useMap) num = map[static_cast<size_t>(num)];
                // Without a matrix there is no size to check against; BatchNumbers makes up for it
                // through least and most.
                if (A != nullptr && (num < 0 || num > A->size())) {
                    out::Write("Damaged Value is at " + std::to_string((*f)[*b.node[e]]) + "\n");
                    VESK_panic("dang");
                }
                least = std::min(least, num);
                most = std::max(most, num);
                o[e] = static_cast<int>(num);
            }
        }
    }
    size_t fc = static_cast<size_t>(nc);
    for (size_t j = 0; j < unknowns_.size(); ++j) {
        const int ncol = ColumnComponents(j);
        for (int b = 0; b < np; ++b) {
            const NodeBlock& nb = info.nb(b);
            for (int q = 0; q < ncol; ++q, o += n) {
                IntData* f = fields[fc + static_cast<size_t>(q)];
                // The slots stay 0 from the assign above, and o still moves on through the loop
                // header, so the following fields keep their places.
                if (f == nullptr) continue;
                NodeNumbers numbers(*f);
                for (int e = 0; e < n; ++e) o[e] = nb.node[e] != nullptr ? static_cast<int>(Magnitude(numbers(*nb.node[e]))) : 0;
            }
        }
        fc += static_cast<size_t>(ncol);
    }
}

// Returns the numbers of a batch, kept from an earlier call where the batch belongs to a kept
// record. The pointer leads into the scratch storage and is valid until the next call.
const int* GenericPDE::BatchNumbers(ElementInfo& info, Matrix* A, const EquationMap& map, bool useMap) {
    AssemblyScratch& s = Scratch();
    NumberFields(s.fields);
    long least = 0, most = 0;
    const auto* ai = dynamic_cast<const AssemblyInfo*>(&info);
    const BatchCache::Record* r = ai != nullptr ? ai->keptRecord : nullptr;
    // With no record, or a batch beyond its list, the numbers are looked up afresh and not kept.
    if (r == nullptr || ai->keptBatch >= r->batches.size()) {
        LookUpNumbers(info, A, map, useMap, s.fields, s.numbers, least, most);
        return s.numbers.data();
    }
    AssemblyScratch::Kept& k = s.kept;
    // Whatever the numbers depend on is part of this key, and a change in one item discards the
    // tables of all batches. The map enters by its address, so new contents at the same address do
    // not by themselves cause a refill.
    if (k.record != r || k.mesh != r->mesh || k.layout != r->stamp || k.numbering != Solution::NumberingStamp() ||
        k.map != &map || k.useMap != useMap || k.fields != s.fields) {
        k.record = r;
        k.mesh = r->mesh;
        k.layout = r->stamp;
        k.numbering = Solution::NumberingStamp();
        k.map = &map;
        k.useMap = useMap;
        k.fields = s.fields;
        k.numbers.assign(r->batches.size(), std::vector<int>());
        k.least.assign(r->batches.size(), 0);
        k.most.assign(r->batches.size(), 0);
    }
    const size_t b = ai->keptBatch;
    std::vector<int>& v = k.numbers[b];
    const size_t size = s.fields.size() * static_cast<size_t>(info.nodesPerElement * info.length);
    // An empty table marks a batch not yet looked up. A size of 0 would match such a table, so
    // that case goes through the look-up too.
    if (v.size() != size || size == 0) {
        LookUpNumbers(info, A, map, useMap, s.fields, v, k.least[b], k.most[b]);
    } else if (A != nullptr && (k.least[b] < 0 || k.most[b] > A->size())) {
        // Looked up for a residual alone: the rows are checked against the
        // matrix as a fresh look-up does.
        LookUpNumbers(info, A, map, useMap, s.fields, s.numbers, least, most);
        return s.numbers.data();
    }
    return v.data();
}

// Adds the residual of a batch to rhs and, if A is given, the derivatives to the matrix. useMap is
// false for an interface equation with "Fixed", which has to reach the very rows the map moves
// others away from.
void GenericPDE::AssembleBatch(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map, bool useMap) {
    if (pde_ == nullptr) return;
    const int np = info.nodesPerElement, nc = components(), n = info.length;
    const size_t bytes = static_cast<size_t>(n) * sizeof(int);
    // Rows per node slot and component, then the columns per unknown, node
    // slot and component.
    const int* numbers = BatchNumbers(info, A, map, useMap);
    std::vector<IntBlock>& rows = Scratch().Rows(np * nc, n);
    // An IntBlock is filled from index 1, hence the offset here and the e + 1 below.
    if (n > 0)
        for (int k = 0; k < np * nc; ++k) std::memcpy(&rows[static_cast<size_t>(k)][1], numbers + k * n, bytes);
    NodeValues& R = Scratch().residual;
    R.Dimension(np, nc, n);
    pde_->Assemble(info, R, 0);
    for (int a = 0; a < np; ++a)
        for (int c = 0; c < nc; ++c) {
            const IntBlock& r = rows[static_cast<size_t>(a * nc + c)];
            const VectorStatic& v = R[a][c];
            // A row number of 0 (no node or no equation) is left out; row 5 adds to rhs[4].
            for (int e = 0; e < n; ++e)
                if (r[e + 1] > 0) rhs[r[e + 1] - 1] += v[e];
        }
    // A null matrix asks for the residual alone, and the derivatives need not be evaluated.
    if (A == nullptr) return;
    StaticMatrix& sm = Scratch().block;
    IntBlock cols(n);
    VectorStatic vals(n);
    // The column numbers and their fields, in BatchNumbers' order.
    const int* col = numbers + np * nc * n;
    const std::vector<IntData*>& fields = Scratch().fields;
    size_t fc = static_cast<size_t>(nc);
    for (size_t j = 0; j < unknowns_.size(); ++j) {
        PartialDiffEq* d = derivatives_[j].get();
        const int ncol = ColumnComponents(j);
        const size_t first = fc;
        fc += static_cast<size_t>(ncol);
        if (d == nullptr) {
            // The numbers of an unknown without a derivative are present all the same, so col has
            // to step over them; otherwise the next unknown would be added to the wrong columns.
            col += np * ncol * n;
            continue;
        }
        d->Assemble(info, sm);
        for (int b = 0; b < np; ++b) {
            for (int q = 0; q < ncol; ++q, col += n) {
                if (fields[first + static_cast<size_t>(q)] == nullptr) continue;
                if (n > 0) std::memcpy(&cols[1], col, bytes);
                for (int a = 0; a < np; ++a)
                    for (int p = 0; p < nc; ++p) {
                        // A scalar equation in a vector unknown, or the
                        // reverse, couples the diagonal components only.
                        const int pc = nc == ncol ? p : 0, qc = nc == ncol ? q : 0;
                        if (nc != ncol && p != 0 && q != 0) continue;
                        const VectorStatic& src = sm.block(a, b).at(pc, qc);
                        // A block with one value per element goes in directly. One of another
                        // length is first spread into a vector with n entries, to match the row
                        // and column numbers.
                        if (src.size() == n) {
                            A->AddElement(rows[static_cast<size_t>(a * nc + p)], cols, src);
                            continue;
                        }
                        for (int e = 0; e < n; ++e) vals[e] = src[e];
                        A->AddElement(rows[static_cast<size_t>(a * nc + p)], cols, vals);
                    }
            }
        }
    }
}

// Adds the equation's time terms, evaluated over the whole mesh by pde_, to a global vector. The
// entry for component k is at nodal index * nc + k: index 5 and k = 1 with two components read
// entry 11. A steady equation has nothing to add.
void GenericPDE::TimeScatter(int tp, Vector& v, double c, const EquationMap& map) {
    if (pde_ == nullptr || IsSteady() || mesh_ == nullptr) return;
    scatter_.ReSize(pde_->TimeLength());
    pde_->TimeScatter(tp, scatter_, c);
    const int nc = components();
    for (int k = 0; k < nc; ++k) {
        IntData* f = Numbers(*solution_, k);
        NodeNumbers numbers(*f);
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            long num = numbers(*n);
            if (num <= 0) continue;
            // A row with a positive map entry follows it, as in assembly: number 7 mapped to 12
            // adds to v[11].
            long m = map[static_cast<size_t>(num)];
            long target = m > 0 ? m : num;
            v[static_cast<int>(target - 1)] += scatter_[n->nodalIndex() * nc + k];
        }
    }
}

// Zeroes the rows of steady equations; those with time terms keep theirs. A small-signal solve has
// a real and an imaginary row per component, and both are cleared.
void GenericPDE::ClearVector(SolverType t, Vector& v) {
    if (pde_ == nullptr || !IsSteady() || mesh_ == nullptr) return;
    for (int k = 0; k < components(); ++k)
        for (int part = 0; part < (t == kSolverAC ? 2 : 1); ++part) {
            IntData* f = t == kSolverAC ? ACNumbers(*solution_, part, k) : Numbers(*solution_, k);
            if (f == nullptr) continue;
            for (Node* n : mesh_->Nodes()) {
                if (n == nullptr) continue;
                long e = Magnitude((*f)[*n]) - 1;
                if (e >= 0) v[static_cast<int>(e)] = 0.0;
            }
        }
}

// Nodes of a continuous variable at one point share a number, and SetValue writes them together.
// Marking them together keeps the step from being subtracted again when the loop reaches the next
// of them.
void GenericPDE::MarkDone(Node& n, IntData& done) {
    done[n] = 1;
    if (variable_->continuous() && n.point() != nullptr) {
        const NodeSeq& at = n.point()->nodes();
        for (int k = 0; k < at.count(); ++k)
            if (at[k] != nullptr) done[*at[k]] = 1;
    }
}

// The counterpart of MarkDone: for a continuous variable the value goes to the nodes at the point
// together, so they cannot drift apart.
void GenericPDE::SetValue(Node& n, RealData& f, double v) {
    f[n] = v;
    if (variable_->continuous() && n.point() != nullptr) {
        const NodeSeq& at = n.point()->nodes();
        for (int k = 0; k < at.count(); ++k)
            if (at[k] != nullptr) f[*at[k]] = v;
    }
}

namespace {

// Finds a nodal field by name or creates it filled with zeros. A created field is not deleted
// here.
RealData& NodeField(FieldServer& f, const std::string& name) {
    RealData* r = f.RealFindMatch(name);
    if (r == nullptr) {
        r = new RealData(f, Element::kNode, name.c_str());
        *r = 0.0;
    }
    return *r;
}

}  // namespace

// Fills as many entries as the variable has components and returns that count. The rest of the
// arrays stays unset, so callers must not read past it.
int GenericPDE::UpdateFields(IntData* numbers[3], RealData* values[3]) {
    const int nc = components();
    for (int c = 0; c < nc; ++c) {
        numbers[c] = Numbers(*solution_, c);
        values[c] = variable_->dim() ? solution_->componentFields[c] : solution_->valueField;
    }
    return nc;
}

// Applies the solved step to one component at one node: new value = old - step, unless the clamp
// at zero or damping changes it. It also adds to the residual and step sums and enters the scaled
// error into the report.
void GenericPDE::NodeUpdate(Node& n, IntData& numbers, RealData& field, Vector& dx, Vector& rhs, const EquationMap& map,
                            bool useMap, UpdateReport& r, double& rsq, double& usq) {
    long num = Magnitude(numbers[n]);
    // Leaves out a component without an equation and, when the map is used, one whose row was
    // moved, since the solution there belongs to another equation.
    if (num < 1 || (useMap && map[static_cast<size_t>(num)] != num)) return;
    const double u = rhs[static_cast<int>(num - 1)], v = dx[static_cast<int>(num - 1)];
    rsq += u * u;
    usq += v * v;
    r.rhsSquares += u * u;
    if (std::fabs(u) > r.rhsMax) r.rhsMax = std::fabs(u);
    const double old = field[n];
    double nv;
    if (!negative_ && old - v < 0) {
        // A collapse towards 0 keeps the value positive. The update test
        // reads the update Newton asked for, not the clamped one: a small
        // clamped step says nothing about convergence. But a value at or
        // near zero that Newton keeps pushing below zero (a layer the
        // variable has not reached, whose discrete solution dips below
        // zero by rounding or a negative coupling) cannot settle on its own
        // scale, which is zero: its step is judged against the precision
        // the variable keeps where it is largest. A step below zero within
        // Rel.Error of that peak leaves the value at zero to that
        // precision; a larger one counts in full.
        if (old > 0) {
            // With old = 1 and a step of 2, E is about 2 and the new value exp(-20/12), about
            // 0.19. The exponent stays above -10, so one update cannot shrink the value by more
            // than a factor of about 22000.
            const double E = std::fabs(v) / (old + relError_ * absError_);
            nv = old * std::exp(-10 * E / (E + 10));
        } else {
            nv = 0.0;
        }
        Enter(r, v / (std::max(std::fabs(relError_ * old), relError_ * peak_) + absError_));
        // Counts as limited only if the value was above Abs.Error; clamping something smaller does
        // not raise this flag.
        if (old > absError_) r.limited = 1;
        r.altered = 1;
    } else if (damp_) {
        const double s = v > 0 ? 1.0 : -1.0;
        double q = std::fabs(v) / dampValue_;
        // Steps up to dampValue_ pass unchanged; longer ones are compressed, by a power up to 5
        // times that value and by a logarithm beyond. Both formulas give about 3.62 at q = 5, so
        // there is no jump. With dampValue_ = 1, a step of 20 is cut to about 6.75.
        if (q > 1) q = q <= 5 ? std::pow(q, 0.8) : std::log(q) * 2.2516546245065925;
        nv = old - s * q * dampValue_;
        r.altered = 1;
        // Here the error is that of the damped step, whereas the clamp above judges the step
        // Newton asked for.
        const double err = (nv - old) / (std::fabs(old * relError_) + absError_);
        if (!std::isfinite(err)) out::Write("Nan or Infinite Found " + std::to_string(old) + " " + std::to_string(nv) + "\n");
        Enter(r, err);
    } else {
        nv = old - v;
        Enter(r, (nv - old) / (std::fabs(old * relError_) + absError_));
        // The step as stored replaces the solved one, so that dx agrees with the change in the
        // field down to rounding.
        if (writeSteps_) dx[static_cast<int>(num - 1)] = old - nv;
    }
    SetValue(n, field, nv);
}

// Largest magnitude of the variable on this mesh, the scale NodeUpdate uses for steps below zero.
// It is 0 for vector variables or missing storage, which leaves the value's own scale and
// Abs.Error.
double GenericPDE::Peak() const {
    if (pde_ == nullptr || mesh_ == nullptr || solution_ == nullptr || variable_->dim()) return 0.0;
    const RealData* f = solution_->valueField;
    if (f == nullptr) return 0.0;
    double peak = 0.0;
    // std::max keeps the old peak when the new value is NaN, so such nodes are passed over; an
    // infinite one turns the result into 0 below.
    for (Node* n : mesh_->Nodes())
        if (n != nullptr) peak = std::max(peak, std::fabs((*f)[*n]));
    return std::isfinite(peak) ? peak : 0.0;
}

// Applies a Newton step to the nodes this equation owns and reports the largest errors. Besides
// the solution it fills two nodal fields with the size of the residual and of the step, for
// looking at where convergence is slow.
UpdateReport GenericPDE::Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = Label();
    if (pde_ == nullptr || mesh_ == nullptr) return r;
    RealData& rhsErr = NodeField(*structure_, variable_->name() + "_NewtonRHSError");
    RealData& updErr = NodeField(*structure_, variable_->name() + "_NewtonUpdError");
    IntData* numbers[3];
    RealData* values[3];
    const int nc = UpdateFields(numbers, values);
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr || done[*n] != 0) continue;
        // A node whose equations another object owns (moved by the map) is
        // left to that object, unmarked.
        bool own = false;
        for (int c = 0; c < nc && !own; ++c) {
            long num = Magnitude((*numbers[c])[*n]);
            // A number that maps to itself has not been moved. One such component makes the node
            // this equation's; NodeUpdate repeats the test for each component.
            own = num >= 1 && map[static_cast<size_t>(num)] == num;
        }
        if (!own) continue;
        MarkDone(*n, done);
        double rsq = 0.0, usq = 0.0;
        for (int c = 0; c < nc; ++c) NodeUpdate(*n, *numbers[c], *values[c], dx, rhs, map, true, r, rsq, usq);
        // A vector variable gets the length over its components: residuals 3 and 4 give 5. The
        // value is set at the visited node only, not at others sharing its point.
        rhsErr[*n] = std::sqrt(rsq);
        updErr[*n] = std::sqrt(usq);
    }
    return r;
}

// Judged by the same Rel.Error and Abs.Error as the Newton updates; pde_ does the comparison and
// the label is added here.
UpdateReport GenericPDE::TimeError(int a, int b) {
    if (pde_ == nullptr) return UpdateReport();
    UpdateReport r = pde_->TimeError(a, b, relError_, absError_);
    r.updateWhere = Label();
    return r;
}

UpdateReport GenericPDE::ExplicitError(const Vector& a, const Vector& b, double dt) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = Label();
    if (pde_ == nullptr || IsSteady() || mesh_ == nullptr || variable_->dim()) return r;
    RealData* w = structure_->RealFindMatch("Weight");
    IntData* f = solution_->eqnNumbers;
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr) continue;
        long num = Magnitude((*f)[*n]);
        if (num < 1 || num > a.size() || num > b.size()) continue;
        const double weight = w != nullptr ? (*w)[*n] : 0.0;
        // Avoids a division by zero. If there is no "Weight" field, this leaves out all the nodes.
        if (weight == 0.0) continue;
        const double e = (a[static_cast<int>(num - 1)] + b[static_cast<int>(num - 1)]) * 0.5 * dt / weight;
        Enter(r, e / (10 * relError_ * std::fabs((*solution_->valueField)[*n]) + absError_));
    }
    return r;
}

void GenericPDE::ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map) {
    ACAssembleBatch(info, A, rhs, map, true);
}

// Assembles the small-signal system, in which each complex equation becomes two real rows. With
// static part K and time part C, the real row holds K*re - C*im and the imaginary row K*im + C*re.
// For K = 3 and C = 2 the block is (3, -2) over (2, 3).
void GenericPDE::ACAssembleBatch(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map, bool useMap) {
    if (pde_ == nullptr) return;
    const int np = info.nodesPerElement, nc = components(), n = info.length;
    // Rows per node slot, component and part (real, imaginary).
    std::vector<IntBlock>& rows = Scratch().Rows(2 * np * nc, n);
    // Real and imaginary rows alternate: slot 1, component 0 of a scalar variable has its
    // imaginary row at index 3.
    auto row = [&](int a, int c, int part) -> IntBlock& { return rows[static_cast<size_t>((a * nc + c) * 2 + part)]; };
    for (int a = 0; a < np; ++a)
        for (int c = 0; c < nc; ++c)
            for (int part = 0; part < 2; ++part) {
                IntData* f = ACNumbers(*solution_, part, c);
                if (f == nullptr) throw SetupError("no small-signal equation numbers of " + variable_->name());
                IntBlock& r = row(a, c, part);
                for (int e = 0; e < n; ++e) {
                    const Node* node = info.nb(a).node[e];
                    long num = node != nullptr ? Magnitude((*f)[*node]) : 0;
                    // As in LookUpNumbers, the map applies to the rows and not to the columns.
                    if (num > 0 && useMap) num = map[static_cast<size_t>(num)];
                    if (num < 0 || num > A.size()) {
                        out::Write("Damaged Value is at " + std::to_string((*f)[*node]) + "\n");
                        VESK_panic("dang");
                    }
                    r[e + 1] = static_cast<int>(num);
                    // Nothing is added to the right-hand side here, so the rows this batch touches
                    // are set to zero.
                    if (num > 0) rhs[static_cast<int>(num - 1)] = 0.0;
                }
            }
    // Switches the equation and its derivatives between the static and the time terms, so that
    // each pass assembles one of the two alone.
    auto each = [&](int steady, int timeOnly) {
        pde_->SetSteady(steady);
        pde_->SetTimeOnly(timeOnly);
        for (auto& d : derivatives_)
            if (d) {
                d->SetSteady(steady);
                d->SetTimeOnly(timeOnly);
            }
    };
    StaticMatrix& sm = Scratch().block;
    IntBlock colsRe(n), colsIm(n);
    VectorStatic vals(n);
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0: the static part K; pass 1: the time part C.
        each(pass == 0 ? 1 : 0, pass == 0 ? 0 : 1);
        for (size_t j = 0; j < unknowns_.size(); ++j) {
            PartialDiffEq* d = derivatives_[j].get();
            if (d == nullptr) continue;
            // A derivative without time terms has no C part, so its second evaluation is saved.
            if (pass == 1 && d->TimeCount() == 0) continue;
            const int ncol = ACColumnComponents(j);
            // An unknown without small-signal numbers has no columns to add to.
            if (ncol == 0) continue;
            d->Assemble(info, sm);
            for (int b = 0; b < np; ++b)
                for (int q = 0; q < ncol; ++q) {
                    ACNodeNumbers(info, *unknowns_[j], b, q, colsRe, colsIm);
                    for (int a = 0; a < np; ++a)
                        for (int p = 0; p < nc; ++p) {
                            // A scalar equation in a vector unknown, or the
                            // reverse, couples the diagonal components only.
                            if (nc != ncol && p != 0 && q != 0) continue;
                            const int pc = nc == ncol ? p : 0, qc = nc == ncol ? q : 0;
                            const VectorStatic& src = sm.block(a, b).at(pc, qc);
                            for (int e = 0; e < n; ++e) vals[e] = src[e];
                            const IntBlock& rRe = row(a, p, 0);
                            const IntBlock& rIm = row(a, p, 1);
                            if (pass == 0) {
                                // K couples real to real and imaginary to imaginary, with the same
                                // values.
                                A.AddElement(rRe, colsRe, vals);
                                A.AddElement(rIm, colsIm, vals);
                            } else {
                                // C multiplies the imaginary unit, which crosses the parts: plus
                                // in the imaginary row, minus in the real one.
                                A.AddElement(rIm, colsRe, vals);
                                A.SubElement(rRe, colsIm, vals);
                            }
                        }
                }
        }
    }
    // Ends in the steady state with time terms off, whatever was set before; a caller that needs
    // time terms afterwards has to call SetSteady again.
    each(1, 0);
}

UpdateReport GenericPDE::ACUpdate(Vector& x, IntData& done, const EquationMap& map) {
    return ACUpdateNodes(x, done, map, true);
}

// Part 0 is real and any other value imaginary. Vector components outside 0 to 2 give null, as in
// Numbers.
IntData* GenericPDE::ACNumbers(Solution& s, int part, int c) {
    if (s.variable().dim())
        return c < 0 || c > 2 ? nullptr : part == 0 ? s.componentRealEqnNumbers[c] : s.componentImagEqnNumbers[c];
    return part == 0 ? s.realEqnNumbers : s.imagEqnNumbers;
}

RealData* GenericPDE::ACField(Solution& s, int part, int c) {
    if (s.variable().dim())
        return c < 0 || c > 2 ? nullptr : part == 0 ? s.componentRealFields[c] : s.componentImagFields[c];
    return part == 0 ? s.realField : s.imagField;
}

// One missing number field rules out the whole unknown, so ACNodeNumbers can use both fields
// without testing them.
int GenericPDE::ACColumnComponents(size_t j) const {
    Solution& u = *unknowns_[j];
    const int ncol = ColumnComponents(j);
    for (int q = 0; q < ncol; ++q)
        if (ACNumbers(u, 0, q) == nullptr || ACNumbers(u, 1, q) == nullptr) return 0;
    return ncol;
}

// Fills the column numbers of one node slot, from index 1 as the matrix calls expect. Empty node
// slots get 0.
void GenericPDE::ACNodeNumbers(ElementInfo& info, Solution& s, int a, int c, IntBlock& re, IntBlock& im) {
    IntData* fre = ACNumbers(s, 0, c);
    IntData* fim = ACNumbers(s, 1, c);
    for (int e = 0; e < info.length; ++e) {
        const Node* node = info.nb(a).node[e];
        re[e + 1] = node != nullptr ? static_cast<int>(Magnitude((*fre)[*node])) : 0;
        im[e + 1] = node != nullptr ? static_cast<int>(Magnitude((*fim)[*node])) : 0;
    }
}

// Copies the solved small-signal values to the nodes. Unlike a Newton update, x holds the values
// themselves and not steps, so they replace what was there, and the report carries the labels but
// no errors.
UpdateReport GenericPDE::ACUpdateNodes(Vector& x, IntData& done, const EquationMap& map, bool useMap) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = Label();
    if (pde_ == nullptr || mesh_ == nullptr) return r;
    const int nc = components();
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr || done[*n] != 0) continue;
        // A node whose equations another object owns (moved by the map) is
        // left to that object, unmarked.
        bool own = false;
        for (int c = 0; c < nc && !own; ++c) {
            IntData* re = ACNumbers(*solution_, 0, c);
            const long a = re != nullptr ? Magnitude((*re)[*n]) : 0;
            // Without the map, having a number is enough to own the node; this is the case for a
            // "Fixed" interface.
            own = a >= 1 && (!useMap || map[static_cast<size_t>(a)] == a);
        }
        if (!own) continue;
        MarkDone(*n, done);
        for (int c = 0; c < nc; ++c) {
            IntData* re = ACNumbers(*solution_, 0, c);
            IntData* im = ACNumbers(*solution_, 1, c);
            const long a = Magnitude((*re)[*n]), b = im != nullptr ? Magnitude((*im)[*n]) : 0;
            if (a < 1 || (useMap && map[static_cast<size_t>(a)] != a)) continue;
            SetValue(*n, *ACField(*solution_, 0, c), x[static_cast<int>(a - 1)]);
            // The imaginary part is written only where it has a number of its own.
            if (b >= 1) SetValue(*n, *ACField(*solution_, 1, c), x[static_cast<int>(b - 1)]);
        }
    }
    return r;
}
