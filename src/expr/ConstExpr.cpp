/*
 * Supplies the leaves of an equation that are a fixed number, the simulation time or temperature,
 * or a place indicator of 0 and 1. The array forms return a cache that is already filled, and
 * otherwise fill it and mark it done. Time and temperature leaves copy the globals into value_
 * when their caches are cleared, so a new time has to be stored before the clearing, as
 * SimTimeScope does.
 */
#include "expr/ConstExpr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "batch/ElementInfo.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "fields/Region.h"
#include "shell/Error.h"

double SimTimePoint = 0.0;
double SimTempPoint = 0.0;

SimTimeScope::~SimTimeScope() {
    // Restored before the clearing, because cleared time leaves reload SimTimePoint at that
    // moment; in the other order they would keep the scope's time.
    SimTimePoint = saved_;
    GlobalExpr.ClearCache();
}

void SimTimeScope::Set(double t) {
    SimTimePoint = t;
    GlobalExpr.ClearCache();
}

namespace {

// "%f" of a double where that gives the value back; otherwise (a
// coefficient such as 1e-10, which "%f" writes as 0.000000, or digits past
// the sixth decimal) the fewest significant digits that do, so that the
// text reads back as the same equation. The longest "%f" (-DBL_MAX) takes
// 317 characters.
std::string FixedText(double v) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", v);
    // A NaN never compares equal to itself, so non-finite values leave here as printed instead of
    // running through the loop.
    if (!std::isfinite(v) || std::strtod(buf, nullptr) == v) return buf;
    // For 0.1234567, "%f" and six digits both give 0.123457, which reads back differently; seven
    // digits give the value exactly. Seventeen significant digits identify every finite double, so
    // the loop ends with an exact text.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

}  // namespace

// Derived leaves pass 0 and register themselves, as otherwise they would enter the store under the
// hash of a plain constant.
ConstExpr::ConstExpr(double value, int registerNode) : value_(value) {
    if (registerNode) Register(exprhash::Mix(kConstExpr, exprhash::OfDouble(value)));
}

bool ConstExpr::operator==(const Expr& o) const {
    return o.type() == kConstExpr && static_cast<const ConstExpr&>(o).value_ == value_;
}

bool ConstExpr::operator<(const Expr& o) const {
    if (type() != o.type()) return type() < o.type();
    return value_ < static_cast<const ConstExpr&>(o).value_;
}

std::ostream& ConstExpr::write(std::ostream& os) const { return os << value_; }

bool ConstExpr::Findable() const { return !std::isnan(value_); }

void ConstExpr::BuildText(std::string& out, int) const { out += FixedText(value_); }

SimExpr::SimExpr(SimType which)
    : ConstExpr(which == kSimTime ? SimTimePoint : SimTempPoint, 0), simType_(which) {
    Register(exprhash::Mix(kSimExpr, static_cast<size_t>(which)));
}

bool SimExpr::operator==(const Expr& o) const {
    return o.type() == kSimExpr && static_cast<const SimExpr&>(o).simType_ == simType_;
}

bool SimExpr::operator<(const Expr& o) const {
    if (type() != o.type()) return type() < o.type();
    return simType_ < static_cast<const SimExpr&>(o).simType_;
}

void SimExpr::ClearCached() {
    ConstExpr::ClearCached();
    // The array forms use this copy, so a changed global reaches them only after a clearing.
    value_ = simType_ == kSimTime ? SimTimePoint : SimTempPoint;
}

std::ostream& SimExpr::write(std::ostream& os) const {
    return os << (simType_ == kSimTime ? "Time" : "Temp");
}

void SimExpr::BuildText(std::string& out, int) const {
    out += simType_ == kSimTime ? "Time" : "Temp";
}

// A region given with any other modifier is dropped, so it affects neither the hash nor equality.
PlaceExpr::PlaceExpr(ExprModifier modifier, const Region* region)
    : ConstExpr(1.0, 0), modifier_(modifier), region_(modifier == kModRegion ? region : nullptr) {
    Register(exprhash::Mix(exprhash::Mix(kPlaceExpr, static_cast<size_t>(modifier)),
                           exprhash::OfPointer(region_)));
}

bool PlaceExpr::operator==(const Expr& o) const {
    if (o.type() != kPlaceExpr) return false;
    const auto& p = static_cast<const PlaceExpr&>(o);
    return p.modifier_ == modifier_ && p.region_ == region_;
}

std::ostream& PlaceExpr::write(std::ostream& os) const {
    os << "p";
    if (modifier_ == kModRegion && region_ != nullptr) os << "(" << region_->pdbName() << ")";
    return os;
}

void PlaceExpr::BuildText(std::string& out, int) const { out += "p"; }

NodeValues& ConstExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    out.Set(Current());
    out.TestProb();
    return NodeDone();
}

Values& ConstExpr::QuadEvaluate(int point, ElementInfo& info) {
    if (!QuadsCached(point, info.length, info.components)) quadCache_->Set(Current());
    return QuadDone();
}

NodeValues& ConstExpr::QuadDerivative(int point, ElementInfo& info) {
    if (!DerivsCached(point, info)) derivCache_->Set(Current());
    return DerivDone();
}

SelRet ConstExpr::Compute(Node&) { return SelRet::Scalar(value_); }

SelRet ConstExpr::Compute(Location&, Element&) { return SelRet::Scalar(value_); }

Expr* ConstExpr::Derivative(const SolutionID&) { return GlobalExpr.ConstMakeMatch(0.0); }

// Reads the global directly, so the result is current even while value_ still holds the time of
// the last clearing.
SelRet SimExpr::Compute(Node&) { return SelRet::Scalar(simType_ == kSimTime ? SimTimePoint : SimTempPoint); }

SelRet SimExpr::Compute(Location&, Element&) {
    return SelRet::Scalar(simType_ == kSimTime ? SimTimePoint : SimTempPoint);
}

NodeValues& PlaceExpr::ForceNodeEval(ElementInfo& info) {
    if (NodeCached(info)) return *nodeCache_;
    NodeValues& out = PrepareNodeCache(info);
    if (!info.isInterface()) {
        out.Set(1.0);
        return NodeDone();
    }
    if (modifier_ != kModRegion) throw TervanError("not a region material indicated at interface???");
    out.Set(0.0);
    int side = 0;
    const MeshRegion* r = info.mesh != nullptr ? info.mesh->region() : nullptr;
    if (r != nullptr && region_ != nullptr) {
        if (r->SecondSide() == region_)
            side = 2;
        else if (r->FirstSide() == region_)
            side = 1;
    }
    // Node positions on an interface repeat in threes, and side picks the one set to 1. With six
    // nodes, the second side fills positions 2 and 5, the first side 1 and 4; with no match, 0 and
    // 3 are filled.
    for (int p = side; p < info.nodesPerElement; p += 3)
        for (int c = 0; c < info.components; ++c) out[p][c] = 1.0;
    return NodeDone();
}

Values& PlaceExpr::QuadEvaluate(int, ElementInfo&) { throw TervanError("PlaceExpr::QuadEvaluate???"); }

NodeValues& PlaceExpr::QuadDerivative(int point, ElementInfo& info) {
    if (DerivsCached(point, info)) return *derivCache_;
    // A quantity interpolated as the sum of shape value times node value has the shape value of p
    // as its derivative by node value p.
    for (int p = 0; p < info.nodesPerElement; ++p) (*derivCache_)[p].Set(info.ShapeValue(point, p));
    return DerivDone();
}
