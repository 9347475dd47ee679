/*
 * Solves an equation stated on a bound together with one extra unknown per component, the bound
 * flux F, which has its own matrix row. SetOffsets or SetEquation parses the text, builds the
 * equation and its derivatives and numbers the bound rows. EquationMapping then points the node
 * equations of fixed components at those rows, and PreCompute must run before the batches of an
 * assembly. Assemble adds node and bound contributions batch by batch, with diagonalDone_ letting
 * the F entries in once, and Update applies the solved step. The AC methods follow the same path
 * with separate real and imaginary numbers.
 */
#include "pde/PDEObjects.h"

#include "batch/ElementInfo.h"
#include "expr/Expr.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "expr/StaticMatrix.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "math/IntBlock.h"
#include "math/Matrix.h"
#include "mesh/Node.h"
#include "pde/ExprNodes.h"
#include "pde/PDEObjectsImpl.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

using namespace pdeobjects;

ReflectPDE::ReflectPDE(TclInterp_cl& interp, Bound& bound, const SolutionID& variable)
    : GenericPDE(interp, bound, variable) {}

// Reads the settings stored under the bound and variable names and hands them to SetEquation. It
// returns 1 on failure and 0 once the equation is built and its bound rows are numbered, with
// count advanced.
int ReflectPDE::SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count) {
    const std::string B = bound_->name(), S = variable_->name();
    if (SetConvParams(B)) return 1;
    Tcl_Interp* ti = interp_->interp();
    std::string text;
    // A negative result means that no equation text exists and gets its message here; a positive
    // one also fails, but without a message from this method.
    int r = ReadText(ti, {B, S, "Equation"}, text);
    if (r < 0) interp_->AppendResult("ReflectPDE::SetOffsets: No equation on boundary ", B, " for solution ", S);
    if (r != 0) return 1;
    int fixed = 0, perp = 0;
    if (ReadBool(ti, {B, S, "Fixed"}, fixed)) return 1;
    // The axis flags start from the common flag, which serves as their default: Fixed = 1 with
    // Fixed.y = 0 gives 1, 0, 1.
    int fx = fixed, fy = fixed, fz = fixed;
    if (ReadBool(ti, {B, S, "Fixed.x"}, fx) || ReadBool(ti, {B, S, "Fixed.y"}, fy) ||
        ReadBool(ti, {B, S, "Fixed.z"}, fz) || ReadBool(ti, {B, S, "Fixed.perp"}, perp))
        return 1;
    if (perp) {
        interp_->AppendResult("ReflectPDE::SetOffsets: No perp on boundary yet");
        return 1;
    }
    double scale = 1.0;
    if (ReadDouble(ti, {B, S, "Flux.Scale"}, scale)) return 1;
    if (SetEquation(t, text, fx, scale, unknowns, count)) return 1;
    // SetEquation gave all three components the x flag, so y and z are set afterwards. KeepNodal
    // has to run again because its call inside Finish saw the x flag alone: with x free and y
    // fixed, nodal weighting would otherwise stay off.
    fixed_[1] = fy;
    fixed_[2] = fz;
    KeepNodal();
    return 0;
}

void ReflectPDE::KeepNodal() {
    // With consistent weighting "U - g" would fix only weighted sums of
    // neighbouring nodes: a fixed bound holds node by node.
    const int on = fixed_[0] || fixed_[1] || fixed_[2] ? 1 : 0;
    // The derivatives get the same weighting as the equation, so that the Jacobian matches the
    // residual. One fixed component switches all components to nodal weighting.
    if (pde_) pde_->SetNodal(on);
    for (auto& d : derivatives_)
        if (d) d->SetNodal(on);
}

// Entry for an equation given as text with a single flag for all components. The flags and the
// flux scale are stored before parsing, since Finish reads the flags when it chooses the
// weighting.
int ReflectPDE::SetEquation(SolverType t, const std::string& text, int fixed, double fluxScale,
                            const std::vector<Solution*>& unknowns, int& count) {
    fixed_[0] = fixed_[1] = fixed_[2] = fixed;
    fluxScale_ = fluxScale;
    Expr* tree = ParseEqn(*interp_, *structure_, text, kParsePDE, bound_->region(), nullptr);
    if (tree == nullptr) {
        interp_->AppendResult("ReflectPDE::SetOffsets: equation won't parse ", bound_->name(), " for solution ",
                              variable_->name());
        return 1;
    }
    return Finish(t, tree, unknowns, count);
}

// Takes over the caller's reference to tree and releases the previous one. The tree stays held
// even when building the equation from it fails.
int ReflectPDE::Finish(SolverType t, Expr* tree, const std::vector<Solution*>& unknowns, int& count) {
    if (tree_ != nullptr) tree_->Deref();
    tree_ = tree;
    // A scalar equation of a vector variable (one component, such as
    // Disp(X) - 0.01) states the fixed components only; the free ones
    // receive no flux from it.
    scalarOnly_ = 0;
    if (variable_->dim() && bound_->nodes().count() > 0 && bound_->nodes()[0] != nullptr) {
        try {
            // The kind is found by a trial evaluation at the first node, and kind 0 is a scalar.
            // If that evaluation throws TervanError, the equation counts as not scalar and its
            // free components do contribute.
            scalarOnly_ = tree_->Compute(*bound_->nodes()[0]).kind == 0 ? 1 : 0;
        } catch (const TervanError&) {
            scalarOnly_ = 0;
        }
    }
    if (BuildFromTree(*tree_, unknowns)) return 1;
    // Must follow BuildFromTree, because the weighting is set on the equation and derivative
    // objects that exist by then.
    KeepNodal();
    return NumberEquations(t, count);
}

// Gives the bound its own rows, numbered on from count, which ends at the last number used. With
// count = 100, an AC vector variable on a two-dimensional bound gets 101 and 102 for the real and
// imaginary parts of the first component, then 103 and 104. Without a solution nothing is numbered
// and the call still succeeds.
int ReflectPDE::NumberEquations(SolverType t, int& count) {
    if (solution_ == nullptr) return 0;
    const int b = bound_->number();
    // Grows the bound tables to include index b and never shrinks them: bound 3 needs a count of
    // 4.
    if (solution_->boundCount() <= b) solution_->SetBoundCount(b + 1);
    if (variable_->dim() && t == kSolverAC) {
        for (int c = 0; c < bound_->dimension(); ++c) {
            solution_->BoundEqn(Solution::kBoundComponentReal + c, b) = ++count;
            solution_->BoundEqn(Solution::kBoundComponentImag + c, b) = ++count;
        }
    } else if (variable_->dim()) {
        for (int c = 0; c < bound_->dimension(); ++c) solution_->BoundEqn(Solution::kBoundComponent + c, b) = ++count;
    } else if (t == kSolverAC) {
        solution_->BoundEqn(Solution::kBoundReal, b) = ++count;
        solution_->BoundEqn(Solution::kBoundImag, b) = ++count;
    } else {
        solution_->BoundEqn(Solution::kBoundDC, b) = ++count;
    }
    return 0;
}

// Redirects the node equations of fixed components to the bound row, because Assemble fills the
// nodes' own rows with the bound equation instead. If nodes with equations 17 and 18 lie on a
// bound with row 101, map[17] and map[18] both become 101. Free components keep their entries.
void ReflectPDE::EquationMapping(SolverType t, EquationMap& map) {
    if (solution_ == nullptr) return;
    if (t == kSolverAC) {
        const int b = bound_->number();
        for (int c = 0; c < components(); ++c) {
            if (!fixed_[c]) continue;
            const long re = solution_->BoundEqn(ACBoundKind(0, c), b), im = solution_->BoundEqn(ACBoundKind(1, c), b);
            IntData* fre = ACNumbers(*solution_, 0, c);
            IntData* fim = ACNumbers(*solution_, 1, c);
            const NodeSeq& nodes = bound_->nodes();
            for (int k = 0; k < nodes.count(); ++k) {
                if (nodes[k] == nullptr) continue;
                long a = Magnitude((*fre)[*nodes[k]]);
                long d = Magnitude((*fim)[*nodes[k]]);
                // Real and imaginary numbers are mapped separately, each to the bound row of its
                // own part. A number of 0 means there is no equation to redirect.
                if (a > 0) map[static_cast<size_t>(a)] = re;
                if (d > 0) map[static_cast<size_t>(d)] = im;
            }
        }
        return;
    }
    const int b = bound_->number();
    const int nc = components();
    for (int c = 0; c < nc; ++c) {
        if (!fixed_[c]) continue;
        long target = solution_->BoundEqn(variable_->dim() ? Solution::kBoundComponent + c : Solution::kBoundDC, b);
        IntData* f = Numbers(*solution_, c);
        const NodeSeq& nodes = bound_->nodes();
        for (int k = 0; k < nodes.count(); ++k) {
            if (nodes[k] == nullptr) continue;
            long n = Magnitude((*f)[*nodes[k]]);
            if (n > 0) map[static_cast<size_t>(n)] = target;
        }
    }
}

long ReflectPDE::NumberNZero() {
    // For one component, two unknowns and ten nodes this gives 80. The leading long constant keeps
    // the whole product in long arithmetic.
    return 4L * components() * static_cast<long>(unknowns_.size()) * bound_->nodes().count();
}

void ReflectPDE::PreCompute(ElementInfo& nodes) {
    // Rearms the F entries for the coming assembly. Without this reset a second assembly would
    // leave the bound rows without their diagonal.
    diagonalDone_ = 0;
    GenericPDE::PreCompute(nodes);
}

// Adds one batch to the right-hand side and, when A is given, to the matrix. The map argument is
// ignored on purpose of the scheme: the bound equation has to land in the nodes' own rows, not in
// the rows they are mapped to.
void ReflectPDE::Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap&) {
    if (pde_ == nullptr) return;
    const int b = bound_->number();
    const int np = info.nodesPerElement, nc = components(), n = info.length;
    auto boundRow = [&](int c) {
        return solution_->BoundEqn(variable_->dim() ? Solution::kBoundComponent + c : Solution::kBoundDC, b);
    };
    if (!tree_->IsEmpty() && n > 0) {
        // One block of equation numbers per node position and component, at index a * nc + c: with
        // three components, position 1 and component 2 use block 5. Blocks are indexed from 1,
        // batch entries from 0, hence e + 1.
        std::vector<IntBlock>& rows = Scratch().Rows(np * nc, n);
        for (int a = 0; a < np; ++a)
            for (int c = 0; c < nc; ++c) {
                IntData* f = Numbers(*solution_, c);
                for (int e = 0; e < n; ++e)
                    rows[static_cast<size_t>(a * nc + c)][e + 1] =
                        static_cast<int>(Magnitude((*f)[*info.nb(a).node[e]]));
            }
        NodeValues R(np, nc, n);
        pde_->Assemble(info, R, 0);
        for (int a = 0; a < np; ++a)
            for (int c = 0; c < nc; ++c) {
                const IntBlock& r = rows[static_cast<size_t>(a * nc + c)];
                const int brow = boundRow(c);
                // A scalar equation says nothing about the free components, so they are left out
                // of both the node rows and the bound row.
                if (!fixed_[c] && scalarOnly_) continue;
                for (int e = 0; e < n; ++e) {
                    if (r[e + 1] > 0) rhs[r[e + 1] - 1] += R[a][c][e];
                    // A free component enters twice, in its node row and in the bound row, so that
                    // the bound row sums the flux over the nodes. For a fixed component the value
                    // is a constraint such as U - g, not a flux, and stays out of the sum.
                    if (!fixed_[c] && brow > 0) rhs[brow - 1] += R[a][c][e];
                }
            }
        if (A != nullptr) {
            StaticMatrix& sm = Scratch().block;
            IntBlock cols(n), brows(n);
            VectorStatic vals(n);
            for (size_t j = 0; j < unknowns_.size(); ++j) {
                PartialDiffEq* d = derivatives_[j].get();
                if (d == nullptr) continue;
                Solution& u = *unknowns_[j];
                const int ncol = u.variable().dim() ? structure_->dimension() : 1;
                d->Assemble(info, sm);
                for (int l = 0; l < np; ++l)
                    for (int q = 0; q < ncol; ++q) {
                        IntData* f = Numbers(u, q);
                        // An unknown without equation numbers for this component has no columns to
                        // fill.
                        if (f == nullptr) continue;
                        for (int e = 0; e < n; ++e) cols[e + 1] = static_cast<int>(Magnitude((*f)[*info.nb(l).node[e]]));
                        for (int k = 0; k < np; ++k)
                            for (int p = 0; p < nc; ++p) {
                                if (nc != ncol && p != 0 && q != 0) continue;
                                if (!fixed_[p] && scalarOnly_) continue;
                                const int pc = nc == ncol ? p : 0, qc = nc == ncol ? q : 0;
                                const VectorStatic& src = sm.block(k, l).at(pc, qc);
                                for (int e = 0; e < n; ++e) vals[e] = src[e];
                                // Adds n entries at once, one per batch entry, at the row and
                                // column numbers held in the two blocks.
                                A->AddElement(rows[static_cast<size_t>(k * nc + p)], cols, vals);
                                if (!fixed_[p]) {
                                    // Fills the whole block with the one bound row, so that this
                                    // row receives the same derivatives as the node rows, matching
                                    // the residual sum above.
                                    brows = boundRow(p);
                                    A->AddElement(brows, cols, vals);
                                }
                            }
                    }
            }
        }
    }
    // An assembly may take several batches, but F belongs to the bound and not to an element, so
    // its entries go in with the first batch only. They stand outside the test on n, so an empty
    // batch can supply them too.
    if (diagonalDone_) return;
    // The bound unknowns' own entries, always (an identically zero bound
    // equation still leaves a regular row): F / s = the sum reaching the row.
    const double s = fluxScale_ * bound_->Scale(*structure_);
    for (int c = 0; c < nc; ++c) {
        const int brow = boundRow(c);
        if (brow <= 0) continue;
        // The row reads sum - F / s = 0, so its derivative with respect to F is -1 / s. With s =
        // 2, F = 6 and a sum of 5, the matrix entry is -0.5 and the right-hand side 5 - 3 = 2.
        const double F = solution_->BoundValue(variable_->dim() ? Solution::kComponent + c : Solution::kValue, b);
        if (A != nullptr) {
            IntBlock one(1);
            one[1] = brow;
            VectorStatic v(1);
            v[0] = 1.0 / s;
            A->SubElement(one, one, v);
        }
        rhs[brow - 1] -= F / s;
    }
    diagonalDone_ = 1;
}

// Picks the bound equation kind for part 0 (real) or 1 (imaginary). Component c counts only for a
// vector variable.
int ReflectPDE::ACBoundKind(int part, int c) const {
    if (variable_->dim()) return (part == 0 ? Solution::kBoundComponentReal : Solution::kBoundComponentImag) + c;
    return part == 0 ? Solution::kBoundReal : Solution::kBoundImag;
}

// The AC counterpart of Assemble: it evaluates the equation once for each part to fill the
// right-hand side, then uses one set of derivative blocks for both parts.
void ReflectPDE::ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap&) {
    if (pde_ == nullptr) return;
    const int b = bound_->number();
    const int nc = components();
    // The bound rows per component and part.
    int brow[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    for (int c = 0; c < nc; ++c)
        for (int part = 0; part < 2; ++part) brow[c][part] = solution_->BoundEqn(ACBoundKind(part, c), b);
    // Clears the bound rows before the first batch adds to them; doing so in later batches would
    // erase the earlier sums.
    if (!diagonalDone_) {
        for (int c = 0; c < nc; ++c)
            for (int part = 0; part < 2; ++part)
                if (brow[c][part] > 0) rhs[brow[c][part] - 1] = 0.0;
    }
    const int np = info.nodesPerElement, n = info.length;
    if (!tree_->IsEmpty() && n > 0) {
        // The blocks now hold the part as well, at (a * nc + c) * 2 + part: with one component,
        // the imaginary numbers of node position 1 are in block 3. A null node gets number 0 and
        // is skipped when the right-hand side is filled.
        std::vector<IntBlock>& rows = Scratch().Rows(2 * np * nc, n);
        auto row = [&](int a, int c, int part) -> IntBlock& { return rows[static_cast<size_t>((a * nc + c) * 2 + part)]; };
        for (int a = 0; a < np; ++a)
            for (int c = 0; c < nc; ++c)
                for (int part = 0; part < 2; ++part) {
                    IntData* f = ACNumbers(*solution_, part, c);
                    for (int e = 0; e < n; ++e) {
                        const Node* node = info.nb(a).node[e];
                        row(a, c, part)[e + 1] = node != nullptr ? static_cast<int>(Magnitude((*f)[*node])) : 0;
                    }
                }
        NodeValues& R = Scratch().residual;
        // The equation's nodes hold values of the other part: forget them
        // around each switch.
        ExprNodeSet own;
        pde_->CollectNodes(own);
        for (int part = 0; part < 2; ++part) {
            own.ClearCached();
            if (part == 0)
                pde_->SetReal();
            else
                pde_->SetImag();
            R.Dimension(np, nc, n);
            pde_->Assemble(info, R, 0);
            for (int a = 0; a < np; ++a)
                for (int c = 0; c < nc; ++c) {
                    if (!fixed_[c] && scalarOnly_) continue;
                    for (int e = 0; e < n; ++e) {
                        const int r = row(a, c, part)[e + 1];
                        if (r > 0) rhs[r - 1] += R[a][c][e];
                        if (!fixed_[c] && brow[c][part] > 0) rhs[brow[c][part] - 1] += R[a][c][e];
                    }
                }
        }
        // Returns the equation to its DC values before the derivative blocks are assembled, and
        // drops what the imaginary pass left in the caches.
        pde_->SetDC();
        own.ClearCached();
        StaticMatrix& sm = Scratch().block;
        IntBlock cols[2] = {IntBlock(n), IntBlock(n)}, brows(n);
        VectorStatic vals(n);
        for (size_t j = 0; j < unknowns_.size(); ++j) {
            PartialDiffEq* d = derivatives_[j].get();
            if (d == nullptr) continue;
            Solution& u = *unknowns_[j];
            const int ncol = u.variable().dim() ? structure_->dimension() : 1;
            bool numbered = true;
            for (int q = 0; q < ncol; ++q)
                numbered = numbered && ACNumbers(u, 0, q) != nullptr && ACNumbers(u, 1, q) != nullptr;
            // A vector unknown is skipped as a whole when one component lacks its real or
            // imaginary numbers, so the loops below can use the numbers without testing them.
            if (!numbered) continue;
            d->Assemble(info, sm);
            for (int l = 0; l < np; ++l)
                for (int q = 0; q < ncol; ++q) {
                    for (int part = 0; part < 2; ++part) {
                        IntData* f = ACNumbers(u, part, q);
                        for (int e = 0; e < n; ++e) {
                            const Node* node = info.nb(l).node[e];
                            cols[part][e + 1] = node != nullptr ? static_cast<int>(Magnitude((*f)[*node])) : 0;
                        }
                    }
                    for (int k = 0; k < np; ++k)
                        for (int p = 0; p < nc; ++p) {
                            if (nc != ncol && p != 0 && q != 0) continue;
                            if (!fixed_[p] && scalarOnly_) continue;
                            const int pc = nc == ncol ? p : 0, qc = nc == ncol ? q : 0;
                            const VectorStatic& src = sm.block(k, l).at(pc, qc);
                            for (int e = 0; e < n; ++e) vals[e] = src[e];
                            // The same derivative values go into the real rows with real columns
                            // and the imaginary rows with imaginary columns; this method adds no
                            // coupling between the parts.
                            for (int part = 0; part < 2; ++part) {
                                A.AddElement(row(k, p, part), cols[part], vals);
                                if (!fixed_[p]) {
                                    brows = brow[p][part];
                                    A.AddElement(brows, cols[part], vals);
                                }
                            }
                        }
                }
        }
    }
    if (diagonalDone_) return;
    const double s = fluxScale_ * bound_->Scale(*structure_);
    for (int c = 0; c < nc; ++c)
        for (int part = 0; part < 2; ++part) {
            if (brow[c][part] <= 0) continue;
            IntBlock one(1);
            one[1] = brow[c][part];
            VectorStatic v(1);
            // As in Assemble, F enters its row with -1 / s, once per part. No F / s goes to the
            // right-hand side, because the AC solution holds the values themselves and not a step.
            v[0] = 1.0 / s;
            A.SubElement(one, one, v);
        }
    diagonalDone_ = 1;
}

// Stores the AC solution: x holds new values, not corrections, so nothing is subtracted. The
// returned report carries only the names, with no error measures filled in here.
UpdateReport ReflectPDE::ACUpdate(Vector& x, IntData& done, const EquationMap&) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = variable_->name() + " " + bound_->name();
    if (pde_ == nullptr) return r;
    const int nc = components();
    const NodeSeq& nodes = bound_->nodes();
    for (int k = 0; k < nodes.count(); ++k) {
        Node* n = nodes[k];
        // Nodes can be shared with other equations; done keeps a node that was already handled
        // from being written again.
        if (n == nullptr || done[*n] != 0) continue;
        MarkDone(*n, done);
        for (int c = 0; c < nc; ++c) {
            IntData* fre = ACNumbers(*solution_, 0, c);
            IntData* fim = ACNumbers(*solution_, 1, c);
            const long a = Magnitude((*fre)[*n]), b = Magnitude((*fim)[*n]);
            // Both parts must have an equation, otherwise neither is stored. Numbers start at 1
            // and x at 0, hence the subtraction.
            if (a >= 1 && b >= 1) {
                SetValue(*n, *ACField(*solution_, 0, c), x[static_cast<int>(a - 1)]);
                SetValue(*n, *ACField(*solution_, 1, c), x[static_cast<int>(b - 1)]);
            }
        }
    }
    const int bn = bound_->number();
    for (int c = 0; c < nc; ++c) {
        const long re = solution_->BoundEqn(ACBoundKind(0, c), bn), im = solution_->BoundEqn(ACBoundKind(1, c), bn);
        const int tre = variable_->dim() ? Solution::kComponentReal : Solution::kReal;
        const int tim = variable_->dim() ? Solution::kComponentImag : Solution::kImag;
        // The bound unknowns are stored directly as the real and imaginary fluxes of the
        // component.
        if (re > 0) solution_->SetFlux(x[static_cast<int>(re - 1)], *bound_, tre, c);
        if (im > 0) solution_->SetFlux(x[static_cast<int>(im - 1)], *bound_, tim, c);
    }
    return r;
}

// Refuses whatever the arguments, naming the variable and the bound in the error.
void ReflectPDE::TimeScatter(int, Vector&, double, const EquationMap&) {
    throw TervanError("a bound equation of " + variable_->name() + " on " + bound_->name() +
                          " with a time derivative cannot be time-stepped",
                      {"TERVAN", "SOLVER"});
}

// Zeroes the entries of v at the fixed components' own node rows. Free components and the bound
// rows are left as they are.
void ReflectPDE::ClearVector(SolverType, Vector& v) {
    const int nc = components();
    for (int c = 0; c < nc; ++c) {
        if (!fixed_[c]) continue;
        IntData* f = Numbers(*solution_, c);
        const NodeSeq& nodes = bound_->nodes();
        for (int k = 0; k < nodes.count(); ++k) {
            if (nodes[k] == nullptr) continue;
            long e = Magnitude((*f)[*nodes[k]]) - 1;
            // A number of 0 gives e = -1, meaning no equation, and is passed over.
            if (e >= 0) v[static_cast<int>(e)] = 0.0;
        }
    }
}

// Applies a Newton step: node values first, through NodeUpdate, then the bound fluxes. Only the
// node part is given the report, so the change in flux does not enter it.
UpdateReport ReflectPDE::Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = variable_->name() + " " + bound_->name();
    if (pde_ == nullptr) return r;
    IntData* numbers[3];
    RealData* values[3];
    const int nc = UpdateFields(numbers, values);
    const NodeSeq& nodes = bound_->nodes();
    for (int k = 0; k < nodes.count(); ++k) {
        Node* n = nodes[k];
        if (n == nullptr || done[*n] != 0) continue;
        MarkDone(*n, done);
        // The two sums restart at each node and run over its components.
        double rsq = 0.0, usq = 0.0;
        for (int c = 0; c < nc; ++c) NodeUpdate(*n, *numbers[c], *values[c], dx, rhs, map, false, r, rsq, usq);
    }
    const int b = bound_->number();
    for (int c = 0; c < nc; ++c) {
        // Two numberings are in use: kind selects the equation number of the bound unknown, while
        // type below selects the stored value that belongs to it.
        const int kind = variable_->dim() ? Solution::kBoundComponent + c : Solution::kBoundDC;
        const long e = Magnitude(solution_->BoundEqn(kind, b));
        if (e <= 0) continue;
        const int type = variable_->dim() ? Solution::kComponent : Solution::kValue;
        const double F = solution_->BoundValue(variable_->dim() ? Solution::kComponent + c : Solution::kValue, b);
        // The step is subtracted. Continuing the example from Assemble with unchanged node values,
        // -0.5 dx = 2 gives dx = -4, and F becomes 6 + 4 = 10, which is s times the sum of 5.
        solution_->SetFlux(F - dx[static_cast<int>(e - 1)], *bound_, type, c);
    }
    return r;
}
