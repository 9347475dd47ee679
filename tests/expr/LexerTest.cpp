/*
 * Runs the lexer over short texts and compares the dump of the tokens it yields, then checks
 * directly which texts count as numbers. The token loop carries one position from call to call, so
 * each token starts where the one before ended, until the end token or a failure. Names are looked
 * up in the host, which is why a circuit node is added before its name is read.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ExprFixture.h"
#include "expr/ExprToken.h"
#include "expr/Lexer.h"

namespace {

class LexerTest : public ExprFixture {
protected:
    // The dump texts of the tokens of a text, separated by "|", up to the
    // end token or the first failure ("FAIL").
    std::string Tokens(const std::string& text) {
        std::string out;
        size_t pos = 0;
        for (;;) {
            ExprToken tok;
            interp().ResetResult();
            // Tokens read before a failure stay in the output, so a bare FAIL means that the first
            // token already failed.
            if (lexical(text, pos, host, tok, interp()) < 0) return out + "FAIL";
            std::ostringstream os;
            os << tok;
            out += os.str() + "|";
            if (tok.kind == ExprToken::kEnd) return out;
        }
    }
};

TEST_F(LexerTest, ReadsEveryKindOfToken) {
    host.AddCircuitNode("vdd");
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"x<=y>=z", "EXPR coord_x|BINOP l|EXPR coord_y|BINOP g|EXPR coord_z|Expression End|"},
        {"2.5e3*Time", "2500|BINOP *|Sim|Expression End|"},
        {".5+1.", "0.5|BINOP +|1|Expression End|"},
        {"Disp(X)", "Disp|(|SolMod(1)|)|Expression End|"},
        {"Disp(x)", "Disp|(|EXPR coord_x|)|Expression End|"},
        {"Material(Silicon)", "FN |(|( Material Silicon )|)|Expression End|"},
        {"exp(Doping)", "FN exp|(|EXPR Doping|)|Expression End|"},
        {"x ? vdd : 1", "EXPR coord_x|IFTE |Circuit( vdd )|IFTE |1|Expression End|"},
        {"a&&b||c", "FAIL"},  // "a" is no name here
        {"x && y || x != y == z", "EXPR coord_x|BINOP &|EXPR coord_y|BINOP ||EXPR coord_x|BINOP !|EXPR coord_y|BINOP =|EXPR coord_z|Expression End|"},
        {"1e+x", "FAIL"},
        {"  \t ", "Expression End|"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, NumbersEndOnlyAtOperatorsBracketsOrSpace) {
    struct Case {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"1.5e-3*x", true, 1.5e-3}, {"7)", true, 7}, {"3 ", true, 3}, {"3\n", true, 3},
        {"2x", false, 0},           {"1.2.3", false, 0}, {".", false, 0}, {"4e", false, 0},
    };
    for (const Case& c : cases) {
        size_t end = 0;
        double v = 0;
        EXPECT_EQ(ParseReal(c.text, 0, end, v), c.number) << c.text;
        // The value counts only for texts that are numbers; after a refusal, as with 4e, the
        // content of v is not checked.
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
