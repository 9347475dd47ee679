/*
 * Turns the front of an equation string into one token per call. After white space, lexical tries
 * the end of the text, then operators and brackets, then a number, and last a word, which is
 * looked up in one name table after another until one matches. Each success leaves pos at the
 * start of the next token, so a caller can simply call again until it gets the end token.
 */
#include "expr/Lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "batch/SolutionID.h"
#include "expr/DataField.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "expr/ExprToken.h"
#include "expr/FnTable.h"
#include "fields/Region.h"

namespace {

// Characters that may follow a number. White space of every kind ends a
// number or a word, so that equations written over several lines lex as
// they read.
const char kSpecBuf[] = "<>=!&|,^*/()+-?: \t";
// The characters ?, :, & and | are not in this set and so stay part of a word. After a name they
// need white space in front, as in "x ? 1 : 2"; after a number they do not, since kSpecBuf has
// them.
const char kWordEnd[] = "()*-^/+><=! \t,";

// The cast matters: a plain char may be negative, and the cctype functions are undefined for
// negative values other than EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

void SkipSpace(const std::string& text, size_t& pos) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
}

// Operators and brackets; the number of characters used, or 0 for none.
int Chars(const std::string& text, size_t pos, ExprToken& tok) {
    char c = text[pos];
    char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    switch (c) {
        case '(': tok.SetKind(ExprToken::kOpen, 0); return 1;
        case ')': tok.SetKind(ExprToken::kClose, 0); return 1;
        case '+':
        // A sign is a token of its own even before a digit, so "-3" gives the sign and then the
        // number 3.
        case '-': tok.SetKind(ExprToken::kSign, c); return 1;
        case '*':
        case '/':
        case ',':
        case '^': tok.SetKind(ExprToken::kBinop, c); return 1;
        case '?':
        case ':': tok.SetKind(ExprToken::kCond, c); return 1;
        case '<':
        case '>':
            if (next == '=') {
                // Two-character operators are coded as one character: <= becomes 'l' and >=
                // becomes 'g', while ==, !=, && and || use their first character.
                tok.SetKind(ExprToken::kBinop, c == '<' ? 'l' : 'g');
                return 2;
            }
            tok.SetKind(ExprToken::kBinop, c);
            return 1;
        case '=':
        case '!':
            // A single = or ! is no operator; the 0 sends lexical on to its number and word rules.
            if (next != '=') return 0;
            tok.SetKind(ExprToken::kBinop, c);
            return 2;
        case '&':
        case '|':
            if (next != c) return 0;
            tok.SetKind(ExprToken::kBinop, c);
            return 2;
        default: return 0;
    }
}

const Region* MatchRegion(const std::string& word) {
    for (Region* r : RegList())
        if ((r->isType(kBulkMaterial) || r->isType(kInterface)) && r->Match(word)) return r;
    return nullptr;
}

}  // namespace

bool ParseReal(const std::string& text, size_t pos, size_t& end, double& value) {
    size_t p = pos;
    const size_t n = text.size();
    size_t digits = 0;
    while (p < n && IsDigit(text[p])) ++p, ++digits;
    if (p < n && text[p] == '.') {
        ++p;
        size_t frac = 0;
        while (p < n && IsDigit(text[p])) ++p, ++frac;
        // Digits on one side of the point are enough: "1." and ".5" pass, a lone "." does not.
        if (digits == 0 && frac == 0) return false;
    } else if (digits == 0) {
        return false;
    }
    if (p < n && (text[p] == 'e' || text[p] == 'E')) {
        // The exponent is taken only if a digit follows it. In "2.5e-3*x" p moves to the '*' and
        // the value is 0.0025; in "2e" p stays at the 'e', which may not follow a number, so the
        // text is left to the word rules.
        size_t q = p + 1;
        if (q < n && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < n && IsDigit(text[q])) {
            while (q < n && IsDigit(text[q])) ++q;
            p = q;
        }
    }
    if (p < n && !IsSpace(text[p]) && std::strchr(kSpecBuf, text[p]) == nullptr) return false;
    value = std::strtod(text.substr(pos, p - pos).c_str(), nullptr);
    end = p;
    return true;
}

int lexical(const std::string& text, size_t& pos, ExprHost& host, ExprToken& tok,
            TclInterp_cl& interp) {
    SkipSpace(text, pos);
    tok.clear();
    if (pos >= text.size()) {
        tok.SetKind(ExprToken::kEnd, 0);
        return 0;
    }
    if (int used = Chars(text, pos, tok)) {
        pos += static_cast<size_t>(used);
        SkipSpace(text, pos);
        return 0;
    }
    size_t end;
    double value;
    if (ParseReal(text, pos, end, value)) {
        tok.SetNumber(value);
        pos = end;
        SkipSpace(text, pos);
        return 0;
    }

    size_t stop = pos;
    while (stop < text.size() && !IsSpace(text[stop]) && std::strchr(kWordEnd, text[stop]) == nullptr)
        ++stop;
    // On this and the later error return, pos is past the leading white space but still at the
    // start of the word.
    if (stop - pos > kMaxWordLength) {
        exprtcl::Append(interp, "Word of more than " + std::to_string(kMaxWordLength) +
                                    " characters in expression: " + text.substr(pos, 40) + "...");
        return -1;
    }
    std::string word = text.substr(pos, stop - pos);

    // The order sets the precedence: a solution or circuit node named "time" or "x" hides the
    // built-in meaning, and a region is found only if no earlier table knows the word.
    if (SolutionID* s = MatchSolutionID(word)) {
        tok.SetSolution(*s, kModNone);
    } else if (CktNode* node = host.FindCircuitNode(word)) {
        tok.SetCircuit(node, word);
    } else if (word == "Time" || word == "time") {
        tok.SetKind(ExprToken::kSimVar, kSimTime);
    } else if (word == "Temp" || word == "temp") {
        tok.SetKind(ExprToken::kSimVar, kSimTemp);
    } else if (int fn = fntable::Lookup(word); fn >= 0) {
        tok.SetKind(ExprToken::kFunction, fn);
    } else if (word == "x" || word == "y" || word == "z") {
        // The offset from 'x' is 0, 1 or 2, so the DataField codes for x, y and z must stay
        // consecutive and in that order.
        tok.AdoptExpr(GlobalExpr.DataMakeMatch(DataField::kX + (word[0] - 'x'), nullptr));
    } else if (const RealData* field = host.FindRealField(word)) {
        tok.AdoptExpr(GlobalExpr.DataMakeMatch(DataField::kStored, field, word));
    } else if (const Region* r = MatchRegion(word)) {
        tok.SetRegion(*r);
    } else if (int mod = fntable::LookupModifier(word); mod >= 0) {
        tok.SetModifier(static_cast<ExprModifier>(mod));
    } else {
        exprtcl::Append(interp, "Can't find a lexical match for " + word);
        return -1;
    }
    pos = stop;
    SkipSpace(text, pos);
    return 0;
}
