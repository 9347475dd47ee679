/*
 * Turns equation text into an expression tree in two stages. Expand is first repeated until no
 * bracketed Tcl part is left to replace; then tokens are read one at a time onto a stack, and
 * Reduce shrinks the stack after each push. The text is accepted when the end token leaves a
 * single operand beside it. Failures append their reason to the interpreter result and give null,
 * and the overloads taking a field server only wrap it or convert the text first.
 */
#include "expr/ParseEqn.h"

#include <cstdio>

#include "batch/SolutionID.h"
#include "expr/ConstantValues.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprTcl.h"
#include "expr/ExprToken.h"
#include "expr/FnTable.h"
#include "expr/Lexer.h"
#include "expr/Reduce.h"
#include "fields/Region.h"
#include "shell/DynString.h"

// `close` is written only when 1 is returned. After 0, `open` holds npos; after -1, it holds the
// position of the unmatched bracket.
int Scan(const std::string& text, size_t from, size_t& open, size_t& close) {
    size_t p = from;
    for (;;) {
        open = text.find('[', p);
        if (open == std::string::npos) return 0;
        // Only the bracket itself is stepped over, not the whole simGet part, so a part nested
        // inside it is still found: in "[simGet [foo]]" the result is open 8 and close 12. A "["
        // that ends the text is fine here, since compare accepts a start equal to the size.
        if (text.compare(open + 1, 6, "simGet") != 0) break;
        p = open + 1;
    }
    // Counting starts on the opening bracket itself, so depth is 1 after the first step and
    // returns to 0 only at its own partner: "[a [b] c]" closes at the last character.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']' && --depth == 0) {
            close = i;
            return 1;
        }
    }
    return -1;
}

int Expand(TclInterp_cl& interp, std::string& text, size_t& from) {
    size_t open, close;
    int found = Scan(text, from, open, close);
    if (found == 0) return 0;
    if (found < 0) {
        exprtcl::Append(interp, "missing close-bracket in expression " + text + "\n");
        return -1;
    }
    std::string script = text.substr(open + 1, close - open - 1);
    std::string result;
    // The Tcl part may change what shared constant values rest on.
    constants::Forget();
    bool ok = exprtcl::Eval(interp, script, result);
    // Comes before the test of `ok`, since a script that fails may already have changed something
    // on its way.
    constants::Forget();
    if (!ok) {
        exprtcl::Append(interp, "Problem resolving tcl expression in Parse\n" + script + "\n" + result + "\n");
        return -1;
    }
    // The parentheses keep the result together as one operand: "2*[f]" with the result "1+2"
    // becomes "2*(1+2)", not "2*1+2".
    text = text.substr(0, open) + "(" + result + ")" + text.substr(close + 1);
    // The 2 counts the added parentheses. In "2*[f]" with the result "1+2", open is 2 and `from`
    // becomes 2 + 3 + 2 = 7, just past the closing parenthesis. Brackets within the result are
    // therefore skipped by the next Scan.
    from = open + result.size() + 2;
    return 1;
}

namespace {

// The grammar complaint with the stack dump, for a text that does not
// reduce to one operand.
std::string GrammarReport(ExprStack& stack) {
    std::string report = "No expression left after parsing all input\nStack dump is\n";
    std::string scratch;
    char buf[64];
    // Runs from the newest entry down to position 1, so the dump reads backwards through the text.
    for (int pos = stack.count(); pos >= 1; --pos) {
        ExprToken& t = stack.at(pos);
        std::string entry;
        switch (t.kind) {
            case ExprToken::kOperand: t.Node()->AppendText(entry, 0); break;
            case ExprToken::kSign:
            case ExprToken::kBinop:
                std::snprintf(buf, sizeof buf, " %d ", t.code);
                scratch = buf;
                entry = scratch;
                break;
            case ExprToken::kFunction:
                entry = t.code == kFnVector ? "vector" : fntable::TokenName(t.code);
                break;
            case ExprToken::kOpen: entry = "("; break;
            case ExprToken::kClose: entry = ")"; break;
            case ExprToken::kNumber:
                std::snprintf(buf, sizeof buf, " %e ", t.number);
                scratch = buf;
                entry = scratch;
                break;
            case ExprToken::kStart: entry = "Expression Start "; break;
            case ExprToken::kEnd: entry = "Expression End"; break;
            case ExprToken::kCond: entry = "if"; break;
            case ExprToken::kCircuit: entry = "Circuit( " + t.name + " )"; break;
            case ExprToken::kSolution: entry = t.sol->name(); break;
            case ExprToken::kModifier:
                std::snprintf(buf, sizeof buf, " %d ", static_cast<int>(t.modifier));
                scratch = buf;
                entry = "SolMod" + scratch;
                break;
            default: break;
        }
        report += entry + "\n";
    }
    return report + "Expression Start" + scratch + "\ngrammar rule violated in expression\n";
}

}  // namespace

Expr* ParseEqn(TclInterp_cl& interp, ExprHost& host, const std::string& text,
               ExprParseType purpose, const Region& region, const Region* second) {
    // Declared ahead of the Tcl evaluation and lives until the function returns, so expansion,
    // lexing and reduction share one scope on every way out.
    constants::ParseScope scope;
    std::string work = text;
    size_t from = 0;
    for (;;) {
        int r = Expand(interp, work, from);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }

    const int dim = host.Dimension();
    ExprStack stack;
    size_t pos = 0;
    for (;;) {
        ExprToken tok;
        if (lexical(work, pos, host, tok, interp) < 0) {
            exprtcl::Append(interp, " unrecognized strings in expression");
            return nullptr;
        }
        if (!stack.Push(std::move(tok))) {
            exprtcl::AppendLine(interp, "Stack Size exceeded");
            return nullptr;
        }
        int r;
        // One token can complete several constructs, so reduction repeats until Reduce has nothing
        // more to do. The next token is read only then; a negative result ends the parse.
        while ((r = Reduce(interp, host, stack, purpose, region, dim, second)) == 1) {
        }
        if (r < 0) {
            exprtcl::AppendLine(interp, "error in reduction of the expression");
            return nullptr;
        }
        if (stack.tooDeep()) {
            exprtcl::Append(interp, "expression nested too deeply\n");
            return nullptr;
        }
        // Tested after the reductions, so that those waiting for the end token have run before the
        // loop stops.
        if (stack.t(0).kind == ExprToken::kEnd) break;
    }
    // The two entries are the operand at position 1 and the end token. The stack is local, so
    // Duplicate takes the hold that passes to the caller.
    if (stack.count() == 2 && stack.at(1).IsOperand()) return stack.at(1).Node()->Duplicate();
    exprtcl::Append(interp, GrammarReport(stack));
    return nullptr;
}

Expr* ParseEqn(TclInterp_cl& interp, FieldServer& structure, const std::string& text,
               ExprParseType purpose, const Region& region, const Region* second) {
    FieldServerHost host(structure);
    return ParseEqn(interp, host, text, purpose, region, second);
}

Expr* ParseEqn(TclInterp_cl& interp, FieldServer& structure, const DynString& text,
               ExprParseType purpose, const Region& region, const Region* second) {
    return ParseEqn(interp, structure, text.str(), purpose, region, second);
}
