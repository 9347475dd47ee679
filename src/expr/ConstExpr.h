// Constant leaves: a number, the simulation time or temperature, and the
// place indicator (1 in the place it names; the derivative of a solution
// leaf with respect to its own variable).
#ifndef TERVAN_EXPR_CONSTEXPR_H
#define TERVAN_EXPR_CONSTEXPR_H

#include "expr/Expr.h"

class Region;

// The current simulation time and temperature, set by the time stepping and
// the device and anneal controllers; time leaves read them when their
// caches are cleared.
extern double SimTimePoint;
extern double SimTempPoint;

// Sets SimTimePoint for a scope: the time it held comes back, and the
// expression store's caches (which hold values of the other time) are
// cleared, on every exit, an exception of any kind included.
class SimTimeScope {
public:
    SimTimeScope() : saved_(SimTimePoint) {}
    ~SimTimeScope();
    SimTimeScope(const SimTimeScope&) = delete;
    SimTimeScope& operator=(const SimTimeScope&) = delete;
    // SimTimePoint := t, the caches cleared.
    void Set(double t);

private:
    double saved_;
};

class ConstExpr : public Expr {
public:
    // A constant of that value; registered in the store when registerNode
    // is not 0 (the factory always registers).
    explicit ConstExpr(double value, int registerNode = 1);

    double value() const { return value_; }

    bool operator==(const Expr& o) const override;
    bool operator<(const Expr& o) const override;
    int type() const override { return kConstExpr; }
    int IsLeaf() const override { return 1; }
    int IsEmpty() const override { return value_ == 0.0; }
    int isDouble() const override { return 1; }
    std::ostream& write(std::ostream& os) const override;
    // A NaN equals nothing, so no request can find it again.
    bool Findable() const override;

    // Every entry the value (ForceNodeEval then tests the node values).
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;
    // The constant 0.
    Expr* Derivative(const SolutionID& s) override;

protected:
    void BuildText(std::string& out, int flag) const override;
    // The value the forms use.
    virtual double Current() const { return value_; }
    double value_;
};

class SimExpr : public ConstExpr {
public:
    explicit SimExpr(SimType which);

    SimType simType() const { return simType_; }

    bool operator==(const Expr& o) const override;
    bool operator<(const Expr& o) const override;
    int type() const override { return kSimExpr; }
    // Time and temperature are never identically zero, whatever the value
    // loaded last.
    int IsEmpty() const override { return 0; }
    // Also reloads the current time or temperature, which the array forms
    // use until the next batch.
    void ClearCached() override;
    std::ostream& write(std::ostream& os) const override;
    // The time or temperature of this moment.
    SelRet Compute(Node& node) override;
    SelRet Compute(Location& at, Element& element) override;

protected:
    void BuildText(std::string& out, int flag) const override;

private:
    SimType simType_;
};

class PlaceExpr : public ConstExpr {
public:
    // With the region modifier (6) the indicator names `region`.
    PlaceExpr(ExprModifier modifier, const Region* region);

    ExprModifier modifier() const { return modifier_; }
    const Region* region() const { return region_; }

    bool operator==(const Expr& o) const override;
    int type() const override { return kPlaceExpr; }
    int IsEmpty() const override { return 0; }
    int HasPlace() const override { return 1; }
    std::ostream& write(std::ostream& os) const override;

    // At the nodes: 1, or on an interface batch 1 at the node positions of
    // the side the indicator names and 0 elsewhere.
    NodeValues& ForceNodeEval(ElementInfo& info) override;
    // Refused: an indicator has per-node values only.
    Values& QuadEvaluate(int point, ElementInfo& info) override;
    // Node position p: the shape value of p at the point.
    NodeValues& QuadDerivative(int point, ElementInfo& info) override;

protected:
    void BuildText(std::string& out, int flag) const override;
    bool PrintsLabel() const override { return false; }

private:
    ExprModifier modifier_;
    const Region* region_;
};

#endif
