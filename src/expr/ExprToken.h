// The tokens of the equation language and the token stack on which the
// precedence reducer works.
#ifndef TERVAN_EXPR_EXPRTOKEN_H
#define TERVAN_EXPR_EXPRTOKEN_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "expr/ExprList.h"
#include "expr/ExprTypes.h"

class CktNode;
class Expr;
class Region;
class SolutionID;

// A sum, product or argument list the reducer is still adding operands
// to. Chains such as a + b + c + ... or a, b, c, ... are collected here and
// made into one node when the operand is used otherwise, so that parsing a
// long chain stays linear; the result is the node the step-by-step builders
// would give.
struct PendingList {
    bool product = false;
    bool comma = false;   // an argument list (no constants folded)
    ExprList list;        // the non-constant terms or factors, with their tags
    double constant = 0;  // the folded constants (0 for sums, 1 for products when none)
    bool hasConstant = false;
};

class ExprToken {
public:
    using Modifier = ExprModifier;
    enum Kind : int {
        kOperand = 0,
        kSign = 1,      // "+" or "-"
        kBinop = 2,     // "*", "/", "^", ",", relations and logical operators
        kFunction = 3,  // code: the function code
        kOpen = 4,
        kClose = 5,
        kNumber = 6,
        kStart = 7,
        kEnd = 8,        // also the state of a cleared token
        kCond = 9,       // "?" or ":"
        kCircuit = 10,   // a circuit node
        kSolution = 11,  // a solution variable
        kModifier = 12,  // a modifier word
        kSimVar = 13,    // code 0 Time, 1 Temp
        kRegion = 14,    // a region or material name
    };

    ExprToken() = default;
    ExprToken(const ExprToken& o);
    ExprToken(ExprToken&& o) noexcept;
    ExprToken& operator=(const ExprToken& o);
    ExprToken& operator=(ExprToken&& o) noexcept;
    ~ExprToken();

    // Each setter first releases a node the token held and clears the
    // other fields.
    void SetExpr(Expr& e);   // an operand; takes a hold
    void AdoptExpr(Expr* e);  // an operand with a hold handed over
    void SetPending(std::unique_ptr<PendingList> p);
    void SetSolution(SolutionID& s, Modifier m);
    void SetCircuit(CktNode* node, const std::string& name);
    void SetKind(int kind, int code);
    void SetNumber(double value);
    void SetRegion(const Region& r);
    void SetModifier(Modifier m);
    // Kind 8 with every field cleared.
    void clear();

    bool IsOperand() const { return kind == kOperand; }
    // The operand's node (not a new hold), making a pending sum or product
    // into its node first.
    Expr* Node();

    int kind = kEnd;
    double number = 0.0;
    int code = 0;
    Expr* expr = nullptr;  // held
    SolutionID* sol = nullptr;
    CktNode* node = nullptr;
    std::string name;  // of a circuit node
    Modifier modifier = kModNone;
    const Region* region = nullptr;
    std::unique_ptr<PendingList> pending;
};

// The token's text in a stack dump.
std::ostream& operator<<(std::ostream& os, ExprToken& t);

// Position 0 holds the start token, positions 1 to count() the pushed
// tokens; the top is position count(). At most kLimit tokens are pushed.
class ExprStack {
public:
    static constexpr int kLimit = 1024;

    ExprStack();

    int count() const { return static_cast<int>(tokens_.size()) - 1; }
    ExprToken& at(int pos) { return tokens_[static_cast<size_t>(pos)]; }
    // Token i below the top; at or below the bottom the start token.
    ExprToken& t(int i);
    // False (nothing pushed) when the stack is full.
    bool Push(ExprToken&& tok);
    ExprToken Pop();
    // Raised when an operand deeper than kMaxExprDepth was pushed.
    bool tooDeep() const { return tooDeep_; }
    // Prints "Stack <position> <token>" from the top down to 0.
    void Dump();

private:
    std::vector<ExprToken> tokens_;
    bool tooDeep_ = false;
};

#endif
