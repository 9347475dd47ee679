#include "pde/SpatialTerm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "batch/ElementInfo.h"
#include "expr/Expr.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "expr/NodeValues.h"
#include "expr/StaticMatrix.h"
#include "expr/Tensor.h"
#include "mesh/Element.h"
#include "mesh/GeomInfo.h"
#include "mesh/Location.h"
#include "mesh/Node.h"
#include "pde/AssemblyInfo.h"
#include "pde/CouplingClip.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

TervanError TermError(const std::string& message) { return TervanError(message, {"TERVAN", "EQUATION"}); }

SelRet VectorRet(double x, double y, double z) {
    SelRet r;
    r.kind = 1;
    r.v[0] = x;
    r.v[1] = y;
    r.v[2] = z;
    return r;
}

const ExprList& ListOf(const Expr& e) { return static_cast<const ListExpr&>(e).list(); }

void MarkTensor(Expr* t, bool spatial) {
    if (t == nullptr || t->type() != kTensor) return;
    auto* ten = static_cast<Tensor*>(t);
    if (spatial)
        ten->SetSpatial(1);
    else
        ten->SetMechanics(1);
}

// The value at point q of a scalar expression of the batch: evaluated at
// the point when it must be, else interpolated from its node values.
void ValueAt(Expr& e, ElementInfo& info, int q, VectorStatic& out) {
    const int n = info.length;
    out.ReSize(n);
    if (e.isQuadPoint()) {
        const Values& v = e.QuadEvaluate(q, info);
        for (int i = 0; i < n; ++i) out[i] = v[0][i];
        return;
    }
    const NodeValues& v = e.NodeEvaluate(info);
    for (int i = 0; i < n; ++i) out[i] = 0.0;
    for (int k = 0; k < info.nodesPerElement; ++k) {
        const double s = info.shape[q][k];
        for (int i = 0; i < n; ++i) out[i] += s * v[k][0][i];
    }
}

// Derivative of that point value with respect to the variable at node k.
void ValueDerivAt(Expr& e, ElementInfo& info, int q, int k, VectorStatic& out) {
    const int n = info.length;
    out.ReSize(n);
    if (e.isQuadPoint()) {
        const NodeValues& v = e.QuadDerivative(q, info);
        for (int i = 0; i < n; ++i) out[i] = v[k][0][i];
        return;
    }
    const NodeValues& v = e.NodeEvaluate(info);
    const double s = info.shape[q][k];
    for (int i = 0; i < n; ++i) out[i] = s * v[k][0][i];
}

// A square matrix of batch vectors, entries (a, b) for a, b < n; `zero`
// marks the entries that are identically 0.
struct BatchMatrix {
    static constexpr int kMax = 6;
    int n = 0;
    bool zero[kMax][kMax];
    VectorStatic v[kMax][kMax];
};

// The tensor's entries at point q (size n); with `deriv` >= 0 the
// derivative with respect to the variable at node `deriv` instead.
void TensorAt(Expr& tensorExpr, ElementInfo& info, int q, int n, BatchMatrix& out, int deriv = -1) {
    auto& t = static_cast<Tensor&>(tensorExpr);
    const ExprList& list = ListOf(*t.args());
    out.n = n;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            int idx = t.Index(a, b);
            out.zero[a][b] = idx < 0 || idx >= list.count();
            if (out.zero[a][b]) continue;
            Expr& entry = *list.node(idx);
            if (deriv < 0)
                ValueAt(entry, info, q, out.v[a][b]);
            else
                ValueDerivAt(entry, info, q, deriv, out.v[a][b]);
        }
}

}  // namespace

int SpatialTerm::ReadsOperand(const SolutionID& s) const {
    return PartialTerm::JacobianReads(s) || (arg_ != nullptr && arg_->NeedDeriv(s));
}

int SpatialTerm::GradDims(ElementInfo& info) const {
    int d = info.StructureDimension();
    return d <= 1 ? 1 : d == 2 ? 2 : 3;
}

void SpatialTerm::write(std::ostream& os) const {
    os << "Spatial Term Write" << std::endl;
    if (isDerivative_) {
        os << "Derivative Values " << std::endl;
        if (qpDeriv_) os << "    QPDeriv " << *qpDeriv_ << " " << std::endl;
        if (argDeriv_) os << "    ArgDeriv " << *argDeriv_ << " " << std::endl;
        if (nodDeriv_) os << "    NodDeriv " << *nodDeriv_ << " " << std::endl;
        if (tenDeriv_) os << "    TenDeriv " << *tenDeriv_ << " " << std::endl;
        os << "Original Values " << std::endl;
    }
    if (qpFactor_) os << "    QP " << *qpFactor_ << " * ";
    if (nodFactor_) os << "    Nod " << *nodFactor_ << " * ";
    if (tenFactor_) os << "    Ten " << *tenFactor_ << " * ";
    if (arg_ != nullptr) {
        if (isGrad()) os << "grad(" << *arg_ << ")" << std::endl;
        if (isSG()) os << "SG(" << *arg_ << ")" << std::endl;
        if (isElastic()) os << "Elastic(" << *arg_ << ")" << std::endl;
    }
}

// ---- gradient terms ----

GradTerm::GradTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim)
    : SpatialTerm(quad, nodal, tensor, arg, dim) {
    MarkTensor(tenFactor_, true);
}

namespace {

// Shared data of a gradient term at one point: the weight times the
// factors, the argument's gradient G and T G (T the tensor at the point,
// the identity without one).
struct GradPoint {
    int dims = 1;
    VectorStatic E;
    VectorStatic G[3];
    VectorStatic TG[3];
    BatchMatrix T;
    bool hasTensor = false;

    // out = T v, entry by entry (out and v distinct).
    void Apply(const VectorStatic (&v)[3], VectorStatic (&out)[3], int n) const {
        for (int a = 0; a < dims; ++a) {
            out[a].ReSize(n);
            if (!hasTensor) {
                for (int e = 0; e < n; ++e) out[a][e] = v[a][e];
                continue;
            }
            for (int e = 0; e < n; ++e) out[a][e] = 0.0;
            for (int b = 0; b < dims; ++b) {
                if (T.zero[a][b]) continue;
                for (int e = 0; e < n; ++e) out[a][e] += T.v[a][b][e] * v[b][e];
            }
        }
    }
};

// The couplings the batch's entries change (CouplingClip): mask[i] for
// entry i; false when no entry changes one (a gradient with a tensor keeps
// every coupling, since its edge fluxes are not those of the coefficients).
bool ClipMasks(ElementInfo& info, bool hasTensor, unsigned (&mask)[ElementInfo::kEntries]) {
    const auto* a = dynamic_cast<const AssemblyInfo*>(&info);
    const bool simplex = (info.nodesPerElement == 4 && info.couplings == 6) ||
                         (info.nodesPerElement == 3 && info.couplings == 3);
    const bool quad = info.nodesPerElement == 4 && info.couplings == 5 && info.quadPoints == 4;
    if (hasTensor || a == nullptr || a->clip == nullptr || !(simplex || quad)) return false;
    bool any = false;
    for (int i = 0; i < info.length; ++i) {
        mask[i] = info.elements[i] != nullptr ? a->clip->Mask(*info.elements[i]) : 0u;
        any = any || mask[i] != 0;
    }
    return any;
}

// The couplings the two-point flux terms drop (CouplingClip::PointMask):
// mask[i] for entry i, bit k for coupling k; false when no entry drops one.
bool PointMasks(ElementInfo& info, unsigned (&mask)[ElementInfo::kEntries]) {
    const auto* a = dynamic_cast<const AssemblyInfo*>(&info);
    if (a == nullptr || a->clip == nullptr || !a->clip->AnyPoint()) return false;
    bool any = false;
    for (int i = 0; i < info.length; ++i) {
        mask[i] = info.elements[i] != nullptr ? a->clip->PointMask(*info.elements[i]) : 0u;
        any = any || mask[i] != 0;
    }
    return any;
}

// Calls fn(e, a, b, c) for every changed coupling (node positions a, b) of
// every entry e, c the coupling (per unit measure) that takes the place of
// the element's own: 0 for a dropped one, the split's coupling of the pair
// for a quadrilateral that takes those (0 for the diagonal not split).
template <class Fn>
void EachDropped(const ElementInfo& info, const unsigned (&mask)[ElementInfo::kEntries], Fn fn) {
    for (int e = 0; e < info.length; ++e) {
        if (mask[e] == 0) continue;
        if (mask[e] == CouplingClip::kTwoPoint) {
            for (int a = 0; a < info.nodesPerElement; ++a)
                for (int b = a + 1; b < info.nodesPerElement; ++b) {
                    double c = 0.0;
                    for (int k = 0; k < info.couplings; ++k) {
                        const int p = info.cplFirst[k][e + 1], q = info.cplSecond[k][e + 1];
                        if ((p == a && q == b) || (p == b && q == a)) c += info.cplValue[k][e];
                    }
                    fn(e, a, b, c);
                }
            continue;
        }
        for (int k = 0; k < info.couplings; ++k)
            if ((mask[e] & (1u << k)) != 0) fn(e, info.cplFirst[k][e + 1], info.cplSecond[k][e + 1], 0.0);
    }
}

double PairDot(const ElementInfo& info, int a, int b, int q, int e) {
    const LocationVector& da = info.derivs[a][q];
    const LocationVector& db = info.derivs[b][q];
    return da.x[e] * db.x[e] + da.y[e] * db.y[e] + da.z[e] * db.z[e];
}

double Dot(const LocationVector& d, const VectorStatic (&v)[3], int dims, int e) {
    double s = d.x[e] * v[0][e];
    if (dims > 1) s += d.y[e] * v[1][e];
    if (dims > 2) s += d.z[e] * v[2][e];
    return s;
}

// Component c (0 x, 1 y, 2 z) of the shape-function gradients.
const VectorStatic& Axis(const LocationVector& d, int c) { return c == 0 ? d.x : c == 1 ? d.y : d.z; }

// out[e] = d . v at every entry, summed x, then y, then z (as a dot product
// entry by entry would), one component at a time.
void DotInto(const LocationVector& d, const VectorStatic (&v)[3], int dims, int n, double* out) {
    const double* dx = d.x.data();
    const double* v0 = v[0].data();
    for (int e = 0; e < n; ++e) out[e] = dx[e] * v0[e];
    for (int c = 1; c < dims; ++c) {
        const double* dc = Axis(d, c).data();
        const double* vc = v[c].data();
        for (int e = 0; e < n; ++e) out[e] += dc[e] * vc[e];
    }
}

// G = sum_i grad N_i u_i, component by component.
void GradientInto(const ElementInfo& info, const NodeValues& u, int q, int dims, VectorStatic (&G)[3]) {
    const int n = info.length;
    for (int c = 0; c < dims; ++c) {
        G[c].ReSize(n);
        double* g = G[c].data();
        for (int e = 0; e < n; ++e) g[e] = 0.0;
        for (int i = 0; i < info.nodesPerElement; ++i) {
            const double* d = Axis(info.derivs[i][q], c).data();
            const double* ui = u[i][0].data();
            for (int e = 0; e < n; ++e) g[e] += d[e] * ui[e];
        }
    }
}

}  // namespace

void GradTerm::Assemble(ElementInfo& info, NodeValues& R) {
    if (info.components != 1) throw TermError("Gradients can only operate on scalars!");
    if (arg_ == nullptr) throw TermError("a gradient term without an argument");
    R = 0.0;
    const int np = info.nodesPerElement, n = info.length;
    const NodeValues& u = arg_->NodeEvaluate(info);
    GradPoint p;
    p.dims = GradDims(info);
    p.hasTensor = tenFactor_ != nullptr && tenFactor_->type() == kTensor;
    unsigned mask[ElementInfo::kEntries];
    const bool clipped = ClipMasks(info, p.hasTensor, mask);
    VectorStatic f, g;
    double wfg[ElementInfo::kEntries], dot[ElementInfo::kEntries];
    for (int q = 0; q < info.quadPoints; ++q) {
        NodalAt(info, q, f);
        QuadAt(info, q, g);
        if (p.hasTensor) TensorAt(*tenFactor_, info, q, p.dims, p.T);
        GradientInto(info, u, q, p.dims, p.G);
        p.Apply(p.G, p.TG, n);
        const VectorStatic& w = info.weights[q];
        for (int e = 0; e < n; ++e) wfg[e] = w[e] * f[e] * g[e];
        for (int j = 0; j < np; ++j) {
            DotInto(info.derivs[j][q], p.TG, p.dims, n, dot);
            double* r = R[j][0].data();
            for (int e = 0; e < n; ++e) r[e] -= wfg[e] * dot[e];
        }
        // A changed coupling (a, b) takes its flux back out of both rows
        // and puts the two-point flux of its replacement c in: row a held
        // -w f g (grad N_a . grad N_b) (u_b - u_a) and is to hold
        // w f g c (u_b - u_a).
        if (!clipped) continue;
        EachDropped(info, mask, [&](int e, int a, int b, double c) {
            const double flux = w[e] * f[e] * g[e] * (PairDot(info, a, b, q, e) + c) * (u[b][0][e] - u[a][0][e]);
            R[a][0][e] += flux;
            R[b][0][e] -= flux;
        });
    }
}

void GradTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    if (info.components != 1) throw TermError("Gradients can only operate on scalars!");
    J = 0.0;
    const int np = info.nodesPerElement, n = info.length;
    GradPoint p;
    p.dims = GradDims(info);
    p.hasTensor = tenFactor_ != nullptr && tenFactor_->type() == kTensor;
    const bool needG = nodDeriv_ != nullptr || qpDeriv_ != nullptr || tenDeriv_ != nullptr;
    const NodeValues* u = needG ? &arg_->NodeEvaluate(info) : nullptr;
    const NodeValues* a = argDeriv_ != nullptr ? &argDeriv_->NodeEvaluate(info) : nullptr;
    const NodeValues* fd = nodDeriv_ != nullptr ? &nodDeriv_->NodeEvaluate(info) : nullptr;
    unsigned mask[ElementInfo::kEntries];
    const bool clipped = ClipMasks(info, p.hasTensor, mask);
    const NodeValues* uc = clipped ? &arg_->NodeEvaluate(info) : nullptr;
    VectorStatic f, g, col[3], tcol[3];
    double fg[ElementInfo::kEntries], dot[ElementInfo::kEntries];
    for (int q = 0; q < info.quadPoints; ++q) {
        NodalAt(info, q, f);
        QuadAt(info, q, g);
        const VectorStatic& w = info.weights[q];
        if (p.hasTensor) TensorAt(*tenFactor_, info, q, p.dims, p.T);
        if (needG) {
            GradientInto(info, *u, q, p.dims, p.G);
            p.Apply(p.G, p.TG, n);
        }
        for (int e = 0; e < n; ++e) fg[e] = f[e] * g[e];
        const NodeValues* gd = qpDeriv_ != nullptr ? &qpDeriv_->QuadDerivative(q, info) : nullptr;
        NodeValues gdCopy(gd != nullptr ? np : 1, 1, n);
        if (gd != nullptr) {
            gdCopy = *gd;
            gd = &gdCopy;
        }
        for (int k = 0; k < np; ++k) {
            // Column k's flux derivative, then its dot with every row.
            VectorStatic flux[3];
            for (int c = 0; c < p.dims; ++c) {
                flux[c].ReSize(n);
                for (int e = 0; e < n; ++e) flux[c][e] = 0.0;
            }
            if (a != nullptr) {
                const LocationVector& dk = info.derivs[k][q];
                // Without a tensor T grad N_k is grad N_k itself.
                const VectorStatic* t = nullptr;
                if (p.hasTensor) {
                    for (int c = 0; c < p.dims; ++c) {
                        col[c].ReSize(n);
                        const VectorStatic& dc = Axis(dk, c);
                        for (int e = 0; e < n; ++e) col[c][e] = dc[e];
                    }
                    p.Apply(col, tcol, n);
                    t = tcol;
                }
                const double* ak = (*a)[k][0].data();
                for (int c = 0; c < p.dims; ++c) {
                    const double* tc = t != nullptr ? t[c].data() : Axis(dk, c).data();
                    double* fl = flux[c].data();
                    for (int e = 0; e < n; ++e) fl[e] += fg[e] * tc[e] * ak[e];
                }
            }
            if (fd != nullptr) {
                const double Nk = info.shape[q][k];
                const double* fdk = (*fd)[k][0].data();
                for (int c = 0; c < p.dims; ++c) {
                    const double* tg = p.TG[c].data();
                    double* fl = flux[c].data();
                    for (int e = 0; e < n; ++e) fl[e] += g[e] * Nk * fdk[e] * tg[e];
                }
            }
            if (gd != nullptr) {
                for (int c = 0; c < p.dims; ++c)
                    for (int e = 0; e < n; ++e) flux[c][e] += f[e] * (*gd)[k][0][e] * p.TG[c][e];
            }
            if (tenDeriv_ != nullptr && tenDeriv_->type() == kTensor) {
                BatchMatrix Td;
                TensorAt(*tenDeriv_, info, q, p.dims, Td, k);
                for (int c = 0; c < p.dims; ++c)
                    for (int b = 0; b < p.dims; ++b) {
                        if (Td.zero[c][b]) continue;
                        for (int e = 0; e < n; ++e) flux[c][e] += f[e] * g[e] * Td.v[c][b][e] * p.G[b][e];
                    }
            }
            for (int j = 0; j < np; ++j) {
                DotInto(info.derivs[j][q], flux, p.dims, n, dot);
                double* out = J.block(j, k).at(0, 0).data();
                for (int e = 0; e < n; ++e) out[e] -= w[e] * dot[e];
            }
        }
        // The derivatives of the fluxes a changed coupling takes back out
        // and puts in (see the residual): w (grad N_a . grad N_b + c) times
        // the derivative of f g (u_b - u_a) with respect to the variable at
        // node c.
        if (!clipped) continue;
        EachDropped(info, mask, [&](int e, int pa, int pb, double cpl) {
            const double t = w[e] * (PairDot(info, pa, pb, q, e) + cpl);
            const double du = (*uc)[pb][0][e] - (*uc)[pa][0][e];
            for (int c = 0; c < np; ++c) {
                double dflux = 0.0;
                if (a != nullptr) dflux += f[e] * g[e] * ((c == pb) - (c == pa)) * (*a)[c][0][e];
                if (fd != nullptr) dflux += g[e] * info.shape[q][c] * (*fd)[c][0][e] * du;
                if (gd != nullptr) dflux += f[e] * (*gd)[c][0][e] * du;
                J.block(pa, c).at(0, 0)[e] += t * dflux;
                J.block(pb, c).at(0, 0)[e] -= t * dflux;
            }
        });
    }
}

SelRet GradTerm::Compute(Location& at, Element& element) {
    double c = FactorsAt(at, element);
    if (arg_ == nullptr) throw TermError("a gradient term without an argument");
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> values(static_cast<size_t>(nodes.count()));
    for (int k = 0; k < nodes.count(); ++k) values[static_cast<size_t>(k)] = selret::Scalar(arg_->Compute(*nodes[k]));
    Location g = element.Gradient(at, values);
    return VectorRet(c * g.x, c * g.y, c * g.z);
}

// ---- velocity terms ----

VelTerm::VelTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim)
    : SpatialTerm(quad, nodal, tensor, arg, dim) {
    MarkTensor(tenFactor_, true);
}

namespace {

const ExprList& VelocityList(Expr* arg) {
    if (arg == nullptr || arg->type() != kComExpr) throw TermError("VelTerm::Compute has only one argument?!?");
    const ExprList& list = ListOf(*arg);
    if (list.count() != 3) throw TermError("VelTerm::Compute doesn't have three arguments?!?");
    return list;
}

}  // namespace

void VelTerm::Assemble(ElementInfo& info, NodeValues& R) {
    const ExprList& list = VelocityList(arg_);
    R = 0.0;
    const int np = info.nodesPerElement, n = info.length, dims = GradDims(info);
    VectorStatic f, g, v[3];
    for (int q = 0; q < info.quadPoints; ++q) {
        NodalAt(info, q, f);
        QuadAt(info, q, g);
        for (int c = 0; c < dims; ++c) ValueAt(*list.node(c), info, q, v[c]);
        const VectorStatic& w = info.weights[q];
        for (int j = 0; j < np; ++j) {
            const LocationVector& d = info.derivs[j][q];
            VectorStatic& r = R[j][0];
            for (int e = 0; e < n; ++e) r[e] -= w[e] * f[e] * g[e] * Dot(d, v, dims, e);
        }
    }
}

void VelTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    const ExprList& list = VelocityList(arg_);
    J = 0.0;
    const int np = info.nodesPerElement, n = info.length, dims = GradDims(info);
    const ExprList* dlist = nullptr;
    if (argDeriv_ != nullptr) dlist = &VelocityList(argDeriv_);
    const NodeValues* fd = nodDeriv_ != nullptr ? &nodDeriv_->NodeEvaluate(info) : nullptr;
    VectorStatic f, g, v[3], dv[3];
    for (int q = 0; q < info.quadPoints; ++q) {
        NodalAt(info, q, f);
        QuadAt(info, q, g);
        for (int c = 0; c < dims; ++c) ValueAt(*list.node(c), info, q, v[c]);
        const NodeValues* gd = qpDeriv_ != nullptr ? &qpDeriv_->QuadDerivative(q, info) : nullptr;
        const VectorStatic& w = info.weights[q];
        for (int k = 0; k < np; ++k) {
            if (dlist != nullptr)
                for (int c = 0; c < dims; ++c) ValueDerivAt(*dlist->node(c), info, q, k, dv[c]);
            for (int j = 0; j < np; ++j) {
                const LocationVector& d = info.derivs[j][q];
                VectorStatic& out = J.block(j, k).at(0, 0);
                for (int e = 0; e < n; ++e) {
                    const double vd = Dot(d, v, dims, e);
                    double s = 0.0;
                    if (fd != nullptr) s += g[e] * vd * (*fd)[k][0][e] * info.shape[q][k];
                    if (gd != nullptr) s += f[e] * vd * (*gd)[k][0][e];
                    if (dlist != nullptr) s += f[e] * g[e] * Dot(d, dv, dims, e);
                    out[e] -= w[e] * s;
                }
            }
        }
    }
}

SelRet VelTerm::Compute(Location& at, Element& element) {
    double c = FactorsAt(at, element);
    const ExprList& list = VelocityList(arg_);
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = selret::Scalar(list.node(i)->Compute(at, element));
    return VectorRet(c * v[0], c * v[1], c * v[2]);
}

// ---- Scharfetter-Gummel ----

// B(x) = x / expm1(x): exact near 0 through expm1; for large x the form
// x e^-x avoids the overflow of expm1; B(-x) = x + B(x).
double Bernoulli(double x) {
    if (x == 0.0) return 1.0;
    if (x < 0.0) return -x + Bernoulli(-x);
    if (x > 700.0) return x * std::exp(-x);
    return x / std::expm1(x);
}

// B'(x) = (B(x) / x)(1 - B(x) - x); below 1e-2 in magnitude the series
// -1/2 + x/6 - x^3/180 + x^5/5040, which has no cancellation.
double BernoulliDeriv(double x) {
    const double ax = std::fabs(x);
    if (ax < 1e-2) {
        const double x2 = x * x;
        return -0.5 + x * (1.0 / 6.0 - x2 * (1.0 / 180.0 - x2 / 5040.0));
    }
    if (x < 0.0) return -1.0 - BernoulliDeriv(-x);
    const double b = Bernoulli(x);
    if (x > 700.0) return std::exp(-x) * (1.0 - x);
    return (b / x) * (1.0 - b - x);
}

namespace {

// B'(x) for x of magnitude at least 1e-2, given b = B(|x|).
double DerivFrom(double x, double b) {
    if (x < 0.0) return -1.0 - DerivFrom(-x, b);
    if (x > 700.0) return std::exp(-x) * (1.0 - x);
    return (b / x) * (1.0 - b - x);
}

double DerivSeries(double x) {
    const double x2 = x * x;
    return -0.5 + x * (1.0 / 6.0 - x2 * (1.0 / 180.0 - x2 / 5040.0));
}

}  // namespace

double BernoulliPair::Magnitude(double a) { return a > 700.0 ? a * std::exp(-a) : a / std::expm1(a); }

BernoulliPair::BernoulliPair(double d, bool withDeriv)
    : BernoulliPair(d, d != 0.0 ? Magnitude(std::fabs(d)) : 1.0, withDeriv) {}

BernoulliPair::BernoulliPair(double d, double b, bool withDeriv) {
    const double a = std::fabs(d);
    if (d != 0.0) {
        // B(-x) = -x + B(x) for x < 0, with -x = |d| exactly.
        plus = d > 0.0 ? b : a + b;
        minus = d > 0.0 ? a + b : b;
    }
    if (!withDeriv) return;
    if (a < 1e-2) {
        dplus = DerivSeries(d);
        dminus = DerivSeries(-d);
    } else {
        dplus = DerivFrom(d, b);
        dminus = DerivFrom(-d, b);
    }
}

SG_Term::SG_Term(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim)
    : SpatialTerm(quad, nodal, tensor, arg, dim) {
    MarkTensor(tenFactor_, true);
}

namespace {

const ExprList& SGList(Expr* arg) {
    if (arg == nullptr || arg->type() != kComExpr || ListOf(*arg).count() != 2)
        throw TermError("DiscExpr::SGradEval only supports two args!");
    return ListOf(*arg);
}

// B(|d|) kept per coupling and entry of the batch in hand. The electrons'
// and the holes' terms, their residuals and each Jacobian column weigh the
// same potential differences (the holes' negated), and B(|d|) depends on
// |d| alone: a slot is read when it holds exactly this |d| (a NaN never
// matches), so every weight is the value a fresh evaluation gives.
class BernoulliMemo {
public:
    BernoulliMemo() {
        for (auto& row : a_)
            for (double& x : row) x = std::numeric_limits<double>::quiet_NaN();
    }
    BernoulliPair Pair(int k, int e, double d, bool withDeriv) {
        if (d == 0.0) return BernoulliPair(d, 1.0, withDeriv);
        const double a = std::fabs(d);
        if (a_[k][e] != a) {
            a_[k][e] = a;
            b_[k][e] = BernoulliPair::Magnitude(a);
        }
        return BernoulliPair(d, b_[k][e], withDeriv);
    }

private:
    double a_[ElementInfo::kCouplings][ElementInfo::kEntries];
    double b_[ElementInfo::kCouplings][ElementInfo::kEntries];
};

BernoulliMemo& Memo() {
    static thread_local BernoulliMemo memo;
    return memo;
}

}  // namespace

void SG_Term::Assemble(ElementInfo& info, NodeValues& R) {
    const ExprList& list = SGList(arg_);
    R = 0.0;
    const int n = info.length;
    NodeValues c(list.node(0)->NodeEvaluate(info));
    const NodeValues& phi = list.node(list.count() - 1)->NodeEvaluate(info);
    const NodeValues* f = nodFactor_ != nullptr ? &nodFactor_->NodeEvaluate(info) : nullptr;
    VectorStatic g;
    BernoulliMemo& memo = Memo();
    unsigned mask[ElementInfo::kEntries];
    const bool clipped = PointMasks(info, mask);
    for (int q = 0; q < info.quadPoints; ++q) {
        QuadAt(info, q, g);
        const VectorStatic& w = info.weights[q];
        for (int k = 0; k < info.couplings; ++k) {
            const IntBlock &A = info.cplFirst[k], &B = info.cplSecond[k];
            const VectorStatic& kappa = info.cplValue[k];
            // The node positions' vectors, looked up again only where the
            // coupling's pair changes along the batch.
            int a = -1, b = -1;
            const double *ca = nullptr, *cb = nullptr, *pa = nullptr, *pb = nullptr, *fa = nullptr, *fb = nullptr;
            double *Ra = nullptr, *Rb = nullptr;
            for (int e = 0; e < n; ++e) {
                if (clipped && (mask[e] >> k & 1u) != 0) continue;
                if (A[e + 1] != a || B[e + 1] != b) {
                    a = A[e + 1], b = B[e + 1];
                    ca = c[a][0].data(), cb = c[b][0].data();
                    pa = phi[a][0].data(), pb = phi[b][0].data();
                    if (f != nullptr) fa = (*f)[a][0].data(), fb = (*f)[b][0].data();
                    Ra = R[a][0].data(), Rb = R[b][0].data();
                }
                const BernoulliPair y = memo.Pair(k, e, pa[e] - pb[e], false);
                double F = kappa[e] * (y.plus * ca[e] - y.minus * cb[e]);
                if (f != nullptr) F *= 0.5 * (fa[e] + fb[e]);
                F *= g[e] * w[e];
                Ra[e] += F;
                Rb[e] -= F;
            }
        }
    }
}

void SG_Term::Assemble(ElementInfo& info, StaticMatrix& J) {
    const ExprList& list = SGList(arg_);
    J = 0.0;
    const ExprList* dlist = argDeriv_ != nullptr ? &SGList(argDeriv_) : nullptr;
    const int n = info.length;
    NodeValues c(list.node(0)->NodeEvaluate(info));
    NodeValues phi(list.node(list.count() - 1)->NodeEvaluate(info));
    const bool dC = dlist != nullptr && dlist->node(0)->HasPlace();
    const bool dPhi = dlist != nullptr && dlist->node(dlist->count() - 1)->HasPlace();
    NodeValues cd(info.nodesPerElement, 1, n), phid(info.nodesPerElement, 1, n);
    if (dC) cd = dlist->node(0)->NodeEvaluate(info);
    if (dPhi) phid = dlist->node(dlist->count() - 1)->NodeEvaluate(info);
    const NodeValues* f = nodFactor_ != nullptr ? &nodFactor_->NodeEvaluate(info) : nullptr;
    const NodeValues* fd = nodDeriv_ != nullptr ? &nodDeriv_->NodeEvaluate(info) : nullptr;
    VectorStatic g;
    auto add = [&](int a, int b, int col, int e, double v) {
        J.block(a, col).at(0, 0)[e] += v;
        J.block(b, col).at(0, 0)[e] -= v;
    };
    BernoulliMemo& memo = Memo();
    unsigned mask[ElementInfo::kEntries];
    const bool clipped = PointMasks(info, mask);
    for (int q = 0; q < info.quadPoints; ++q) {
        QuadAt(info, q, g);
        const VectorStatic& w = info.weights[q];
        const NodeValues* gd = qpDeriv_ != nullptr ? &qpDeriv_->QuadDerivative(q, info) : nullptr;
        for (int k = 0; k < info.couplings; ++k) {
            const IntBlock &A = info.cplFirst[k], &B = info.cplSecond[k];
            const VectorStatic& kappa = info.cplValue[k];
            // The node positions' vectors and the four Jacobian entries of
            // the pair, looked up again only where the coupling's pair
            // changes along the batch.
            int a = -1, b = -1;
            const double *ca = nullptr, *cb = nullptr, *pa = nullptr, *pb = nullptr, *fa = nullptr, *fb = nullptr;
            const double *fda = nullptr, *fdb = nullptr, *cda = nullptr, *cdb = nullptr, *pda = nullptr, *pdb = nullptr;
            double *Jaa = nullptr, *Jba = nullptr, *Jab = nullptr, *Jbb = nullptr;
            for (int e = 0; e < n; ++e) {
                if (clipped && (mask[e] >> k & 1u) != 0) continue;
                if (A[e + 1] != a || B[e + 1] != b) {
                    a = A[e + 1], b = B[e + 1];
                    ca = c[a][0].data(), cb = c[b][0].data();
                    pa = phi[a][0].data(), pb = phi[b][0].data();
                    if (f != nullptr) fa = (*f)[a][0].data(), fb = (*f)[b][0].data();
                    if (fd != nullptr) fda = (*fd)[a][0].data(), fdb = (*fd)[b][0].data();
                    if (dC) cda = cd[a][0].data(), cdb = cd[b][0].data();
                    if (dPhi) pda = phid[a][0].data(), pdb = phid[b][0].data();
                    Jaa = J.block(a, a).at(0, 0).data(), Jba = J.block(b, a).at(0, 0).data();
                    Jab = J.block(a, b).at(0, 0).data(), Jbb = J.block(b, b).at(0, 0).data();
                }
                const BernoulliPair y = memo.Pair(k, e, pa[e] - pb[e], dPhi);
                const double Y1 = y.plus, Y2 = y.minus;
                // dY1/dphi_a = B'(d); dY2/dphi_a = -B'(-d).
                const double dY1a = y.dplus, dY2a = -y.dminus;
                const double F0 = kappa[e] * (Y1 * ca[e] - Y2 * cb[e]);
                const double fbar = f != nullptr ? 0.5 * (fa[e] + fb[e]) : 1.0;
                if (gd != nullptr) {
                    // The factor at the point depends on every node of the
                    // element, not only on the coupling's two.
                    const double F = F0 * w[e] * fbar;
                    for (int col = 0; col < info.nodesPerElement; ++col) add(a, b, col, e, F * (*gd)[col][0][e]);
                }
                // Column a, then column b, each added at row a and taken
                // off at row b.
                auto pair = [&](double va, double vb) {
                    Jaa[e] += va;
                    Jba[e] -= va;
                    Jab[e] += vb;
                    Jbb[e] -= vb;
                };
                if (fd != nullptr) {
                    const double F = F0 * w[e] * g[e];
                    pair(F * 0.5 * fda[e], F * 0.5 * fdb[e]);
                }
                const double F = kappa[e] * w[e] * fbar * g[e];
                if (dC) pair(F * Y1 * cda[e], -F * Y2 * cdb[e]);
                if (dPhi) {
                    const double da = dY1a * ca[e] - dY2a * cb[e];
                    pair(F * da * pda[e], -F * da * pdb[e]);
                }
            }
        }
    }
    J.TestProb();
}

// ---- mechanics ----

namespace {

void CheckMechanics(const PartialTerm& t, ElementInfo& info) {
    if (t.nodFactor() != nullptr || t.qpFactor() != nullptr) throw TermError("ElasticTerm::Assemble has a prefactor?");
    if (t.tenFactor() == nullptr || t.tenFactor()->type() != kTensor)
        throw TermError("need to specify the dmatrix as a tensor");
    auto* a = dynamic_cast<AssemblyInfo*>(&info);
    if (a == nullptr || a->BMatSizeCol() != info.components * info.nodesPerElement)
        throw TermError("ElasticTerm::Assemble has a size mismatch");
}

// B(r, K) at point q for every row and column, with structural zeros.
struct BMatrix {
    int rows = 0, cols = 0;
    std::vector<const VectorStatic*> entry;  // null for a structural zero
    void Take(AssemblyInfo& info, int q) {
        rows = info.BMatSizeRow();
        cols = info.BMatSizeCol();
        entry.assign(static_cast<size_t>(rows * cols), nullptr);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (!info.isBMatZero(r, c)) entry[static_cast<size_t>(r * cols + c)] = &info.BMat(r, c, q);
    }
    const VectorStatic* at(int r, int c) const { return entry[static_cast<size_t>(r * cols + c)]; }
};

// B and the tensor C at point q.
void TakePoint(AssemblyInfo& info, Expr& tensor, int q, BMatrix& B, BatchMatrix& C) {
    B.Take(info, q);
    TensorAt(tensor, info, q, B.rows, C);
}

// The stress C strain at one point into stress, and its work on the first
// `columns` columns of B added to R: R(K) += w sum_a B(a, K) stress_a.
void AddStressWork(const BMatrix& B, const BatchMatrix& C, const VectorStatic (&strain)[6], const VectorStatic& w,
                   int columns, int nc, int n, VectorStatic (&stress)[6], NodeValues& R) {
    const int rows = B.rows;
    for (int a = 0; a < rows; ++a) {
        stress[a].ReSize(n);
        for (int e = 0; e < n; ++e) stress[a][e] = 0.0;
        for (int b = 0; b < rows; ++b)
            if (!C.zero[a][b])
                for (int e = 0; e < n; ++e) stress[a][e] += C.v[a][b][e] * strain[b][e];
    }
    for (int K = 0; K < columns; ++K) {
        VectorStatic& r = R[K / nc][K % nc];
        for (int a = 0; a < rows; ++a) {
            const VectorStatic* b = B.at(a, K);
            if (b == nullptr) continue;
            for (int e = 0; e < n; ++e) r[e] += w[e] * (*b)[e] * stress[a][e];
        }
    }
}

}  // namespace

ElasticTerm::ElasticTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim)
    : SpatialTerm(quad, nodal, tensor, arg, dim) {
    MarkTensor(tenFactor_, false);
}

// R(K) = sum_q w(q) sum_a B(a, K) sigma_a, sigma = C(q) B u: every strain
// row of the shape, with B taken at the point itself.
void ElasticTerm::Assemble(ElementInfo& info, NodeValues& R) {
    CheckMechanics(*this, info);
    auto& ai = static_cast<AssemblyInfo&>(info);
    R = 0.0;
    const int np = info.nodesPerElement, nc = info.components, n = info.length;
    const NodeValues& u = arg_->NodeEvaluate(info);
    BMatrix B;
    BatchMatrix C;
    VectorStatic strain[6], stress[6];
    for (int q = 0; q < info.quadPoints; ++q) {
        TakePoint(ai, *tenFactor_, q, B, C);
        const int rows = B.rows;
        for (int r = 0; r < rows; ++r) {
            strain[r].ReSize(n);
            for (int e = 0; e < n; ++e) strain[r][e] = 0.0;
            for (int K = 0; K < B.cols; ++K) {
                const VectorStatic* b = B.at(r, K);
                if (b == nullptr) continue;
                const VectorStatic& uk = u[K / nc][K % nc];
                for (int e = 0; e < n; ++e) strain[r][e] += (*b)[e] * uk[e];
            }
        }
        AddStressWork(B, C, strain, info.weights[q], std::min(B.cols, np * nc), nc, n, stress, R);
    }
}

void ElasticTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    CheckMechanics(*this, info);
    auto& ai = static_cast<AssemblyInfo&>(info);
    J = 0.0;
    if (argDeriv_ == nullptr) return;
    const int nc = info.components, n = info.length;
    const NodeValues& d = argDeriv_->NodeEvaluate(info);
    BMatrix B;
    BatchMatrix C;
    VectorStatic CB[6];
    for (int q = 0; q < info.quadPoints; ++q) {
        TakePoint(ai, *tenFactor_, q, B, C);
        const int rows = B.rows;
        const VectorStatic& w = info.weights[q];
        for (int L = 0; L < B.cols; ++L) {
            // CB = C B(:, L) d_L.
            for (int a = 0; a < rows; ++a) {
                CB[a].ReSize(n);
                for (int e = 0; e < n; ++e) CB[a][e] = 0.0;
                for (int b = 0; b < rows; ++b) {
                    const VectorStatic* bb = B.at(b, L);
                    if (bb == nullptr || C.zero[a][b]) continue;
                    for (int e = 0; e < n; ++e) CB[a][e] += C.v[a][b][e] * (*bb)[e];
                }
            }
            const VectorStatic& dl = d[L / nc][L % nc];
            for (int K = 0; K < B.cols; ++K) {
                VectorStatic& out = J.block(K / nc, L / nc).at(K % nc, L % nc);
                for (int a = 0; a < rows; ++a) {
                    const VectorStatic* ba = B.at(a, K);
                    if (ba == nullptr) continue;
                    for (int e = 0; e < n; ++e) out[e] += w[e] * (*ba)[e] * CB[a][e] * dl[e];
                }
            }
        }
    }
}

SelRet ElasticTerm::Compute(Location&, Element&) {
    out::Write("Called ElasticTerm::Compute\n");
    return SelRet::Scalar(0.0);
}

StrainTerm::StrainTerm(Expr* quad, Expr* nodal, Expr* tensor, Expr* arg, int dim)
    : SpatialTerm(quad, nodal, tensor, arg, dim) {
    MarkTensor(tenFactor_, false);
}

namespace {

// The strain components of `e` at point q: a list entry by entry, a single
// expression as the first component.
int StrainAt(Expr& e, ElementInfo& info, int q, int rows, VectorStatic (&out)[6]) {
    const int n = info.length;
    for (int r = 0; r < rows; ++r) {
        out[r].ReSize(n);
        for (int i = 0; i < n; ++i) out[r][i] = 0.0;
    }
    if (e.type() == kComExpr) {
        const ExprList& list = ListOf(e);
        if (list.count() > rows) throw TermError("a strain of more components than the shape has strain rows");
        for (int r = 0; r < list.count(); ++r) ValueAt(*list.node(r), info, q, out[r]);
        return list.count();
    }
    ValueAt(e, info, q, out[0]);
    return 1;
}

}  // namespace

void StrainTerm::Assemble(ElementInfo& info, NodeValues& R) {
    CheckMechanics(*this, info);
    auto& ai = static_cast<AssemblyInfo&>(info);
    R = 0.0;
    const int nc = info.components, n = info.length;
    BMatrix B;
    BatchMatrix C;
    VectorStatic strain[6], stress[6];
    for (int q = 0; q < info.quadPoints; ++q) {
        TakePoint(ai, *tenFactor_, q, B, C);
        const int rows = B.rows;
        StrainAt(*arg_, info, q, rows, strain);
        AddStressWork(B, C, strain, info.weights[q], B.cols, nc, n, stress, R);
    }
}

// The diagonal approximation: the strain's derivative at the point pushed
// through B^T C into the diagonal entries.
void StrainTerm::Assemble(ElementInfo& info, StaticMatrix& J) {
    CheckMechanics(*this, info);
    auto& ai = static_cast<AssemblyInfo&>(info);
    J = 0.0;
    if (argDeriv_ == nullptr) return;
    const int nc = info.components, n = info.length;
    BMatrix B;
    BatchMatrix C;
    VectorStatic strain[6];
    for (int q = 0; q < info.quadPoints; ++q) {
        TakePoint(ai, *tenFactor_, q, B, C);
        const int rows = B.rows;
        StrainAt(*argDeriv_, info, q, rows, strain);
        const VectorStatic& w = info.weights[q];
        for (int K = 0; K < B.cols; ++K) {
            VectorStatic& out = J.block(K / nc, K / nc).at(K % nc, K % nc);
            for (int a = 0; a < rows; ++a) {
                const VectorStatic* b = B.at(a, K);
                if (b == nullptr) continue;
                for (int bb = 0; bb < rows; ++bb)
                    if (!C.zero[a][bb])
                        for (int e = 0; e < n; ++e) out[e] += w[e] * (*b)[e] * C.v[a][bb][e] * strain[bb][e];
            }
        }
    }
}

// ---- the strain value of the equation language ----

namespace {

// The strain row of a component modifier: in two dimensions xx 0, yy 1,
// xy 2; in three xx 0, yy 1, zz 2, xy 3, yz 4, xz 5; in one always 0.
int StrainRow(int dim, ExprModifier m) {
    if (dim <= 1) return 0;
    if (dim == 2) return m == kModYY ? 1 : m == kModXY ? 2 : 0;
    switch (m) {
        case kModYY: return 1;
        case kModZZ: return 2;
        case kModXY: return 3;
        case kModYZ: return 4;
        case kModXZ: return 5;
        default: return 0;
    }
}

// B(row, D j + i) of a shape-function gradient g (component i, node j).
double BEntry(int row, int i, const Location& g) {
    switch (row) {
        case 0: return i == 0 ? g.x : 0.0;
        case 1: return i == 1 ? g.y : 0.0;
        case 2: return i == 2 ? g.z : 0.0;
        case 3: return i == 0 ? g.y : i == 1 ? g.x : 0.0;
        case 4: return i == 1 ? g.z : i == 2 ? g.y : 0.0;
        case 5: return i == 0 ? g.z : i == 2 ? g.x : 0.0;
        default: return 0.0;
    }
}

// Row r of the strain of A's node values at point q, per node position
// (perNode) or summed.
template <class Out>
void StrainAtPoint(int q, ElementInfo& info, ExprModifier m, Expr& A, Out out) {
    if (info.isInterface()) return;
    const int D = info.StructureDimension();
    const int saved = info.components;
    info.components = D;
    NodeValues a(A.NodeEvaluate(info));
    info.components = saved;
    const int r = StrainRow(D, m), n = info.length;
    for (int j = 0; j < info.nodesPerElement; ++j) {
        const LocationVector& d = info.derivs[j][q];
        for (int e = 0; e < n; ++e) {
            Location g(d.x[e], d.y[e], d.z[e]);
            double s = 0.0;
            for (int i = 0; i < D; ++i) s += BEntry(D == 2 && r == 2 ? 3 : r, i, g) * a[j][i][e];
            out(j, e, s);
        }
    }
}

SelRet StrainCompute(Location& at, Element& element, Expr& A, ExprModifier m) {
    NodeSeq nodes(8);
    element.nodes(nodes);
    const GeomInfoData* geom = element.GeomData();
    if (geom == nullptr) throw TermError("strain of an element without shape functions");
    const int nn = nodes.count(), D = element.dimension();
    std::vector<Location> grads(static_cast<size_t>(geom->NumNodes()));
    if (!geom->GradientsAt(at, grads.data())) throw TermError("strain: the point is outside the element");
    double s[6] = {0, 0, 0, 0, 0, 0};
    for (int j = 0; j < nn && j < geom->NumNodes(); ++j) {
        SelRet v = A.Compute(*nodes[j]);
        if (v.kind != 1) throw TermError("the strain of a value that is not a vector");
        for (int r = 0; r < 6; ++r)
            for (int i = 0; i < 3 && i < D; ++i) s[r] += BEntry(r, i, grads[static_cast<size_t>(j)]) * v.v[i];
    }
    SelRet out;
    if (m == kModNone) {
        out.kind = 2;
        if (D == 2) {
            // xx, yy and the engineering shear xy.
            out.v[0] = s[0];
            out.v[1] = s[1];
            out.v[2] = s[3];
        } else {
            for (int r = 0; r < 6; ++r) out.v[r] = s[r];
        }
        return out;
    }
    const int r = StrainRow(D, m);
    out.v[0] = D == 2 && r == 2 ? s[3] : s[r];
    return out;
}

const bool kStrainInstalled = [] {
    StrainHooks& h = Strain();
    h.quad = [](Values& v, int q, ElementInfo& info, ExprModifier m, Expr& A) {
        if (info.isInterface()) return;
        const int nc = v.components() > 0 ? v.components() : 1;
        for (int c = 0; c < nc; ++c)
            for (int e = 0; e < info.length; ++e) v[c][e] = 0.0;
        StrainAtPoint(q, info, m, A, [&](int, int e, double s) {
            for (int c = 0; c < nc; ++c) v[c][e] += s;
        });
    };
    h.perNode = [](NodeValues& N, int q, ElementInfo& info, ExprModifier m, Expr& A) {
        if (info.isInterface()) return;
        N = 0.0;
        StrainAtPoint(q, info, m, A, [&](int j, int e, double s) {
            for (int c = 0; c < N[j].components(); ++c) N[j][c][e] = s;
        });
    };
    h.point = [](Location& at, Element& element, Expr& A, ExprModifier m) { return StrainCompute(at, element, A, m); };
    return true;
}();

}  // namespace

void InstallStrainHooks() { (void)kStrainInstalled; }
