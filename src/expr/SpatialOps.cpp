// The spatial operators of the equation language: gradient components,
// gradient magnitude, dot product of gradients, the point indicator delta
// and Quad, in the quadrature form (a batch value at one point), the
// per-node form (Jacobian entries) and the form at a point of one element.
// Every form starts from the argument's values at the element's nodes and
// applies the element's shape functions; gradients are taken of the first
// component.
#include <cmath>
#include <vector>

#include "batch/ElementInfo.h"
#include "expr/ElementGeom.h"
#include "expr/EvalSupport.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "expr/ListExpr.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "mesh/Element.h"
#include "mesh/Node.h"
#include "shell/Options.h"

namespace {

const ExprList& ListOfExactly(const Expr& arg, int n, const char* message) {
    if (arg.type() != kComExpr || static_cast<const ListExpr&>(arg).list().count() != n)
        throw TervanError(message);
    return static_cast<const ListExpr&>(arg).list();
}

const VectorStatic& Axis(const LocationVector& g, int component) {
    return component == 0 ? g.x : component == 1 ? g.y : g.z;
}

// Copies one batch vector into every used component.
void FillComponents(Values& out, const VectorStatic& v) {
    for (int c = 0; c < out.components(); ++c) out[c] = v;
}

// x^2 (+ y^2 in two or three dimensions, + z^2 in three), entry by entry.
void SquaredLength(const LocationVector& g, int dim, int length, VectorStatic& out) {
    out.ReSize(length);
    for (int e = 0; e < length; ++e) {
        double s = g.x[e] * g.x[e];
        if (dim >= 2) s += g.y[e] * g.y[e];
        if (dim == 3) s += g.z[e] * g.z[e];
        out[e] = s;
    }
}

// sum over the used axes of a . b, entry by entry.
void DotProduct(const LocationVector& a, const LocationVector& b, int dim, int length, VectorStatic& out) {
    out.ReSize(length);
    for (int e = 0; e < length; ++e) {
        double s = a.x[e] * b.x[e];
        if (dim >= 2) s += a.y[e] * b.y[e];
        if (dim == 3) s += a.z[e] * b.z[e];
        out[e] = s;
    }
}

// The element of the batch's mesh at the point p (centimetres), found with
// the structure's oct tree, so that exactly one element holds the point;
// null when none does.
const Element* ElementAt(const Mesh* mesh, const Location& p) {
    if (mesh == nullptr) return nullptr;
    auto* structure = dynamic_cast<FieldServer*>(&mesh->server());
    if (structure == nullptr) return nullptr;
    return structure->GetOctTree().GetElementAt(p, mesh);
}

// The point of a delta argument: user length units to centimetres.
Location DeltaPoint(double x, double y, double z) {
    double s = simopts.lengthScale;
    return Location(x * s, y * s, z * s);
}

// The argument's value at each node of an element, each a scalar.
std::vector<double> NodeScalars(Expr& arg, NodeSeq& nodes) {
    std::vector<double> v(static_cast<size_t>(nodes.count()));
    for (int k = 0; k < nodes.count(); ++k)
        v[static_cast<size_t>(k)] = evalsupport::Scalar(arg.At(*nodes[k])).v[0];
    return v;
}

// The gradient at `at` of the argument inside the element.
Location PointGradient(Expr& arg, Location& at, Element& element) {
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> v = NodeScalars(arg, nodes);
    return exprgeom::GeomOf(element)->Gradient(at, v.data());
}

}  // namespace

// ---- quadrature forms -----------------------------------------------------

void Values::GEval(int q, ElementInfo& info, Expr& arg, int component) {
    NodeValues& nv = arg.NodeEvaluate(info);
    LocationVector g;
    info.Gradient(q, nv, g);
    FillComponents(*this, Axis(g, component));
}

void Values::MGEval(int q, ElementInfo& info, Expr& arg) {
    NodeValues& nv = arg.NodeEvaluate(info);
    LocationVector g;
    info.Gradient(q, nv, g);
    VectorStatic m;
    SquaredLength(g, info.StructureDimension(), info.length, m);
    m.sqrt(m);
    FillComponents(*this, m);
    TestProb();
}

void Values::DotEval(int q, ElementInfo& info, Expr& arg) {
    const ExprList& list = ListOfExactly(arg, 2, "DiscExpr::DotEval only supports two args!");
    LocationVector g1, g2;
    info.Gradient(q, list.node(0)->NodeEvaluate(info), g1);
    info.Gradient(q, list.node(1)->NodeEvaluate(info), g2);
    VectorStatic d;
    DotProduct(g1, g2, info.StructureDimension(), info.length, d);
    FillComponents(*this, d);
}

void Values::DeltaEval(int, ElementInfo& info, Expr& arg) {
    const ExprList& list = ListOfExactly(arg, 3, "DiscExpr::DeltaCompute only supports 3 args!");
    double x[3];
    for (int k = 0; k < 3; ++k) x[k] = list.node(k)->NodeEvaluate(info)[0][0][0];
    const Element* at = ElementAt(info.mesh, DeltaPoint(x[0], x[1], x[2]));
    VectorStatic mark(info.length);
    for (int e = 0; e < info.length; ++e) mark[e] = at != nullptr && info.elements[e] == at ? 1.0 : 0.0;
    FillComponents(*this, mark);
}

void Values::QuadEval(int q, ElementInfo& info, Expr& arg) {
    NodeValues& nv = arg.NodeEvaluate(info);
    Set(0.0);
    for (int p = 0; p < info.nodesPerElement; ++p) {
        double w = info.ShapeValue(q, p);
        for (int c = 0; c < components(); ++c) {
            double* d = (*this)[c].data();
            const double* s = nv[p][c].data();
            for (int e = 0; e < length(); ++e) d[e] += w * s[e];
        }
    }
}

// ---- per-node forms -------------------------------------------------------

void NodeValues::GEval(int q, ElementInfo& info, Expr& arg, int component) {
    NodeValues& nv = arg.NodeEvaluate(info);
    LocationVector g;
    if (arg.HasPlace()) {
        for (int p = 0; p < nodes_; ++p) {
            info.Gradient(q, p, nv, g);
            FillComponents(node_[p], Axis(g, component));
        }
        return;
    }
    info.Gradient(q, nv, g);
    for (int p = 0; p < nodes_; ++p) FillComponents(node_[p], Axis(g, component));
}

void NodeValues::MGEval(int q, ElementInfo& info, Expr& arg) {
    Set(0.0);
    if (arg.HasPlace()) throw TervanError("How did we end up with a derivative inside MagGrad???");
    NodeValues& nv = arg.NodeEvaluate(info);
    LocationVector g;
    info.Gradient(q, nv, g);
    VectorStatic m;
    SquaredLength(g, info.StructureDimension(), info.length, m);
    m.sqrt(m);
    for (int p = 0; p < nodes_; ++p) {
        FillComponents(node_[p], m);
        node_[p].TestProb();
    }
}

void NodeValues::DotEval(int q, ElementInfo& info, Expr& arg) {
    Set(0.0);
    const ExprList& list = ListOfExactly(arg, 2, "DiscExpr::DotEval only supports two args!");
    Expr& first = *list.node(0);
    Expr& second = *list.node(1);
    if (first.HasPlace()) throw TervanError("NodeValues::DotEval illegally formed arguments");
    int dim = info.StructureDimension();
    LocationVector g1, g2;
    info.Gradient(q, first.NodeEvaluate(info), g1);
    NodeValues& nv2 = second.NodeEvaluate(info);
    VectorStatic d;
    if (second.HasPlace()) {
        for (int p = 0; p < nodes_; ++p) {
            info.Gradient(q, p, nv2, g2);
            DotProduct(g1, g2, dim, info.length, d);
            FillComponents(node_[p], d);
        }
        return;
    }
    info.Gradient(q, nv2, g2);
    DotProduct(g1, g2, dim, info.length, d);
    for (int p = 0; p < nodes_; ++p) FillComponents(node_[p], d);
}

void NodeValues::DeltaEval(int, ElementInfo&, Expr&) {
    throw TervanError("Do not call delta function of the solution variable!");
}

void NodeValues::QuadEval(int q, ElementInfo& info, Expr& arg) {
    Set(0.0);
    NodeValues& nv = arg.NodeEvaluate(info);
    if (arg.HasPlace()) {
        for (int p = 0; p < nodes_; ++p) {
            double w = info.ShapeValue(q, p);
            for (int c = 0; c < node_[p].components(); ++c) {
                double* d = node_[p][c].data();
                const double* s = nv[p][c].data();
                for (int e = 0; e < length_; ++e) d[e] += w * s[e];
            }
        }
        return;
    }
    // The value at q, summed into position 0 and copied to the others.
    Values& sum = node_[0];
    for (int p = 0; p < nodes_; ++p) {
        double w = info.ShapeValue(q, p);
        for (int c = 0; c < sum.components(); ++c) {
            double* d = sum[c].data();
            const double* s = nv[p][c].data();
            for (int e = 0; e < length_; ++e) d[e] += w * s[e];
        }
    }
    for (int p = 1; p < nodes_; ++p) node_[p] = sum;
}

// ---- forms at a point of an element ---------------------------------------

SelRet FuncExpr::GCompute(Location& at, Element& element, int c) {
    Location g = PointGradient(*arg_, at, element);
    return SelRet::Scalar(c == 0 ? g.x : c == 1 ? g.y : g.z);
}

SelRet FuncExpr::MGCompute(Location& at, Element& element) {
    Location g = PointGradient(*arg_, at, element);
    return SelRet::Scalar(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z));
}

SelRet FuncExpr::DotCompute(Location& at, Element& element) {
    const ExprList& list = ListOfExactly(*arg_, 2, "DotCompute only supports two args!");
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> a(static_cast<size_t>(nodes.count())), b(a.size());
    for (int k = 0; k < nodes.count(); ++k) {
        a[static_cast<size_t>(k)] = evalsupport::Scalar(list.node(0)->At(*nodes[k])).v[0];
        b[static_cast<size_t>(k)] = evalsupport::Scalar(list.node(1)->At(*nodes[k])).v[0];
    }
    std::unique_ptr<GeomInfoData> geom = exprgeom::GeomOf(element);
    Location ga = geom->Gradient(at, a.data());
    Location gb = geom->Gradient(at, b.data());
    return SelRet::Scalar(ga.Dot(gb));
}

SelRet FuncExpr::DeltaCompute(Location&, Element& element) {
    const ExprList& list = ListOfExactly(*arg_, 3, "DiscExpr::DeltaCompute only supports 3 args!");
    NodeSeq nodes(8);
    element.nodes(nodes);
    double x[3];
    for (int k = 2; k >= 0; --k) x[k] = evalsupport::Scalar(list.node(k)->At(*nodes[0])).v[0];
    return SelRet::Scalar(ElementAt(element.mesh(), DeltaPoint(x[0], x[1], x[2])) == &element ? 1.0 : 0.0);
}

SelRet FuncExpr::QuadCompute(Location&, Element& element) {
    NodeSeq nodes(8);
    element.nodes(nodes);
    std::vector<double> v = NodeScalars(*arg_, nodes);
    std::unique_ptr<GeomInfoData> geom = exprgeom::GeomOf(element);
    double sum = 0.0;
    for (int j = 0; j < geom->NumQuadPoints(); ++j)
        for (int k = 0; k < nodes.count(); ++k) sum += geom->ShapeValues(k, j) * v[static_cast<size_t>(k)];
    return SelRet::Scalar(sum);
}
