/*
 * Turns the tokens on top of a parse stack into expression nodes by matching them against an
 * ordered set of rules. The first rule that fits wins, so patterns with more context, such as a
 * function call, are tried before plain brackets. Where a rule had to see the following token, it
 * pops that lookahead, rewrites what lies beneath and pushes it back. Sums, products and argument
 * lists grow in a pending list that moves from token to token, so a long chain appends to one list
 * instead of building a node per step. Precedence decides when an infix operator may be reduced.
 */
#include "expr/Reduce.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "batch/SolutionID.h"
#include "expr/ConstExpr.h"
#include "expr/ConstantValues.h"
#include "expr/ExprHost.h"
#include "expr/ExprList.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "expr/ExprToken.h"
#include "expr/ListExpr.h"
#include "expr/SolutionFacts.h"
#include "expr/Tensor.h"
#include "fields/Region.h"
#include "shell/Error.h"

namespace {

using K = ExprToken::Kind;

// Holds a node for the length of a scope.
class Held {
public:
    // Takes over a hold the caller already has and adds none. Null is accepted and leaves the
    // destructor nothing to do.
    explicit Held(Expr* e) : e_(e) {}
    ~Held() {
        if (e_ != nullptr) e_->Deref();
    }
    // A copy would drop the same hold twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Expr* get() const { return e_; }
    // Passes the hold to the caller and leaves null behind, so the destructor no longer drops it.
    Expr* release() {
        Expr* e = e_;
        e_ = nullptr;
        return e;
    }

private:
    Expr* e_;
};

bool IsConst(const Expr& e) { return e.type() == kConstExpr; }
// The cast is unchecked, so call this only after IsConst has returned true.
double ValueOf(const Expr& e) { return static_cast<const ConstExpr&>(e).value(); }
// Called here only for kSumExpr, kPrdExpr and kComExpr nodes; the cast itself checks nothing.
const ExprList& ListOf(const Expr& e) { return static_cast<const ListExpr&>(e).list(); }

// Pops n tokens and pushes an operand with the held node.
void Replace(ExprStack& stack, int n, Expr* held) {
    // Guards the hold in case popping throws; release() then passes it to the new token. Callers
    // build the node as the argument of this call, so it is complete before the tokens it was made
    // from leave the stack.
    Held h(held);
    for (int i = 0; i < n; ++i) stack.Pop();
    ExprToken tok;
    tok.AdoptExpr(h.release());
    stack.Push(std::move(tok));
}

// Takes a token instead of a node, so that a pending list can move to the new top without first
// being turned into a node.
void ReplaceWith(ExprStack& stack, int n, ExprToken&& tok) {
    for (int i = 0; i < n; ++i) stack.Pop();
    stack.Push(std::move(tok));
}

Expr* Leaf(ExprHost& host, const SolutionID& s, const Region& region, ExprModifier modifier) {
    // Fetched first because the leaf carries this pointer and reads its values through it.
    Solution* storage = host.EnsureStorage(s);
    return GlobalExpr.SolMakeMatch(s, host.Structure(), storage, region, modifier);
}

// A lone argument is not wrapped in a list, so it counts as 1, while the list for a, b, c counts
// as 3.
int ArgCount(const Expr& arg) { return arg.type() == kComExpr ? ListOf(arg).count() : 1; }

// One step of a sum chain: left op right, collected in a pending list.
ExprToken SumStep(ExprToken& left, char op, Expr& right) {
    std::unique_ptr<PendingList> p;
    // Only a sum's own list can be continued. A pending product or argument list goes to the other
    // branch, where Node() gives it as a single operand.
    if (left.pending && !left.pending->product && !left.pending->comma) {
        // This empties the left token, which is harmless because rule 14 pops it once the step is
        // done.
        p = std::move(left.pending);
    } else {
        Expr& l = *left.Node();
        // Two constants give a finished constant at once and need no list, so 8 - 3 becomes 5.
        if (IsConst(l) && IsConst(right)) {
            ExprToken tok;
            tok.AdoptExpr(GlobalExpr.BinarySum(l, op, right));
            return tok;
        }
        p = std::make_unique<PendingList>();
        p->list.SetUnordered(true);
        if (IsConst(l)) {
            p->constant = ValueOf(l);
            p->hasConstant = true;
        } else if (l.type() == kSumExpr) {
            // A finished sum is opened up, so its terms join the new list and its constants are
            // folded into the one running number beside it.
            const ExprList& terms = ListOf(l);
            for (int i = 0; i < terms.count(); ++i) {
                if (IsConst(*terms.node(i))) {
                    double v = ValueOf(*terms.node(i));
                    p->constant = terms.tag(i) == '+' ? p->constant + v : p->constant - v;
                    p->hasConstant = true;
                } else {
                    p->list.append(terms.tag(i), *terms.node(i));
                }
            }
        } else {
            p->list.append('+', l);
        }
    }
    if (IsConst(right)) {
        p->constant = op == '+' ? p->constant + ValueOf(right) : p->constant - ValueOf(right);
        p->hasConstant = true;
    } else if (right.type() == kSumExpr) {
        const ExprList& terms = ListOf(right);
        for (int i = 0; i < terms.count(); ++i) {
            // Subtracting a sum flips the tag of each of its terms. For 5 - (a - 2) the running
            // constant starts at 5, +a is appended as -a, and -2 becomes +2, which leaves the
            // constant 7 and the term -a.
            char t = op == '+' ? terms.tag(i) : SumOpp(terms.tag(i));
            if (IsConst(*terms.node(i))) {
                double v = ValueOf(*terms.node(i));
                p->constant = t == '+' ? p->constant + v : p->constant - v;
                p->hasConstant = true;
            } else {
                p->list.append(t, *terms.node(i));
            }
        }
    } else {
        p->list.append(op, right);
    }
    ExprToken tok;
    tok.SetPending(std::move(p));
    return tok;
}

// Appends the entries of an argument list, or the node itself.
void AppendArguments(ExprList& list, Expr& e) {
    // Entries are stored with tag 0 because a comma carries no sign or operator to remember.
    if (e.type() == kComExpr) {
        const ExprList& args = ListOf(e);
        for (int i = 0; i < args.count(); ++i) list.append(0, *args.node(i));
    } else {
        list.append(0, e);
    }
}

// One step of an argument list: left, right, collected in a pending list;
// lists on either side are flattened into it.
ExprToken ComStep(ExprToken& left, Expr& right) {
    std::unique_ptr<PendingList> p;
    if (left.pending && left.pending->comma) {
        p = std::move(left.pending);
    } else {
        p = std::make_unique<PendingList>();
        p->comma = true;
        // Arguments are told apart by position, so this list must keep its order, unlike the terms
        // of a sum.
        p->list.SetUnordered(false);
        // Needed only when the list starts; a list that is continued already holds the left side.
        AppendArguments(p->list, *left.Node());
    }
    AppendArguments(p->list, right);
    ExprToken tok;
    tok.SetPending(std::move(p));
    return tok;
}

// Keeps the constants of a product in one number: with 6 so far, the tag '/' and the value 2 leave
// 3.
void FoldFactor(PendingList& p, char t, double v) {
    p.constant = t == '*' ? p.constant * v : p.constant / v;
    p.hasConstant = true;
}

// One step of a product chain: left op right, collected in a pending list.
ExprToken PrdStep(ExprToken& left, char op, Expr& right) {
    std::unique_ptr<PendingList> p;
    // Only a product's own list is continued. In (a + b) * c the left token may still hold a
    // pending sum, which Node() turns into one factor.
    if (left.pending && left.pending->product) {
        p = std::move(left.pending);
    } else {
        Expr& l = *left.Node();
        if (IsConst(l) && IsConst(right)) {
            ExprToken tok;
            tok.AdoptExpr(GlobalExpr.BinaryPrd(l, op, right));
            return tok;
        }
        p = std::make_unique<PendingList>();
        p->product = true;
        // Folding multiplies into this number, so it has to start at 1 for a product without a
        // leading constant.
        p->constant = 1.0;
        if (IsConst(l)) {
            p->constant = ValueOf(l);
            p->hasConstant = true;
        } else if (l.type() == kPrdExpr) {
            const ExprList& factors = ListOf(l);
            for (int i = 0; i < factors.count(); ++i) {
                if (IsConst(*factors.node(i)))
                    FoldFactor(*p, factors.tag(i), ValueOf(*factors.node(i)));
                else
                    p->list.append(factors.tag(i), *factors.node(i));
            }
        } else {
            p->list.append('*', l);
        }
    }
    if (IsConst(right)) {
        FoldFactor(*p, op, ValueOf(right));
    } else if (right.type() == kPrdExpr) {
        const ExprList& factors = ListOf(right);
        for (int i = 0; i < factors.count(); ++i) {
            // Dividing by a product inverts the tag of each of its factors. For 6 / (b * 2) the
            // constant starts at 6, b is appended with '/', and the 2 divides, leaving 3 / b.
            char t = op == '*' ? factors.tag(i) : PrdOpp(factors.tag(i));
            if (IsConst(*factors.node(i)))
                FoldFactor(*p, t, ValueOf(*factors.node(i)));
            else
                p->list.append(t, *factors.node(i));
        }
    } else {
        p->list.append(op, right);
    }
    ExprToken tok;
    // A zero factor makes the whole product the constant 0, as the
    // step-by-step builder does.
    if (p->hasConstant && p->constant == 0.0) {
        // The factors collected so far are dropped along with p, and the next step of the chain
        // starts from a plain constant operand.
        tok.AdoptExpr(GlobalExpr.ConstMakeMatch(0.0));
        return tok;
    }
    tok.SetPending(std::move(p));
    return tok;
}

}  // namespace

// Larger numbers bind tighter. Tokens that take no part in the comparison give 0, so rule 14 has
// to test for the end token separately. An unknown operator character throws instead of quietly
// getting a weak binding.
int Precedence(const ExprToken& t) {
    switch (t.kind) {
        case K::kFunction: return 16;
        case K::kSign:
        case K::kBinop:
            switch (t.code) {
                case '^': return 14;
                case '*':
                case '/': return 13;
                case '+':
                case '-': return 12;
                case '<':
                case '>':
                case 'l':
                case 'g': return 10;
                case '=':
                case '!': return 9;
                case '&': return 5;
                case '|': return 4;
                case ',': return 2;
                default: throw TervanError("unrecognized operator type in precedence");
            }
        // Below the relations and logical operators, so in a < b ? c : d the relation is complete
        // before the "?" is used.
        case K::kCond: return 3;
        // Lower than each operator, so a closing bracket lets the operators inside it reduce
        // first.
        case K::kOpen:
        case K::kClose: return 1;
        default: return 0;
    }
}

int Args(int code, int n, int dim) {
    switch (code) {
        case kFnSgrad:
        case kFnDot:
        case kFnFsc:
        case kFnD1fsc:
        case kFnD2fsc: return n == 2;
        case kFnStrain: return n >= 1 && n <= 3;
        case kFnTsc:
        case kFnDtsc: return n == 5;
        case kFnDelta:
        case kFnVelocity: return n == 3;
        // Takes either the entries for the structure's own dimension or a larger set: 4 (2 by 2)
        // or 9 in two dimensions, only 9 in three.
        case kFnTensor:
            if (dim == 1) return n == 1 || n == 4 || n == 9;
            if (dim == 2) return n == 4 || n == 9;
            if (dim == 3) return n == 9;
            return 0;
        // A symmetric tensor needs no repeated entries, so two dimensions take 3 values where the
        // full tensor takes 4, and three take 6 instead of 9.
        case kFnSTensor:
            if (dim == 1) return n == 1 || n == 3 || n == 6;
            if (dim == 2) return n == 3 || n == 6;
            if (dim == 3) return n == 6;
            return 0;
        // Refuses the plain call form; vector is accepted only with a component word, which rule 8
        // handles.
        case kFnVector: return 0;
        // The remaining functions take a single argument, and a code outside the table is refused.
        default: return code >= 0 && code < kFnCount && n == 1;
    }
}

int Reduce(TclInterp_cl& interp, ExprHost& host, ExprStack& stack, ExprParseType purpose,
           const Region& region, int dim, const Region* second) {
    // Slot 0 is the top of the stack. When a rule needs to know what follows an operand, t0 is
    // that lookahead and the operand sits in t1.
    ExprToken& t0 = stack.t(0);
    ExprToken& t1 = stack.t(1);
    ExprToken& t2 = stack.t(2);
    ExprToken& t3 = stack.t(3);

    // 1, 2: numbers, time and temperature.
    if (t0.kind == K::kNumber) {
        Replace(stack, 1, GlobalExpr.ConstMakeMatch(t0.number));
        return 1;
    }
    if (t0.kind == K::kSimVar) {
        Replace(stack, 1, GlobalExpr.SimMakeMatch(static_cast<SimType>(t0.code)));
        return 1;
    }
    // 3: a constant variable is inlined as its value.
    if (t0.kind == K::kSolution) {
        Expr* value;
        int k = constants::Value(interp, host, *t0.sol, purpose, region, value);
        // A negative result is an error, a positive one a constant with its value set, and 0 an
        // ordinary variable, which falls through and waits for its lookahead.
        if (k < 0) return -1;
        if (k > 0) {
            Replace(stack, 1, value);
            return 1;
        }
    }
    // 4-6: a variable becomes a leaf once the next token is not "(".
    if (t0.kind != K::kOpen) {
        if (t1.kind == K::kSolution) {
            // In an interface equation the leaf is tied to one region: the second region if given,
            // otherwise the interface itself.
            ExprModifier mod = region.isType(kInterface) ? kModRegion : kModNone;
            const Region& leafRegion = mod == kModRegion && second != nullptr ? *second : region;
            // Held because the lookahead must come off before the leaf can take the variable's
            // place, and those stack steps come before ownership is passed on.
            Held leaf(Leaf(host, *t1.sol, leafRegion, mod));
            ExprToken lookahead = stack.Pop();
            Replace(stack, 1, leaf.release());
            stack.Push(std::move(lookahead));
            return 1;
        }
        if (t0.kind == K::kCircuit) {
            Replace(stack, 1, GlobalExpr.CktMakeMatch(interp, *t0.node, t0.name));
            return 1;
        }
    }
    // 7: a function call with its arguments reduced to one operand.
    if (t0.kind == K::kClose && t1.IsOperand() && t2.kind == K::kOpen && t3.kind == K::kFunction) {
        int code = t3.code;
        Expr& arg = *t1.Node();
        // Tested before the argument count, which would also fail for vector but give a less
        // helpful message.
        if (code == kFnVector) {
            exprtcl::Append(interp, "vector takes a component and a value, as in vector(XX, value)");
            return -1;
        }
        if (!Args(code, ArgCount(arg), dim)) {
            exprtcl::Append(interp, "Wrong Number of Arguments for Function");
            return -1;
        }
        Expr* result;
        if (code == kFnTensor || code == kFnSTensor) {
            // A lone argument (allowed in one dimension) becomes a list of
            // one, since a tensor always groups an argument list.
            Expr* wrapped = nullptr;
            if (arg.type() != kComExpr) {
                ExprList one(1);
                one.append(0, arg);
                one.SetUnordered(false);
                wrapped = GlobalExpr.ComMakeMatch(one);
            }
            // Keeps the wrapper list alive while the tensor is built and drops this scope's hold
            // afterwards. With no wrapper it holds null.
            Held args(wrapped);
            result = new Tensor(wrapped != nullptr ? *wrapped : arg, dim, code == kFnSTensor ? 1 : 0);
        } else if ((code == kFnGradY && dim < 2) || (code == kFnGradZ && dim < 3)) {
            // Nothing varies along an axis the structure does not have, so the y gradient in one
            // dimension and the z gradient in one or two are 0.
            result = GlobalExpr.ConstMakeMatch(0.0);
        } else {
            result = GlobalExpr.FuncMakeMatch(static_cast<FnType>(code), arg, kModNone);
        }
        Replace(stack, 4, result);
        return 1;
    }
    // 8: strain or vector with a component chosen by a modifier word.
    ExprToken& t4 = stack.t(4);
    ExprToken& t5 = stack.t(5);
    if (t0.kind == K::kClose && t1.IsOperand() && t2.kind == K::kBinop && t2.code == ',' &&
        t3.kind == K::kModifier && t4.kind == K::kOpen && t5.kind == K::kFunction &&
        (t5.code == kFnStrain || t5.code == kFnVector)) {
        Replace(stack, 6,
                GlobalExpr.FuncMakeMatch(static_cast<FnType>(t5.code), *t1.Node(), t3.modifier));
        return 1;
    }
    // 9: Material(name) is 1 in that region and 0 elsewhere.
    if (t0.kind == K::kClose && t1.kind == K::kRegion && t2.kind == K::kOpen &&
        t3.kind == K::kFunction && t3.code == kFnMaterial) {
        // Decided while parsing: the name is compared with the region being parsed for, and the
        // node is a plain constant.
        Replace(stack, 4, GlobalExpr.ConstMakeMatch(*t1.region == region ? 1.0 : 0.0));
        return 1;
    }
    // 10: condition ? then : else, the else-branch ending at its first
    // complete operand.
    {
        // With the end token on top, the five tokens of the conditional lie one slot deeper. That
        // token is taken off first and put back last, so the caller still finds it on top.
        int e = t0.kind == K::kEnd ? 1 : 0;
        ExprToken& elseT = stack.t(e);
        ExprToken& colon = stack.t(e + 1);
        ExprToken& thenT = stack.t(e + 2);
        ExprToken& quest = stack.t(e + 3);
        ExprToken& condT = stack.t(e + 4);
        if (elseT.IsOperand() && colon.kind == K::kCond && colon.code == ':' && thenT.IsOperand() &&
            quest.kind == K::kCond && quest.code == '?' && condT.IsOperand()) {
            Held r(GlobalExpr.IFTEMakeMatch(*condT.Node(), *thenT.Node(), *elseT.Node()));
            ExprToken end;
            if (e == 1) end = stack.Pop();
            Replace(stack, 5, r.release());
            if (e == 1) stack.Push(std::move(end));
            return 1;
        }
    }
    // 11: a prefix sign before an operand that became one with a lookahead.
    if (t1.IsOperand() && t2.kind == K::kSign && !t3.IsOperand()) {
        // The token below the sign tells prefix from infix: in a - b an operand lies there, and
        // the sign is left for rule 14. Running before rule 14 makes a prefix sign bind first, so
        // -a * b is (-a) * b.
        Held r(GlobalExpr.Unary(static_cast<char>(t2.code), *t1.Node()));
        ExprToken lookahead = stack.Pop();
        Replace(stack, 2, r.release());
        stack.Push(std::move(lookahead));
        return 1;
    }
    // 12: a prefix sign after an operator, a bracket or at the start.
    if (t0.IsOperand() && t1.kind == K::kSign && (Precedence(t2) >= 1 || t2.kind == K::kStart)) {
        // The same test for an operand on top of the stack. Without the check on t2, the "-" in 8
        // - 3 would be taken as a prefix and the 8 left stranded.
        Replace(stack, 2, GlobalExpr.Unary(static_cast<char>(t1.code), *t0.Node()));
        return 1;
    }
    // 13: closing brackets.
    if (t0.kind == K::kClose && t2.kind == K::kOpen) {
        if (t1.kind == K::kModifier && t3.kind == K::kSolution) {
            const SolutionID& s = *t3.sol;
            // X, Y and Z pick a component, so they need a variable that has components.
            if (t1.modifier >= kModX && t1.modifier <= kModZ && !FactsOf(s).dim) {
                exprtcl::Append(interp, "Can't have a vector modifier for a scalar solution " + s.name());
                return -1;
            }
            Expr* value;
            int k = constants::Value(interp, host, s, purpose, region, value);
            if (k < 0) return -1;
            // A constant variable gives its value whatever the modifier; otherwise the leaf is
            // made with the modifier. Either way the node exists before the four tokens are
            // popped.
            Replace(stack, 4, k > 0 ? value : Leaf(host, s, region, t1.modifier));
            return 1;
        }
        if (t1.kind == K::kRegion && t3.kind == K::kSolution) {
            if (!region.isType(kInterface)) {
                exprtcl::Append(interp, "Can only append a material modifier at an interface material");
                return -1;
            }
            // The type test above is what makes this cast valid, so the two must stay in this
            // order.
            const auto& iface = static_cast<const Interface&>(region);
            const Region* named = t1.region;
            // The name may stand for the interface itself or one of its two sides; the sides are
            // compared by address.
            if (!(*named == region) && named != iface.first() && named != iface.second()) {
                exprtcl::Append(interp, " at interface, it can only be one of the interface components " +
                                            region.pdbName() + "\n");
                return -1;
            }
            Expr* value;
            int k = constants::Value(interp, host, *t3.sol, purpose, region, value);
            if (k < 0) return -1;
            Replace(stack, 4, k > 0 ? value : Leaf(host, *t3.sol, *named, kModRegion));
            return 1;
        }
        if (t1.IsOperand()) {
            // Moved out before the pops, and a pending list goes with it. So (a + b) + c goes on
            // with the list from inside the brackets.
            ExprToken operand = std::move(t1);
            ReplaceWith(stack, 3, std::move(operand));
            return 1;
        }
    }
    // 14: an infix operator, grouping from the left.
    if (t1.IsOperand() && (t2.kind == K::kSign || t2.kind == K::kBinop) && t3.IsOperand() &&
        Precedence(t0) <= Precedence(t2) && (Precedence(t0) > 0 || t0.kind == K::kEnd)) {
        // Reached when the next token binds no tighter than this operator. In 2 + 3 * 4 the "*"
        // (13) beats the "+" (12), so the sum waits and the result is 14. In 8 - 3 - 2 the
        // precedences are equal, so 8 - 3 goes first and the result is 3.
        char op = static_cast<char>(t2.code);
        Expr& right = *t1.Node();
        ExprToken result;
        switch (op) {
            case '+':
            case '-': result = SumStep(t3, op, right); break;
            case '*':
            case '/': result = PrdStep(t3, op, right); break;
            case '^': result.AdoptExpr(GlobalExpr.PowMakeMatch(*t3.Node(), right)); break;
            case ',': result = ComStep(t3, right); break;
            case '!':
            case '&':
            case '<':
            case '=':
            case '>':
            case 'g':
            case 'l':
            case '|': result.AdoptExpr(GlobalExpr.RelMakeMatch(*t3.Node(), op, right)); break;
            default: throw TervanError("unsupported binary operator");
        }
        // The result must be complete by now, since the operands it was made from are popped next.
        ExprToken lookahead = stack.Pop();
        ReplaceWith(stack, 3, std::move(result));
        stack.Push(std::move(lookahead));
        return 1;
    }
    return 0;
}
