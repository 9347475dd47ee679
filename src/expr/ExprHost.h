// What parsing an equation needs of the structure it is parsed for and of
// the solver's registry: the structure's identity and dimension, its real
// data fields, its circuit nodes, the storage of solution variables and the
// values of constant variables. ParseEqn on a FieldServer uses
// FieldServerHost; tests and other callers may bring their own.
#ifndef TERVAN_EXPR_EXPRHOST_H
#define TERVAN_EXPR_EXPRHOST_H

#include <functional>
#include <string>

#include "expr/ExprTypes.h"

class CktNode;
class Expr;
class FieldServer;
class RealData;
class Region;
class Solution;
class SolutionID;
class TclInterp_cl;

class ExprHost {
public:
    virtual ~ExprHost() = default;

    // The structure (not owned); part of every solution leaf's identity.
    virtual FieldServer* Structure() = 0;
    // The structure's dimension, 1 to 3.
    virtual int Dimension() = 0;
    // The first real data field of the structure with that name; null when
    // there is none.
    virtual const RealData* FindRealField(const std::string& name) = 0;
    // The node of the structure's circuit with that name; null when none.
    virtual CktNode* FindCircuitNode(const std::string& name) = 0;
    // The variable's storage on the structure, made when missing (initial
    // value 0 for a `negative` variable, else 1). May be null where the
    // structure keeps no storage.
    virtual Solution* EnsureStorage(const SolutionID& s) = 0;
    // 0 when the variable's equation in the region is not of the constant
    // kind. Otherwise 1, with its parsed value (held for the caller) in
    // `value`, or null there when the value does not parse (the reason is
    // in the interpreter result).
    virtual int ConstantValue(TclInterp_cl& interp, const SolutionID& s, ExprParseType purpose,
                              const Region& region, Expr*& value) = 0;
};

// What the layers above this library supply to FieldServerHost: the
// solver finds and makes solution storage and parses the values of
// constant variables, the device layer finds circuit nodes. Installed once
// at start-up; an absent entry answers "none".
struct ExprHostHooks {
    std::function<CktNode*(FieldServer&, const std::string&)> findCircuitNode;
    std::function<Solution*(FieldServer&, const SolutionID&)> ensureStorage;
    std::function<int(TclInterp_cl&, FieldServer&, const SolutionID&, ExprParseType, const Region&,
                      Expr*&)>
        constantValue;
};
ExprHostHooks& HostHooks();

// The host of a FieldServer: its dimension, identity and real data fields,
// and through HostHooks its circuit, solution storage and constant
// variables.
class FieldServerHost : public ExprHost {
public:
    explicit FieldServerHost(FieldServer& structure) : structure_(structure) {}

    FieldServer* Structure() override { return &structure_; }
    int Dimension() override;
    const RealData* FindRealField(const std::string& name) override;
    CktNode* FindCircuitNode(const std::string& name) override;
    Solution* EnsureStorage(const SolutionID& s) override;
    int ConstantValue(TclInterp_cl& interp, const SolutionID& s, ExprParseType purpose,
                      const Region& region, Expr*& value) override;

private:
    FieldServer& structure_;
};

#endif
