#include "math/UMF.h"

#include <metis.h>
#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <sstream>
#include <string>

#include "math/CompressedMatrix.h"
#include "math/FactorMemory.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

static_assert(UMFPACK_CONTROL <= 20 && UMFPACK_INFO <= 90, "UMFPACK arrays are larger than expected");

namespace {

// UMFPACK's reports go through the system's output layer like every other
// printout.
int RoutePrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = out::Format(fmt, ap);
    va_end(ap);
    out::Write(text);
    return static_cast<int>(text.size());
}

// The positions 0..n-1 of a graph's order (perm: position to vertex,
// iperm: vertex to position; the adjacency as METIS takes it) in a
// postorder of the order's elimination tree, larger subtrees last.
std::vector<int> PostorderedTree(const std::vector<idx_t>& xadj, const std::vector<idx_t>& adjncy,
                                 const std::vector<idx_t>& perm, const std::vector<idx_t>& iperm) {
    const int n = static_cast<int>(perm.size());
    const size_t m = perm.size();
    // The elimination tree of the graph in its new numbering (each
    // position's parent, -1 at a root), with path compression.
    std::vector<int> parent(m, -1), ancestor(m, -1);
    for (int k = 0; k < n; ++k) {
        const idx_t v = perm[static_cast<size_t>(k)];
        for (idx_t p = xadj[static_cast<size_t>(v)]; p < xadj[static_cast<size_t>(v) + 1]; ++p) {
            int i = static_cast<int>(iperm[static_cast<size_t>(adjncy[static_cast<size_t>(p)])]);
            while (i != -1 && i < k) {
                const int next = ancestor[static_cast<size_t>(i)];
                ancestor[static_cast<size_t>(i)] = k;
                if (next == -1) parent[static_cast<size_t>(i)] = k;
                i = next;
            }
        }
    }
    // Subtree sizes (a child's position is below its parent's).
    std::vector<int> size(m, 1);
    for (int k = 0; k < n; ++k)
        if (parent[static_cast<size_t>(k)] != -1)
            size[static_cast<size_t>(parent[static_cast<size_t>(k)])] += size[static_cast<size_t>(k)];
    // Children lists, the larger subtree last; then a depth-first walk.
    std::vector<std::vector<int>> children(m);
    for (int k = 0; k < n; ++k)
        if (parent[static_cast<size_t>(k)] != -1)
            children[static_cast<size_t>(parent[static_cast<size_t>(k)])].push_back(k);
    std::vector<int> post;
    post.reserve(m);
    std::vector<std::pair<int, size_t>> stack;
    for (int root = 0; root < n; ++root) {
        if (parent[static_cast<size_t>(root)] != -1) continue;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            auto& c = children[static_cast<size_t>(node)];
            if (next == 0)
                std::stable_sort(c.begin(), c.end(), [&](int a, int b) {
                    return size[static_cast<size_t>(a)] < size[static_cast<size_t>(b)];
                });
            if (next < c.size()) {
                const int child = c[next++];
                stack.push_back({child, 0});
            } else {
                post.push_back(node);
                stack.pop_back();
            }
        }
    }
    return post;
}

}  // namespace

UMF::UMF() {
    SuiteSparse_config.printf_func = RoutePrintf;
    FactorMemory::Install();
    // The library's defaults, its iterative refinement included: a solve
    // of an ill-conditioned system improves its own answer.
    umfpack_di_defaults(control_);
    for (double& v : info_) v = 0.0;
}

UMF::~UMF() {
    FreeNumeric();
    umfpack_di_free_symbolic(&symbolic_);
}

void UMF::FreeNumeric() {
    for (void*& numeric : numeric_) umfpack_di_free_numeric(&numeric);
    slots_.Clear();
}

void UMF::SetMetisOrdering(bool on) {
    metis_ = on;
    control_[UMFPACK_ORDERING] = on ? UMFPACK_ORDERING_METIS : UMFPACK_DEFAULT_ORDERING;
    // With METIS each chain of frontal matrices gets the working array the
    // analysis foresees from the start instead of half of it, grown on
    // demand: the same flops in 9-24 % less time on 3D grids (interleaved
    // rounds, bench/README.md). Other orderings keep the library's
    // default, measured or not, and factorise as before.
    control_[UMFPACK_FRONT_ALLOC_INIT] = on ? 1.0 : UMFPACK_DEFAULT_FRONT_ALLOC_INIT;
}

const char* UMF::orderingUsed() const {
    if (symbolicCount_ == 0) return "";
    switch (orderingUsed_) {
        case UMFPACK_ORDERING_METIS: return "metis";
        case UMFPACK_ORDERING_AMD: return "amd";
        case UMFPACK_ORDERING_NONE: return "none";
        default: return "other";
    }
}

void UMF::NewMatrix(Matrix& A) {
    if (A.Type() == 0) VESK_panic("triplet no longer supported with umf");
    if (A.Type() == 2) VESK_panic("row matrix format not available with umfpack");
    auto& C = static_cast<CompColMatrix&>(A);
    const int n = static_cast<int>(C.size());
    // Factors freed here leave their block to the factorisation that
    // follows.
    FactorMemory reuse;
    // A new pattern (or none analysed yet) needs a new symbolic analysis.
    bool valuesChanged = true;
    bool changed = C.CopyZeroBased(colStart_, rowIndex_, values_, &valuesChanged) || symbolic_ == nullptr;
    // Every value as last handed in (a confirming Newton iteration): the
    // current factorisation is this matrix's, when there is one.
    if (!valuesChanged && !changed && n == order_ && n > 0 && slots_.ReuseCurrent()) {
        PrintRcond();
        return;
    }
    order_ = n;
    if (n == 0) {
        // Nothing to factorise; solve answers empty vectors. A factorisation
        // of an earlier, larger system must not survive for that solve.
        FreeNumeric();
        umfpack_di_free_symbolic(&symbolic_);
        return;
    }
    if (changed) kept_.assign(values_.size(), 0);
    if (KeepNonzeros() || changed) {
        // No factorisation of another pattern is ever used again.
        FreeNumeric();
        umfpack_di_free_symbolic(&symbolic_);
        BuildFactorPattern();
        GatherFactorValues();
        // METIS's order comes from the solver's own call, with its
        // settings, on the matrix UMFPACK's strategy orders.
        int status = metis_ ? AnalyseWithMetis(n, factorStart_.data(), factorRow_.data(), factorValues_.data(),
                                               MetisSettings(), &symbolic_, control_, info_)
                            : umfpack_di_symbolic(n, n, factorStart_.data(), factorRow_.data(), factorValues_.data(),
                                                  &symbolic_, control_, info_);
        umfpack_di_report_status(control_, status);
        ++symbolicCount_;
        if (status != UMFPACK_OK) {
            umfpack_di_free_symbolic(&symbolic_);
            throw NumericalError("Error in UMFPACK symbolic factorization");
        }
        orderingUsed_ = metis_ ? UMFPACK_ORDERING_METIS : static_cast<int>(info_[UMFPACK_ORDERING_USED]);
        if (simopts.verbosity >= 2) out::Write(std::string("UMFPACK ordering ") + orderingUsed() + "\n");
    }
    GatherFactorValues();
    // The same pattern and the same values as factors in hand (a linear
    // problem at a constant step): those factors are this matrix's.
    const FactorSlots::Pick pick = slots_.Choose(factorValues_);
    if (pick.reuse) {
        PrintRcond();
        return;
    }
    const int s = pick.slot;
    umfpack_di_free_numeric(&numeric_[s]);
    int status = umfpack_di_numeric(factorStart_.data(), factorRow_.data(), factorValues_.data(), symbolic_,
                                    &numeric_[s], control_, info_);
    umfpack_di_report_status(control_, status);
    ++numericCount_;
    if (status != UMFPACK_OK) {
        // A singular factorisation must not be used by a later solve.
        umfpack_di_free_numeric(&numeric_[s]);
        slots_.Failed(s);
        throw NumericalError("Error in UMFPACK numeric factorization");
    }
    rcond_[s] = info_[UMFPACK_RCOND];
    slots_.Factorised(s, factorValues_);
    PrintRcond();
}

const std::vector<std::pair<int, int>>& UMF::MetisSettings() {
    static const std::vector<std::pair<int, int>> settings;
    return settings;
}

std::vector<int> UMF::MetisOrder(int n, const std::vector<int>& start, const std::vector<int>& row,
                                 const std::vector<std::pair<int, int>>& settings) {
    const size_t m = static_cast<size_t>(n);
    // The transpose's pattern: each row's columns.
    std::vector<int> rowStart(m + 1, 0), col(row.size());
    for (int p = 0; p < start[m]; ++p) ++rowStart[static_cast<size_t>(row[p]) + 1];
    for (size_t i = 0; i < m; ++i) rowStart[i + 1] += rowStart[i];
    {
        std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
        for (int j = 0; j < n; ++j)
            for (int p = start[j]; p < start[j + 1]; ++p)
                col[static_cast<size_t>(next[static_cast<size_t>(row[p])]++)] = j;
    }
    // A row or column that holds its diagonal alone is taken off before
    // UMFPACK orders; it stays out of the graph.
    auto alone = [](const std::vector<int>& first, const std::vector<int>& index, int k) {
        return first[k + 1] - first[k] == 1 && index[static_cast<size_t>(first[k])] == k;
    };
    std::vector<int> order, local(m, -1), global;
    for (int k = 0; k < n; ++k) {
        if (alone(start, row, k) || alone(rowStart, col, k))
            order.push_back(k);
        else {
            local[static_cast<size_t>(k)] = static_cast<int>(global.size());
            global.push_back(k);
        }
    }
    // The graph of A + A' on the others, each edge once per end.
    std::vector<idx_t> xadj(1, 0), adjncy;
    adjncy.reserve(2 * row.size());
    std::vector<int> seen(m, -1);
    for (int k : global) {
        auto visit = [&](int other) {
            if (other == k || local[static_cast<size_t>(other)] < 0 || seen[static_cast<size_t>(other)] == k) return;
            seen[static_cast<size_t>(other)] = k;
            adjncy.push_back(local[static_cast<size_t>(other)]);
        };
        for (int p = start[k]; p < start[k + 1]; ++p) visit(row[p]);
        for (int p = rowStart[k]; p < rowStart[k + 1]; ++p) visit(col[static_cast<size_t>(p)]);
        xadj.push_back(static_cast<idx_t>(adjncy.size()));
    }
    idx_t nv = static_cast<idx_t>(global.size());
    if (nv > 0) {
        idx_t options[METIS_NOPTIONS];
        METIS_SetDefaultOptions(options);
        for (auto [option, value] : settings) options[option] = value;
        std::vector<idx_t> perm(global.size()), iperm(global.size());
        if (METIS_NodeND(&nv, xadj.data(), adjncy.data(), nullptr, options, perm.data(), iperm.data()) != METIS_OK)
            return {};
        // METIS's order postordered by its elimination tree, each node's
        // larger subtree last, as the library's own METIS call does: the
        // fronts of one subtree follow one another, and with METIS's
        // defaults the analysis is the library's (the same flops).
        for (int k : PostorderedTree(xadj, adjncy, perm, iperm))
            order.push_back(global[static_cast<size_t>(perm[static_cast<size_t>(k)])]);
    }
    return order;
}

int UMF::AnalyseWithMetis(int n, const int* start, const int* row, const double* values,
                          const std::vector<std::pair<int, int>>& settings, void** symbolic, const double* control,
                          double* info) {
    // UMFPACK picks its strategy, takes off its singletons, and hands the
    // rest to this ordering: for the symmetric strategy the pattern of
    // S + S', which METIS orders; the unsymmetric strategy (whose column
    // order comes from S'S) is left to UMFPACK's own call of METIS.
    auto order = [](int rows, int cols, int sym, int* Sp, int* Si, int* perm, void* params, double*) -> int {
        if (!sym || rows != cols) return 0;
        const auto& set = *static_cast<const std::vector<std::pair<int, int>>*>(params);
        const std::vector<int> s(Sp, Sp + cols + 1), r(Si, Si + Sp[cols]);
        const std::vector<int> q = MetisOrder(cols, s, r, set);
        if (q.size() != static_cast<size_t>(cols)) return 0;
        std::copy(q.begin(), q.end(), perm);
        return 1;
    };
    double c[UMFPACK_CONTROL];
    std::copy(control, control + UMFPACK_CONTROL, c);
    c[UMFPACK_ORDERING] = UMFPACK_ORDERING_USER;
    int status = umfpack_di_fsymbolic(n, n, start, row, values, order,
                                      const_cast<std::vector<std::pair<int, int>>*>(&settings), symbolic, c, info);
    if (status == UMFPACK_OK) return status;
    umfpack_di_free_symbolic(symbolic);
    c[UMFPACK_ORDERING] = UMFPACK_ORDERING_METIS;
    return umfpack_di_symbolic(n, n, start, row, values, symbolic, c, info);
}

bool UMF::KeepNonzeros() {
    // The rows whose zeros may fill: those holding an off-diagonal nonzero.
    std::vector<char> fills;
    if (zerosMayFill_) {
        fills.assign(static_cast<size_t>(order_), 0);
        for (int j = 0; j < order_; ++j)
            for (int p = colStart_[j]; p < colStart_[j + 1]; ++p)
                if (values_[p] != 0.0 && rowIndex_[p] != j) fills[static_cast<size_t>(rowIndex_[p])] = 1;
    }
    bool grown = false;
    for (int j = 0; j < order_; ++j)
        for (int p = colStart_[j]; p < colStart_[j + 1]; ++p) {
            if (kept_[p]) continue;
            // A NaN is not 0.0 either: it joins and the factorisation reports it.
            if (values_[p] != 0.0 || rowIndex_[p] == j || (zerosMayFill_ && fills[static_cast<size_t>(rowIndex_[p])])) {
                kept_[p] = 1;
                grown = true;
            }
        }
    return grown;
}

void UMF::BuildFactorPattern() {
    factorStart_.assign(static_cast<size_t>(order_) + 1, 0);
    factorRow_.clear();
    for (int j = 0; j < order_; ++j) {
        for (int p = colStart_[j]; p < colStart_[j + 1]; ++p)
            if (kept_[p]) factorRow_.push_back(rowIndex_[p]);
        factorStart_[j + 1] = static_cast<int>(factorRow_.size());
    }
    factorValues_.resize(factorRow_.size());
}

void UMF::GatherFactorValues() {
    size_t q = 0;
    for (size_t p = 0; p < values_.size(); ++p)
        if (kept_[p]) factorValues_[q++] = values_[p];
}

void UMF::PrintRcond() const {
    if (simopts.verbosity >= 2) {
        std::ostringstream os;
        os << "UMFPACK RCOND " << rcond_[slots_.current()] << "\n";
        out::Write(os.str());
    }
}

void UMF::Solve(Vector& x, Vector& b, int transpose) {
    const int slot = slots_.current();
    void* numeric = numeric_[slot];
    if (order_ == 0 && numeric == nullptr) {
        if (x.size() != 0 || b.size() != 0) VESK_panic("Error in UMFPACK:  incompatible matrix dimensions");
        return;
    }
    int rows = 0, cols = 0, lnz = 0, unz = 0, diag = 0;
    int status = umfpack_di_get_lunz(&lnz, &unz, &rows, &cols, &diag, numeric);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK:  Numeric factorization not performed");
    if (rows != order_ || cols != order_ || b.size() != order_ || x.size() != order_)
        VESK_panic("Error in UMFPACK:  incompatible matrix dimensions");
    const size_t n = static_cast<size_t>(order_);
    intWork_.resize(n);
    work_.resize(6 * n);
    RowScale(slot);
    PlainSolve(transpose, x.data(), b.data());
    // The library's iterative refinement, step for step, on the residuals
    // that measure the backward error: a correction solved with the kept
    // factors is added while the error stays above the bar and halves at
    // least, and the better answer is kept. The plain answer stays
    // exactly where the library's own refinement would keep it.
    Refinement ir;
    double* keep = work_.data() + 5 * n;
    const int steps = std::max(0, static_cast<int>(control_[UMFPACK_IRSTEP]));
    for (int step = 0; step <= steps; ++step) {
        if (step > 0) {
            // The correction's right-hand side is the residual just measured.
            double* dx = work_.data() + 4 * n;
            PlainSolve(transpose, dx, work_.data() + n);
            for (size_t i = 0; i < n; ++i) x[i] += dx[i];
        }
        ir.Measure(BackwardError(x, b, transpose, step == 0));
        info_[UMFPACK_IR_ATTEMPTED] = step;
        info_[UMFPACK_IR_TAKEN] = step;
        if (ir.Done(step, backwardBar_)) {
            // A step that did not halve the error counts as not taken,
            // whichever answer is kept.
            if (ir.stalled) info_[UMFPACK_IR_TAKEN] = step - 1;
            if (ir.restore)
                for (size_t i = 0; i < n; ++i) x[i] = keep[i];
            break;
        }
        if (step == 0) ++refinedCount_;
        for (size_t i = 0; i < n; ++i) keep[i] = x[i];
    }
    // The library's own report of its refinement.
    info_[UMFPACK_OMEGA1] = ir.omega.first;
    info_[UMFPACK_OMEGA2] = ir.omega.second;
}

void UMF::PlainSolve(int transpose, double* x, const double* b) {
    double plain[UMFPACK_CONTROL];
    for (int k = 0; k < UMFPACK_CONTROL; ++k) plain[k] = control_[k];
    plain[UMFPACK_IRSTEP] = 0;
    const int status =
        umfpack_di_wsolve(transpose ? UMFPACK_At : UMFPACK_A, factorStart_.data(), factorRow_.data(),
                          factorValues_.data(), x, b, numeric_[slots_.current()], plain, info_, intWork_.data(),
                          work_.data());
    umfpack_di_report_status(control_, status);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK solve");
}

void UMF::RowScale(int slot) {
    // Kept until the next factorisation of any slot (they are rare).
    if (scaleCount_[slot] == numericCount_ && rowScale_[slot].size() == static_cast<size_t>(order_)) return;
    rowScale_[slot].resize(static_cast<size_t>(order_));
    int recip = 0;
    const int status = umfpack_di_get_numeric(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, &recip, rowScale_[slot].data(), numeric_[slot]);
    if (status != UMFPACK_OK) throw NumericalError("Error in UMFPACK:  Numeric factorization not performed");
    scaleRecip_[slot] = recip != 0;
    scaleCount_[slot] = numericCount_;
}

void UMF::Refinement::Measure(const Omega& now) {
    last = omega;
    omega = now;
}

bool UMF::Refinement::Done(int step, double bar) {
    restore = false;
    stalled = false;
    const double total = omega.first + omega.second;
    // A NaN anywhere: no refinement can mend it.
    if (std::isnan(total) || total < bar) return true;
    if (step > 0 && total > (last.first + last.second) / 2) {
        // Too little gain: the better of the last two answers stays.
        stalled = true;
        restore = total > last.first + last.second;
        if (restore) omega = last;
        return true;
    }
    return false;
}

UMF::Omega UMF::BackwardError(const Vector& x, const Vector& b, int transpose, bool rowNorms) {
    // The sparse backward error of Arioli, Demmel and Duff as the library's
    // refinement measures it, on the row-scaled system the factors hold:
    // omega1 = max |r_i| / (|A| |x| + |b|)_i over the rows whose
    // denominator is above 1000 n eps (||A_i||_1 ||x||_max + |b_i|), and
    // omega2 = max |r_i| / ((|A| |x|)_i + ||A_i||_1 ||x||_max) over the
    // others (but for all-zero rows). The same operations in the same order
    // as the library, so the error, and with it every choice, is its own.
    // Leaves r = b - op(A) x unscaled in work_[n, 2n), the correction's
    // right-hand side.
    const int n = order_;
    const int slot = slots_.current();
    const double* rs = rowScale_[slot].data();
    const bool recip = scaleRecip_[slot];
    double* r = work_.data() + n;
    double* z2 = r + n;
    double* y = z2 + n;
    if (!transpose) {
        if (rowNorms)
            for (int i = 0; i < n; ++i) y[i] = 0.0;
        for (int i = 0; i < n; ++i) {
            r[i] = b[i];
            z2[i] = 0.0;
        }
        for (int j = 0; j < n; ++j) {
            const double xj = x[j];
            for (int p = factorStart_[j]; p < factorStart_[j + 1]; ++p) {
                const int i = factorRow_[p];
                const double a = factorValues_[p];
                const double axx = a * xj;
                r[i] -= axx;
                z2[i] += std::fabs(axx);
                if (rowNorms) y[i] += std::fabs(a);
            }
        }
        if (rowNorms)
            for (int i = 0; i < n; ++i) y[i] = recip ? y[i] * rs[i] : y[i] / rs[i];
    } else {
        for (int i = 0; i < n; ++i) {
            double ri = b[i], z2i = 0.0, yi = 0.0;
            for (int p = factorStart_[i]; p < factorStart_[i + 1]; ++p) {
                const double a = factorValues_[p];
                const double axx = a * x[factorRow_[p]];
                ri -= axx;
                z2i += std::fabs(axx);
                if (rowNorms) yi += recip ? std::fabs(a) * rs[factorRow_[p]] : std::fabs(a) / rs[factorRow_[p]];
            }
            r[i] = ri;
            z2[i] = z2i;
            if (rowNorms) y[i] = yi;
        }
    }
    double xnorm = 0.0;
    for (int i = 0; i < n; ++i) {
        const double xi = std::fabs(x[i]);
        if (std::isnan(xi)) {
            xnorm = xi;
            break;
        }
        xnorm = xnorm > xi ? xnorm : xi;
    }
    const double nctau = 1000.0 * n * DBL_EPSILON;
    Omega omega{0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        // The transposed system's rows are not scaled (its scale sits in
        // the row norms and the correction).
        double wi = std::fabs(r[i]), z2i = z2[i], b2 = std::fabs(b[i]);
        if (!transpose) {
            wi = recip ? wi * rs[i] : wi / rs[i];
            z2i = recip ? z2i * rs[i] : z2i / rs[i];
            b2 = recip ? b2 * rs[i] : b2 / rs[i];
        }
        const double yix = y[i] * xnorm;
        const double tau = (yix + b2) * nctau;
        const double d1 = z2i + b2;
        if (std::isnan(d1) || std::isnan(tau)) {
            const double nan = std::isnan(d1) ? d1 : tau;
            return Omega{nan, nan};
        }
        // The library's max: a NaN quotient is kept.
        if (d1 > tau) {
            const double w = wi / d1;
            omega.first = omega.first > w ? omega.first : w;
        } else if (tau > 0.0) {
            const double w = wi / (z2i + yix);
            omega.second = omega.second > w ? omega.second : w;
        }
    }
    return omega;
}
