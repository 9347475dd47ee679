// The lexer of the equation language: one token per call from the front
// of the text.
#ifndef TERVAN_EXPR_LEXER_H
#define TERVAN_EXPR_LEXER_H

#include <cstddef>
#include <string>

class ExprHost;
class ExprToken;
class TclInterp_cl;

// Words longer than this are refused.
constexpr size_t kMaxWordLength = 4095;

// Reads the token starting at `pos` (after white space) into `tok` and
// moves `pos` past it and the white space after it. Returns 0, or -1 with
// the reason appended to the interpreter result. At the end of the text
// the token is the end token.
int lexical(const std::string& text, size_t& pos, ExprHost& host, ExprToken& tok,
            TclInterp_cl& interp);

// The numeric literal at `pos`: digits with an optional fraction, or "."
// and digits, then an optional exponent; it must be followed by an
// operator, a bracket, white space or the end. True with its value and end.
bool ParseReal(const std::string& text, size_t pos, size_t& end, double& value);

#endif
