#include <gtest/gtest.h>

#include <string>

#include "ExprFixture.h"
#include "expr/ConstExpr.h"
#include "expr/ConstantValues.h"
#include "expr/ExprStore.h"
#include "expr/ListExpr.h"
#include "expr/SolExpr.h"
#include "shell/Error.h"

namespace {

class ParseEqnTest : public ExprFixture {};

std::string Repeat(const std::string& unit, int n) {
    std::string out;
    out.reserve(unit.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Equation text and region to the stream and interpreter forms of the tree.
TEST_F(ParseEqnTest, TextsReduceToTheirTrees) {
    host.AddCircuitNode("vdd");
    struct Case {
        const char* text;
        const Region* region;
        const char* stream;
        const char* interp;
    } cases[] = {
        // "^" groups from the left; a prefix minus binds tighter than "^".
        {"2^3^2", nullptr, "64", "64.000000"},
        {"-2^2", nullptr, "4", "4.000000"},
        {"1-2-3", nullptr, "-4", "-4.000000"},
        {"2*-3", nullptr, "-6", "-6.000000"},
        {"x-5+5", nullptr, "coord_x", "coord_x"},
        {"0*x", nullptr, "0", "0.000000"},
        {"x/2*2", nullptr, "coord_x", "coord_x"},
        {"x*y/x", nullptr, "coord_y", "coord_y"},
        {"Material(Silicon)", silicon, "1", "1.000000"},
        {"Material(Silicon)", oxide, "0", "0.000000"},
        // The else-branch ends at its first complete operand...
        {"x > 0 ? 1 : 2 + y", nullptr, "coord_y+((coord_x > 0)?1:2)",
         "coord_y+((coord_x > 0.000000)?1.000000:2.000000)"},
        // ...but a variable becomes one only when the next token arrives.
        {"x > 0 ? 1 : C + y", nullptr, "(coord_x > 0)?1:(coord_y+C)", "(coord_x > 0.000000)?1.000000:coord_y+C"},
        // A NaN condition takes the then-branch.
        {"(0/0) ? x : y", nullptr, "coord_x", "coord_x"},
        {"[expr {2*3}]*Doping", nullptr, "6*Doping", "6.000000*Doping"},
        {"[expr {1+2}]", nullptr, "3", "3.000000"},
        {"1.5e-3*x+Doping", nullptr, "Doping+(0.0015*coord_x)", "Doping+(0.001500*coord_x)"},
        {"x <= y", nullptr, "coord_x <= coord_y", "(coord_x <= coord_y)"},
        {"x >= y && x != 1 || y == 2", nullptr,
         "((coord_x >= coord_y) && (coord_x != 1)) || (coord_y == 2)",
         "(((coord_x >= coord_y) && (coord_x != 1.000000)) || (coord_y == 2.000000))"},
        {"exp(x)*grad(C)", nullptr, "(exp(coord_x))*(grad( C))", "(exp(coord_x))*(grad( C))"},
        {"GradZ(x)+GradY(x)", nullptr, "GradY( coord_x)", "GradY( coord_x)"},
        {"strain(XX, x)", nullptr, "Strain( coord_x)", "strain( coord_x)"},
        {"fsc(x, y)", nullptr, "fsc( (coord_x , coord_y))", "fsc( (coord_x , coord_y))"},
        {"stensor(x, y, z)", nullptr, "[ (coord_x , coord_y , coord_z) ]", "[ (coord_x , coord_y , coord_z) ]"},
        {"Time*Temp/time", nullptr, "Temp", "Temp"},
        {"2*vdd", nullptr, "2*Circuit(vdd)", "2.000000*vdd"},
        {"Disp(X)", nullptr, "Disp", "Disp"},
        {"log(0.5-x)\n + sqrt(C)", nullptr, "(log(0.5-coord_x))+(sqrt(C))", "(log(0.500000-coord_x))+(sqrt(C))"},
        // Solution leaves of an interface equation sit on the second region
        // or on the named side.
        {"C", iface, "C(Silicon)", "C"},
        {"C(Oxide)", iface, "C(Oxide)", "C"},
        {"C(Oxide_Silicon)", iface, "C(Oxide_Silicon)", "C"},
    };
    for (const Case& c : cases) {
        Hold e(Parse(c.text, c.region, c.region == iface ? silicon : nullptr));
        ASSERT_NE(e.get(), nullptr) << c.text << ": " << error;
        EXPECT_EQ(e->Text(), c.stream) << c.text;
        EXPECT_EQ(Interp(*e), c.interp) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
}

TEST_F(ParseEqnTest, EveryFaultIsReportedAndNoneEndsTheProcess) {
    host.SetConstant("Loop", "Loop+1");
    Variable("Loop");
    const std::string grammar = "No expression left after parsing all input\nStack dump is\n";
    struct Case {
        std::string text;
        const Region* region;
        std::string message;
    } cases[] = {
        {"foo*2", nullptr, "Can't find a lexical match for foo unrecognized strings in expression"},
        {"x = y", nullptr, "Can't find a lexical match for  unrecognized strings in expression"},
        {"x & y", nullptr, "Can't find a lexical match for & unrecognized strings in expression"},
        {"x&y", nullptr, "Can't find a lexical match for x&y unrecognized strings in expression"},
        {"2x", nullptr, "Can't find a lexical match for 2x unrecognized strings in expression"},
        {"[simGet x]", nullptr, "Can't find a lexical match for [simGet unrecognized strings in expression"},
        {"", nullptr, grammar + "Expression End\nExpression Start\ngrammar rule violated in expression\n"},
        {"2 +", nullptr,
         grammar + "Expression End\n 43 \n2.000000\nExpression Start 43 \ngrammar rule violated in expression\n"},
        {"x y", nullptr, grammar + "Expression End\ncoord_y\ncoord_x\nExpression Start\ngrammar rule violated in expression\n"},
        {"[nosuchproc]*x", nullptr,
         "Problem resolving tcl expression in Parse\nnosuchproc\ninvalid command name \"nosuchproc\"\n"},
        {"[expr {1+2}*x", nullptr, "missing close-bracket in expression [expr {1+2}*x\n"},
        {"delta(x, y)", nullptr, "Wrong Number of Arguments for Function\nerror in reduction of the expression"},
        {"tensor(x, y)", nullptr, "Wrong Number of Arguments for Function\nerror in reduction of the expression"},
        {"vector(x)", nullptr,
         "vector takes a component and a value, as in vector(XX, value)\nerror in reduction of the expression"},
        {"C(Silicon)", nullptr,
         "Can only append a material modifier at an interface material\nerror in reduction of the expression"},
        {"C(Nitride)", iface,
         " at interface, it can only be one of the interface components Oxide_Silicon\n"
         "error in reduction of the expression"},
        {"C(X)", nullptr, "Can't have a vector modifier for a scalar solution C\nerror in reduction of the expression"},
        {"Loop*2", nullptr,
         "Recursive definition of the constant solution Loop\nerror in reduction of the expression\n"
         "error in reduction of the expression"},
        {std::string(1100, '(') + "x" + std::string(1100, ')'), nullptr, "Stack Size exceeded"},
        {"x" + Repeat("^2", 1001), nullptr, "expression nested too deeply\n"},
        {"x" + Repeat(" < y", 5000), nullptr, "expression nested too deeply\n"},
        {"1+" + std::string(5000, 'a'), nullptr,
         "Word of more than 4095 characters in expression: " + std::string(40, 'a') +
             "... unrecognized strings in expression"},
    };
    for (const Case& c : cases) {
        Hold e(Parse(c.text, c.region));
        EXPECT_EQ(e.get(), nullptr) << c.text.substr(0, 40);
        EXPECT_EQ(error, c.message) << c.text.substr(0, 40);
    }
}

TEST_F(ParseEqnTest, TclPartsKeepTheResultAndAreNotEvaluatedTwice) {
    // Messages are appended to what the result held; a successful bracket
    // does not replace it.
    interp().ResetResult();
    interp().AppendResult("before ");
    Hold ok(ParseEqn(interp(), host, "[expr {4}]*x", kParseCommand, *silicon));
    ASSERT_NE(ok.get(), nullptr);
    EXPECT_EQ(interp().Result(), "before ");
    Hold bad(ParseEqn(interp(), host, "[error boom]", kParseCommand, *silicon));
    EXPECT_EQ(bad.get(), nullptr);
    EXPECT_EQ(interp().Result(), "before Problem resolving tcl expression in Parse\nerror boom\nboom\n");

    // A result that holds brackets is data: it is not run again.
    Tcl_Interp* ip = interp().interp();
    Tcl_Eval(ip, "set counter 0; set v {[incr counter]}");
    Hold data(Parse("[set v]*x"));
    EXPECT_EQ(data.get(), nullptr);
    EXPECT_EQ(error, "Can't find a lexical match for [incr unrecognized strings in expression");
    EXPECT_STREQ(Tcl_GetVar(ip, "counter", 0), "0");

    // Nested brackets go to Tcl in one evaluation.
    Hold nested(Parse("[expr {[expr {1+1}]*3}]+x"));
    ASSERT_NE(nested.get(), nullptr) << error;
    EXPECT_EQ(nested->Text(), "6+coord_x");
}

TEST_F(ParseEqnTest, ConstantVariablesAreInlinedAndPrintUnderTheirName) {
    host.SetConstant("Kr", "2*C");
    Variable("Kr");
    Hold k(Parse("Kr"));
    ASSERT_NE(k.get(), nullptr) << error;
    EXPECT_EQ(k->Text(), "2*C");
    EXPECT_EQ(Interp(*k), "Kr");
    Hold prod(Parse("Kr*x"));
    EXPECT_EQ(prod->Text(), "2*coord_x*C");
}

// Terms that each use the one before twice: every term's value is parsed
// once and shared, so the parse and the tree grow with the number of terms
// (a tree copied per use would hold 2^40 nodes).
TEST_F(ParseEqnTest, ConstantsUsedTwiceAreParsedOnceAndShared) {
    const int levels = 40;
    host.SetConstant("D0", "exp(x)*y");
    Variable("D0");
    for (int k = 1; k <= levels; ++k) {
        std::string prev = "D" + std::to_string(k - 1);
        host.SetConstant("D" + std::to_string(k), "log(" + prev + ") + " + prev + "*x");
        Variable("D" + std::to_string(k));
    }
    const long live = GlobalExpr.LiveCount();
    const long parses = constants::ValueParses();
    Hold top(Parse("D" + std::to_string(levels)));
    ASSERT_NE(top.get(), nullptr) << error;
    EXPECT_EQ(constants::ValueParses() - parses, levels + 1);
    EXPECT_EQ(top->depth(), 2 * levels + 3);
    // Per term: log, its sum, the product with x; then exp(x)*y and its
    // leaves x, y and exp(x).
    GlobalExpr.Compact();
    EXPECT_EQ(GlobalExpr.LiveCount() - live, 3 * levels + 4);
    // Parsed again, the value is the same shared tree.
    Hold again(Parse("D" + std::to_string(levels)));
    EXPECT_EQ(again.get(), top.get());
}

// A chain of constants nests a value parse per link: past the depth bound
// it is refused with the message of a deep tree, at any length (the
// script tests run chains of 6,000 and 20,000 through select).
TEST_F(ParseEqnTest, LongChainsOfConstantsAreRefusedNotRecursedInto) {
    const int links = 1500;
    host.SetConstant("L0", "x");
    Variable("L0");
    for (int k = 1; k <= links; ++k) {
        host.SetConstant("L" + std::to_string(k), "L" + std::to_string(k - 1));
        Variable("L" + std::to_string(k));
    }
    Hold inside(Parse("L" + std::to_string(constants::kMaxConstantDepth - 1) + "+1"));
    ASSERT_NE(inside.get(), nullptr) << error;
    EXPECT_EQ(inside->Text(), "1+coord_x");
    for (int top : {constants::kMaxConstantDepth, links}) {
        std::string name = "L" + std::to_string(top);
        try {
            Hold e(Parse(name + "+1"));
            ADD_FAILURE() << name << " parsed";
        } catch (const TervanError& err) {
            EXPECT_EQ(std::string(err.what()),
                      "expression nested too deeply: the value of " + name + " names constants more than 250 levels deep");
        }
    }
}

TEST_F(ParseEqnTest, EqualTextsShareOneTree) {
    Hold a(Parse("C*exp(x)+N"));
    Hold b(Parse("N + exp(x)*C"));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->refCount(), 1);
    Hold c(Parse("N - exp(x)*C"));
    EXPECT_NE(a.get(), c.get());
}

TEST_F(ParseEqnTest, MaterialOfAnOperandParsesButRefusesToPrint) {
    Hold m(Parse("Material(x)"));
    ASSERT_NE(m.get(), nullptr);
    EXPECT_THROW(m->Text(), TervanError);
}

// A long sum parses in one pass and equals the sum built from its terms.
TEST_F(ParseEqnTest, LongSumsCancelAndFoldLikeShortOnes) {
    std::string text = "x";
    for (int i = 1; i <= 600; ++i) text += " + " + std::to_string(i) + "*y^" + std::to_string(i);
    text += " + 7";
    for (int i = 1; i <= 600; ++i) text += " - " + std::to_string(i) + "*y^" + std::to_string(i);
    Hold e(Parse(text + " - 7"));
    ASSERT_NE(e.get(), nullptr) << error;
    EXPECT_EQ(e->Text(), "coord_x");
}

// Argument lists: flattened however they are grouped, in their order, and
// built in one pass however long.
TEST_F(ParseEqnTest, CommaListsKeepEveryEntryInOrder) {
    Hold grouped(Parse("(x, y), (1, (z, x))"));
    ASSERT_NE(grouped.get(), nullptr) << error;
    EXPECT_EQ(grouped->Text(), "(coord_x , coord_y , 1 , coord_z , coord_x)");
    // A list inside brackets stays an operand of what follows.
    Hold summed(Parse("fsc(x, y) + fsc((x), y)"));
    ASSERT_NE(summed.get(), nullptr) << error;
    EXPECT_EQ(summed->Text(), "2*(fsc( (coord_x , coord_y)))");

    const int n = 100000;
    const char* const entries[] = {"x", "y", "z", "3"};
    std::string text = "x";
    for (int i = 1; i < n; ++i) text += std::string(",") + entries[i % 4];
    Hold list(Parse(text));
    ASSERT_NE(list.get(), nullptr) << error;
    ASSERT_EQ(list->type(), kComExpr);
    const ExprList& args = static_cast<const ListExpr&>(*list).list();
    ASSERT_EQ(args.count(), n);
    const char* const texts[] = {"coord_x", "coord_y", "coord_z", "3"};
    int wrong = 0;
    for (int i = 0; i < n; ++i) wrong += args.node(i)->Text() != texts[i == 0 ? 0 : i % 4] ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(list->depth(), 2);
}

}  // namespace
