/*
 * Parses against a real FieldServer instead of TestHost and checks CktNode values. The server
 * answers for fields and dimension itself; circuit nodes, storage and constant variables come
 * through the global HostHooks, which the test fills before parsing and TearDown empties
 * afterwards.
 */
#include <gtest/gtest.h>

#include "ExprFixture.h"
#include "expr/CktNode.h"
#include "expr/SolExpr.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "shell/Error.h"

namespace {

class FieldServerHostTest : public ExprFixture {
protected:
    void TearDown() override {
        // The hooks are global and refer to locals of the test that are gone by now, so they must
        // not reach the next test.
        HostHooks() = ExprHostHooks();
        ExprFixture::TearDown();
    }
};

// A real structure: its fields and dimension reach the parser, and the
// hooks of the layers above supply circuit nodes, storage and constants.
TEST_F(FieldServerHostTest, ParsesAgainstAStructureAndTheInstalledHooks) {
    FieldServer fs("Expr");
    fs.SetDimension(1);
    new RealData(fs, 0, "Arsenic");
    CktNode vin("vin");
    // Only the address matters; the leaf must hand back this same pointer.
    char storage = 0;
    HostHooks().findCircuitNode = [&](FieldServer& s, const std::string& name) {
        EXPECT_EQ(&s, &fs);
        return name == "vin" ? &vin : nullptr;
    };
    HostHooks().ensureStorage = [&](FieldServer&, const SolutionID&) {
        return reinterpret_cast<Solution*>(&storage);
    };
    HostHooks().constantValue = [](TclInterp_cl& ti, FieldServer& s, const SolutionID& v, ExprParseType p,
                                   const Region& r, Expr*& value) {
        // 0 leaves the name an ordinary variable, so C stays a leaf while N is replaced by
        // 2*Arsenic.
        if (v.name() != "N") return 0;
        value = ParseEqn(ti, s, std::string("2*Arsenic"), p, r);
        return 1;
    };
    interp().ResetResult();
    Hold e(ParseEqn(interp(), fs, std::string("Arsenic*vin + C + N + GradY(x)"), kParseCommand, *silicon));
    ASSERT_NE(e.get(), nullptr) << interp().Result();
    EXPECT_EQ(e->Text(), "C+(Arsenic*Circuit(vin))+(2*Arsenic)");  // GradY is 0 in 1D
    Hold c(ParseEqn(interp(), fs, std::string("C"), kParseCommand, *silicon));
    EXPECT_EQ(static_cast<SolExpr*>(c.get())->storage(), reinterpret_cast<Solution*>(&storage));
    EXPECT_EQ(static_cast<SolExpr*>(c.get())->structure(), &fs);
}

TEST_F(FieldServerHostTest, CircuitNodesAddThePartOfTheirSelector) {
    CktNode n("out");
    EXPECT_EQ(n.Value(interp(), 0), 0.0);
    Tcl_Eval(interp().interp(), "set vdd 1.5");
    n.SetBase("$vdd*2");
    n.SetReal("0.25");
    n.SetImag("-1");
    // Texts are evaluated when asked: 1.5 * 2 = 3 is the base, and a selector adds its part, 3 +
    // 0.25 or 3 - 1.
    EXPECT_EQ(n.Value(interp(), 0), 3.0);
    EXPECT_EQ(n.Value(interp(), CktNode::kReal), 3.25);
    EXPECT_EQ(n.Value(interp(), CktNode::kImag), 2.0);
    n.SetBase("$nosuchvar");
    try {
        n.Value(interp(), 0);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << "no error";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "circuit node out: can't read \"nosuchvar\": no such variable");
    }
}

}  // namespace
