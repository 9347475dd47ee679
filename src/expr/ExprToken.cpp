/*
 * Implements the parser's tokens and the stack they are reduced on. A token is a kind plus the
 * fields that kind uses, and it owns one hold on its expression node; setters clear the token
 * before filling it, so no field of an earlier kind survives. An operand may instead carry a
 * pending list, which Node() turns into a shared node through GlobalExpr on first use. The stack
 * keeps a start token at the bottom, so looking below the pushed tokens still yields a token.
 */
#include "expr/ExprToken.h"

#include <ostream>
#include <sstream>

#include "batch/SolutionID.h"
#include "expr/ConstExpr.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/FnTable.h"
#include "fields/Region.h"
#include "shell/Output.h"

// The members' default initialisers run first, so the clear() inside the assignment meets an empty
// token.
ExprToken::ExprToken(const ExprToken& o) { *this = o; }

ExprToken::ExprToken(ExprToken&& o) noexcept { *this = std::move(o); }

ExprToken& ExprToken::operator=(const ExprToken& o) {
    if (this == &o) return *this;
    clear();
    kind = o.kind;
    number = o.number;
    code = o.code;
    // Each copy needs its own hold, because each token gives one back in clear(). A pending list
    // is likewise copied, so the two tokens can be completed independently.
    expr = o.expr != nullptr ? o.expr->Duplicate() : nullptr;
    sol = o.sol;
    node = o.node;
    name = o.name;
    modifier = o.modifier;
    region = o.region;
    if (o.pending) pending = std::make_unique<PendingList>(*o.pending);
    return *this;
}

ExprToken& ExprToken::operator=(ExprToken&& o) noexcept {
    if (this == &o) return *this;
    clear();
    kind = o.kind;
    number = o.number;
    code = o.code;
    expr = o.expr;
    // The hold moves along with the pointer; without this line o.clear() would release a node that
    // this token now owns.
    o.expr = nullptr;
    sol = o.sol;
    node = o.node;
    name = std::move(o.name);
    modifier = o.modifier;
    region = o.region;
    pending = std::move(o.pending);
    o.clear();
    return *this;
}

ExprToken::~ExprToken() { clear(); }

void ExprToken::clear() {
    // The node is released last, when the token no longer refers to it.
    Expr* held = expr;
    expr = nullptr;
    pending.reset();
    kind = kEnd;
    number = 0.0;
    code = 0;
    sol = nullptr;
    node = nullptr;
    name.clear();
    modifier = kModNone;
    region = nullptr;
    if (held != nullptr) held->Deref();
}

// The new hold is taken before AdoptExpr clears the token, so passing the node this token already
// holds does not delete it.
void ExprToken::SetExpr(Expr& e) { AdoptExpr(e.Duplicate()); }

void ExprToken::AdoptExpr(Expr* e) {
    clear();
    kind = kOperand;
    expr = e;
}

void ExprToken::SetPending(std::unique_ptr<PendingList> p) {
    clear();
    kind = kOperand;
    pending = std::move(p);
}

void ExprToken::SetSolution(SolutionID& s, Modifier m) {
    clear();
    kind = kSolution;
    sol = &s;
    modifier = m;
}

void ExprToken::SetCircuit(CktNode* n, const std::string& nodeName) {
    clear();
    kind = kCircuit;
    node = n;
    name = nodeName;
}

void ExprToken::SetKind(int k, int c) {
    clear();
    kind = k;
    code = c;
}

void ExprToken::SetNumber(double value) {
    clear();
    kind = kNumber;
    number = value;
}

void ExprToken::SetRegion(const Region& r) {
    clear();
    kind = kRegion;
    region = &r;
}

void ExprToken::SetModifier(Modifier m) {
    clear();
    kind = kModifier;
    modifier = m;
}

Expr* ExprToken::Node() {
    if (pending) {
        // Moving the list out makes the conversion happen once; later calls return the node kept
        // in expr.
        std::unique_ptr<PendingList> p = std::move(pending);
        ExprList list(std::move(p->list));
        if (p->comma) {
            expr = GlobalExpr.ComMakeMatch(list);
        } else if (p->product) {
            // A neutral constant is left out: 1 in a product, 0 in a sum. A sum of a and b with
            // folded constant 3 gets 3 as one more term, while with 0 it stays a and b.
            if (p->hasConstant && p->constant != 1.0) list.Adopt('*', GlobalExpr.ConstMakeMatch(p->constant));
            expr = GlobalExpr.PrdMakeMatch(list);
        } else {
            if (p->hasConstant && p->constant != 0.0) list.Adopt('+', GlobalExpr.ConstMakeMatch(p->constant));
            expr = GlobalExpr.SumMakeMatch(list);
        }
    }
    return expr;
}

// The token is not const because printing an operand can turn its pending list into a node.
std::ostream& operator<<(std::ostream& os, ExprToken& t) {
    static const char* const kModNames[] = {"", "(X)", "(Y)", "(Z)", "(Real)", "(Imag)"};
    switch (t.kind) {
        case ExprToken::kOperand:
            os << "EXPR ";
            if (t.Node() != nullptr) t.Node()->write(os);
            return os;
        case ExprToken::kFunction: return os << "FN " << fntable::TokenName(t.code);
        case ExprToken::kOpen: return os << "(";
        case ExprToken::kClose: return os << ")";
        case ExprToken::kNumber: return os << t.number;
        case ExprToken::kStart: return os << "Expression Start ";
        case ExprToken::kEnd: return os << "Expression End";
        case ExprToken::kCond: return os << "IFTE ";
        case ExprToken::kCircuit: return os << "Circuit( " << t.name << " )";
        case ExprToken::kSolution:
            os << t.sol->name();
            // The range test keeps other modifiers from indexing past the six names.
            if (t.modifier >= kModX && t.modifier <= kModImag) os << kModNames[t.modifier];
            return os;
        case ExprToken::kModifier: return os << "SolMod(" << static_cast<int>(t.modifier) << ")";
        case ExprToken::kSimVar: return os << "Sim";
        case ExprToken::kRegion: return os << "( Material " << t.region->pdbName() << " )";
        default: return os << "BINOP " << static_cast<char>(t.code);
    }
}

ExprStack::ExprStack() {
    // Room for the start token and kLimit more means that pushing does not reallocate, so
    // references from at() and t() stay valid while their tokens remain on the stack.
    tokens_.reserve(kLimit + 1);
    tokens_.emplace_back();
    tokens_.back().kind = ExprToken::kStart;
}

// With three tokens pushed, t(0) is position 3, t(2) is position 1, and t(3) or beyond gives the
// start token. i must not be negative.
ExprToken& ExprStack::t(int i) {
    int pos = count() - i;
    return tokens_[static_cast<size_t>(pos > 0 ? pos : 0)];
}

bool ExprStack::Push(ExprToken&& tok) {
    // Tested before the move, so a refused token stays intact with the caller.
    if (count() >= kLimit) return false;
    // The flag stays raised even after the deep operand is popped. A depth of exactly
    // kMaxExprDepth is still accepted.
    if (tok.IsOperand() && tok.expr != nullptr && tok.expr->depth() > kMaxExprDepth) tooDeep_ = true;
    tokens_.push_back(std::move(tok));
    return true;
}

// Needs count() above 0, as otherwise the start token would be removed.
ExprToken ExprStack::Pop() {
    ExprToken top = std::move(tokens_.back());
    tokens_.pop_back();
    return top;
}

void ExprStack::Dump() {
    for (int pos = count(); pos >= 0; --pos) {
        std::ostringstream os;
        os << "Stack " << pos << " " << tokens_[static_cast<size_t>(pos)] << "\n";
        out::Write(os.str());
    }
}
