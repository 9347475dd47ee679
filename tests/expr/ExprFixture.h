// Shared set-up of the expression tests: an interpreter, two materials and
// their interface, a few solution variables and a structure host whose
// data fields, circuit nodes, storages and constant variables the test
// decides. Every test releases what it makes; the fixture checks that the
// store holds as many nodes at the end as at the start.
#ifndef TERVAN_TESTS_EXPR_EXPRFIXTURE_H
#define TERVAN_TESTS_EXPR_EXPRFIXTURE_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <map>
#include <memory>
#include <string>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "expr/SolutionFacts.h"
#include "fields/Region.h"
#include "shell/TclInterp.h"

// A structure as the parser sees it. Structure() is an identity only.
class TestHost : public ExprHost {
public:
    explicit TestHost(int dim = 2) : dim_(dim) {}

    FieldServer* Structure() override { return reinterpret_cast<FieldServer*>(&identity_); }
    int Dimension() override { return dim_; }
    const RealData* FindRealField(const std::string& name) override {
        auto it = fields_.find(name);
        return it == fields_.end() ? nullptr : reinterpret_cast<const RealData*>(&it->second);
    }
    CktNode* FindCircuitNode(const std::string& name) override {
        auto it = circuit_.find(name);
        return it == circuit_.end() ? nullptr : reinterpret_cast<CktNode*>(&it->second);
    }
    Solution* EnsureStorage(const SolutionID& s) override {
        return reinterpret_cast<Solution*>(&storage_[&s]);
    }
    int ConstantValue(TclInterp_cl& interp, const SolutionID& s, ExprParseType purpose,
                      const Region& region, Expr*& value) override {
        value = nullptr;
        auto it = constants_.find(s.name());
        if (it == constants_.end()) return 0;
        value = ParseEqn(interp, *this, it->second, purpose, region);
        return 1;
    }

    void AddField(const std::string& name) { fields_[name] = 0; }
    void AddCircuitNode(const std::string& name) { circuit_[name] = 0; }
    void SetConstant(const std::string& variable, const std::string& text) { constants_[variable] = text; }

private:
    int dim_;
    char identity_ = 0;
    std::map<std::string, char> fields_;
    std::map<std::string, char> circuit_;
    std::map<const SolutionID*, char> storage_;
    std::map<std::string, std::string> constants_;
};

// The variable of that name, registered when missing.
inline SolutionID& Variable(const std::string& name) {
    if (SolutionID* s = MatchSolutionID(name)) return *s;
    auto* s = new SolutionID(name);
    SolList().append(s);
    return *s;
}

class ExprFixture : public ::testing::Test {
protected:
    void SetUp() override {
        interp_ = std::make_unique<TclInterp_cl>(Tcl_CreateInterp(), 1);
        silicon = MakeMaterial("Silicon");
        oxide = MakeMaterial("Oxide");
        nitride = MakeMaterial("Nitride");
        iface = MakeInterfaceMaterial(oxide, silicon);
        Variable("C");
        Variable("N");
        SolutionFacts vec;
        vec.dim = true;
        SetFacts(Variable("Disp"), vec);
        host.AddField("Doping");
        before_ = GlobalExpr.LiveCount();
    }

    void TearDown() override {
        EXPECT_EQ(GlobalExpr.LiveCount(), before_) << "nodes left held by the test";
    }

    TclInterp_cl& interp() { return *interp_; }

    // The parsed tree of the text in the region (held: release it), or
    // null with the interpreter result in `error`.
    Expr* Parse(const std::string& text, const Region* region = nullptr, const Region* second = nullptr) {
        interp_->ResetResult();
        Expr* e = ParseEqn(*interp_, host, text, kParseCommand, region ? *region : *silicon, second);
        error = interp_->Result();
        return e;
    }

    // The interpreter form of a node.
    std::string Interp(const Expr& e, int flag = 0) {
        interp_->ResetResult();
        e.BuildString(*interp_, flag);
        return interp_->Result();
    }

    TestHost host;
    Material* silicon = nullptr;
    Material* oxide = nullptr;
    Material* nitride = nullptr;
    Interface* iface = nullptr;
    std::string error;

private:
    std::unique_ptr<TclInterp_cl> interp_;
    long before_ = 0;
};

// Holds a node for the length of a test scope.
class Hold {
public:
    explicit Hold(Expr* e = nullptr) : e_(e) {}
    ~Hold() { reset(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold(Hold&& o) noexcept : e_(o.e_) { o.e_ = nullptr; }
    void reset(Expr* e = nullptr) {
        if (e_ != nullptr) e_->Deref();
        e_ = e;
    }
    Expr* get() const { return e_; }
    Expr* operator->() const { return e_; }
    Expr& operator*() const { return *e_; }

private:
    Expr* e_;
};

#endif
