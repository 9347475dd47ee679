/*
 * Gives sums, products and argument lists their shared storage, comparison and printing. The base
 * constructor copies the entries into list_ with a hold on each, and only then does the subclass
 * register itself, because its hash mixes its own type code with the finished list. The signs live
 * in the list tags: '+' or '-' in a sum, '*' or '/' in a product, and 0 in an argument list, where
 * the position carries the meaning.
 */
#include "expr/ListExpr.h"

#include <ostream>

#include "expr/ExprStore.h"
#include "shell/Error.h"

// The entries are appended one by one, so settings of the source list such as its order flag do
// not come along; ComExpr sets that flag again.
ListExpr::ListExpr(const ExprList& entries) : list_(entries.count() > 2 ? entries.count() : 2) {
    for (int i = 0; i < entries.count(); ++i) {
        list_.append(entries.tag(i), *entries.node(i));
        Over(entries.node(i));
    }
}

// One non-scalar entry makes the whole list non-scalar; an empty list counts as scalar.
int ListExpr::isDouble() const {
    for (int i = 0; i < list_.count(); ++i)
        if (!list_.node(i)->isDouble()) return 0;
    return 1;
}

int ListExpr::NeedDeriv(const SolutionID& s) const {
    // This test comes first, so a node marked to be skipped answers 0 without looking at its
    // entries.
    if (SkipsDeriv()) return 0;
    for (int i = 0; i < list_.count(); ++i)
        if (list_.node(i)->NeedDeriv(s)) return 1;
    return 0;
}

void ListExpr::SetDC() {
    for (int i = 0; i < list_.count(); ++i) list_.node(i)->SetDC();
}

void ListExpr::SetTran() {
    for (int i = 0; i < list_.count(); ++i) list_.node(i)->SetTran();
}

void ListExpr::SetReal() {
    for (int i = 0; i < list_.count(); ++i) list_.node(i)->SetReal();
}

void ListExpr::SetImag() {
    for (int i = 0; i < list_.count(); ++i) list_.node(i)->SetImag();
}

SumExpr::SumExpr(const ExprList& terms) : ListExpr(terms) {
    Register(exprhash::Mix(kSumExpr, list_.Hash()));
}

bool SumExpr::operator==(const Expr& o) const {
    return o.type() == kSumExpr && static_cast<const SumExpr&>(o).list_ == list_;
}

void SumExpr::AddTerm(char sign, Expr& term) {
    // The sign is checked before anything changes, so a refused call leaves the sum as it was.
    if (sign != '+' && sign != '-') throw TervanError("bad sign added");
    list_.append(sign, term);
    // The hash covers the whole list, so it has to be renewed after the append; under the old one
    // the store could not find the sum by its new contents.
    GlobalExpr.Rehash(*this, exprhash::Mix(kSumExpr, list_.Hash()));
}

std::ostream& SumExpr::write(std::ostream& os) const {
    if (list_.empty()) return os << "0";
    for (int i = 0; i < list_.count(); ++i) {
        // A leading '+' is left out but a leading '-' is kept: +a -b prints as a-b, and -a +b as
        // -a+b.
        if (list_.tag(i) == '-')
            os << "-";
        else if (i > 0)
            os << "+";
        WriteWrapped(os, *list_.node(i));
    }
    return os;
}

void SumExpr::BuildText(std::string& out, int flag) const {
    if (list_.empty()) {
        out += "0";
        return;
    }
    for (int i = 0; i < list_.count(); ++i) {
        if (list_.tag(i) == '-')
            out += "-";
        else if (i > 0)
            out += "+";
        AppendWrapped(out, *list_.node(i), flag);
    }
}

PrdExpr::PrdExpr(const ExprList& factors) : ListExpr(factors) {
    Register(exprhash::Mix(kPrdExpr, list_.Hash()));
}

bool PrdExpr::operator==(const Expr& o) const {
    return o.type() == kPrdExpr && static_cast<const PrdExpr&>(o).list_ == list_;
}

std::ostream& PrdExpr::write(std::ostream& os) const {
    // Two passes gather the factors by sign, whatever their order in the list: *a /b *c /d prints
    // as a*c/ (b*d). The first pass also notes whether a second one is needed.
    bool first = true;
    bool divisors = false;
    for (int i = 0; i < list_.count(); ++i) {
        if (list_.tag(i) != '*') {
            divisors = true;
            continue;
        }
        if (!first) os << "*";
        WriteWrapped(os, *list_.node(i));
        first = false;
    }
    if (!divisors) return os;
    os << "/ (";
    // Starts the separators afresh, so that no "*" follows the opening bracket.
    first = true;
    for (int i = 0; i < list_.count(); ++i) {
        if (list_.tag(i) == '*') continue;
        if (!first) os << "*";
        WriteWrapped(os, *list_.node(i));
        first = false;
    }
    return os << ")";
}

void PrdExpr::BuildText(std::string& out, int flag) const {
    // Same two passes as in write, but into a string and with flag handed down to the entries, so
    // a change of format has to be made in both.
    bool first = true;
    bool divisors = false;
    for (int i = 0; i < list_.count(); ++i) {
        if (list_.tag(i) != '*') {
            divisors = true;
            continue;
        }
        if (!first) out += "*";
        AppendWrapped(out, *list_.node(i), flag);
        first = false;
    }
    if (!divisors) return;
    out += "/ (";
    first = true;
    for (int i = 0; i < list_.count(); ++i) {
        if (list_.tag(i) == '*') continue;
        if (!first) out += "*";
        AppendWrapped(out, *list_.node(i), flag);
        first = false;
    }
    out += ")";
}

namespace {

ExprList Untagged(const ExprList& args) {
    ExprList l(args.count());
    // Tags that come with the arguments are replaced by 0, so they cannot make two equal argument
    // lists differ.
    for (int i = 0; i < args.count(); ++i) l.append(0, *args.node(i));
    l.SetUnordered(false);
    return l;
}

}  // namespace

ComExpr::ComExpr(const ExprList& args) : ListExpr(Untagged(args)) {
    // The base class has built a new list, so the flag set in Untagged must be set again, and
    // before the hash is taken.
    list_.SetUnordered(false);
    Register(exprhash::Mix(kComExpr, list_.Hash()));
}

bool ComExpr::operator==(const Expr& o) const {
    if (o.type() != kComExpr) return false;
    const ExprList& other = static_cast<const ComExpr&>(o).list_;
    // The counts must agree first, as the loop indexes both lists by the same i. Entries are
    // compared in place, so (a , b) and (b , a) differ.
    if (other.count() != list_.count()) return false;
    for (int i = 0; i < list_.count(); ++i)
        if (*list_.node(i) != *other.node(i)) return false;
    return true;
}

std::ostream& ComExpr::write(std::ostream& os) const {
    if (list_.empty()) return os << "0";
    // The brackets belong to the list and are written even for one argument, in addition to those
    // of a function around it.
    os << "(";
    for (int i = 0; i < list_.count(); ++i) {
        if (i > 0) os << " , ";
        list_.node(i)->write(os);
    }
    return os << ")";
}

void ComExpr::BuildText(std::string& out, int flag) const {
    if (list_.empty()) {
        out += "0";
        return;
    }
    out += "(";
    for (int i = 0; i < list_.count(); ++i) {
        if (i > 0) out += " , ";
        list_.node(i)->AppendText(out, flag);
    }
    out += ")";
}
