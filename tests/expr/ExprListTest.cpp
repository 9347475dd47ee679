/*
 * Takes ExprList through its working life: lists are filled by append or Adopt, brought to normal
 * form by Simplify, compared, and edited by subtract and replace. Short lists are checked through
 * the text that Show writes, which makes tags and order visible. Long random lists are checked
 * entry by entry against Reference, a slow model working on plain pairs. Equal nodes are shared
 * through GlobalExpr, so that check can compare pointers, as long as the model's products stay
 * held meanwhile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ExprFixture.h"
#include "expr/ConstExpr.h"
#include "expr/ExprList.h"
#include "expr/ListExpr.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

class ExprListTest : public ExprFixture {
protected:
    // The base runs first: Parse needs its interpreter and material, and the node count it takes
    // must not include the leaves made here.
    void SetUp() override {
        ExprFixture::SetUp();
        for (const char* n : {"a", "b", "c", "d"}) host.AddField(n);
        for (const char* n : {"a", "b", "c", "d"}) leaf[n[0] - 'a'].reset(Parse(n));
        x.reset(GlobalExpr.DataMakeMatch(1, nullptr));
    }
    void TearDown() override {
        // The destructors of these members run only after TearDown, so they are emptied here,
        // before the base compares the node counts.
        for (Hold& h : leaf) h.reset();
        x.reset();
        ExprFixture::TearDown();
    }
    // The result carries one reference. Adopt takes that reference over, while append is used for
    // nodes that a Hold keeps.
    Expr* Const(double v) { return GlobalExpr.ConstMakeMatch(v); }

    // The list as "tag text" pairs.
    static std::string Show(const ExprList& l) {
        std::string s;
        for (int i = 0; i < l.count(); ++i) s += std::string(1, l.tag(i) ? l.tag(i) : '0') + l.node(i)->Text() + " ";
        return s;
    }

    Hold leaf[4];
    Hold x;
};

TEST_F(ExprListTest, SimplifyFoldsFlattensCancelsAndSorts) {
    ExprList prd;
    prd.Adopt('*', Const(2));
    prd.append('*', *x);
    prd.Adopt('/', Const(4));
    // 2 * x / 4 folds its constants to 0.5, which sorts ahead of the coordinate.
    prd.Simplify();
    EXPECT_EQ(Show(prd), "*0.5 *coord_x ");

    ExprList zero;
    zero.append('*', *x);
    zero.Adopt('*', Const(0));
    zero.append('/', *leaf[0]);
    // A zero factor replaces the whole product, the divisor included, so one entry is left.
    zero.Simplify();
    EXPECT_EQ(Show(zero), "*0 ");

    ExprList inner;
    inner.append('+', *leaf[0]);
    inner.append('-', *leaf[1]);
    Hold sum(GlobalExpr.SumMakeMatch(inner));
    ExprList outer;
    outer.append('-', *sum);
    // -(a-b) opens to -a+b, and '+' entries sort before '-' entries.
    outer.Simplify();
    EXPECT_EQ(Show(outer), "+b -a ");

    ExprList cancel;
    cancel.append('+', *x);
    cancel.append('+', *leaf[1]);
    cancel.append('-', *x);
    cancel.Simplify();
    EXPECT_EQ(Show(cancel), "+b ");

    // A sum of a shared sum with itself stays as long as the shared one.
    Hold twice(GlobalExpr.SumMakeMatch(inner));
    ExprList doubled;
    doubled.append('+', *twice);
    doubled.append('+', *twice);
    doubled.append('+', *x);
    // Opening both sums gives +a -b +a -b +x. Repeats are gathered per tag, so the two -b become
    // -(2*b).
    doubled.Simplify();
    EXPECT_EQ(Show(doubled), "+coord_x +2*a -2*b ");

    ExprList mixed;
    mixed.append('+', *x);
    mixed.append('*', *x);
    // Sum and product tags cannot share a list; append accepts the mixture and Simplify rejects
    // it.
    EXPECT_THROW(mixed.Simplify(), TervanError);
}

TEST_F(ExprListTest, SumsCompareAsMultisetsArgumentListsByPosition) {
    ExprList ab, ba;
    ab.append('+', *leaf[0]);
    ab.append('-', *leaf[1]);
    ba.append('-', *leaf[1]);
    ba.append('+', *leaf[0]);
    EXPECT_TRUE(ab == ba);
    ExprList other;
    other.append('-', *leaf[0]);
    other.append('+', *leaf[1]);
    EXPECT_FALSE(ab == other);
    // From here position counts: the first entries, +a and -b, already differ.
    ab.SetUnordered(false);
    ba.SetUnordered(false);
    EXPECT_FALSE(ab == ba);
}

TEST_F(ExprListTest, RemovingANodeTheListDoesNotHoldWarns) {
    ExprList l;
    l.append('+', *leaf[0]);
    out::Capture cap;
    l.subtract(*leaf[1]);
    EXPECT_EQ(cap.out, "Warning expression not found\n\tb\n");
    EXPECT_EQ(l.count(), 1);
    l.replace(*leaf[0], *leaf[2]);
    EXPECT_EQ(Show(l), "+c ");
    l.subtract(*leaf[2]);
    EXPECT_TRUE(l.empty());
}

// The pairwise rules applied literally: the first pair i < j of opposite
// tags and equal nodes goes, again and again; the entries equal to an
// earlier one of the same tag join it as count * node; then a stable sort.
// The products made are held in `made`.
std::vector<std::pair<char, Expr*>> Reference(std::vector<std::pair<char, Expr*>> v, std::vector<Hold>& made) {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < v.size() && !again; ++i)
            for (size_t j = i + 1; j < v.size(); ++j)
                if (v[i].first != v[j].first && *v[i].second == *v[j].second) {
                    // The later entry goes first; erasing i before j would shift j down by one.
                    v.erase(v.begin() + static_cast<long>(j));
                    v.erase(v.begin() + static_cast<long>(i));
                    again = true;
                    break;
                }
    }
    std::vector<std::pair<char, Expr*>> kept;
    std::vector<int> count;
    for (const auto& e : v) {
        size_t k = 0;
        while (k < kept.size() && !(kept[k].first == e.first && *kept[k].second == *e.second)) ++k;
        // Both vectors grow together, so count[k] belongs to kept[k]: +a +b +a gives two entries
        // with counts 2 and 1.
        if (k == kept.size()) kept.push_back(e), count.push_back(0);
        ++count[k];
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        if (count[k] < 2) continue;
        ExprList f;
        f.Adopt('*', GlobalExpr.ConstMakeMatch(count[k]));
        f.append('*', *kept[k].second);
        // The result keeps bare pointers to these products, so the caller must let `made` outlive
        // it.
        made.emplace_back(GlobalExpr.PrdMakeMatch(f));
        kept[k].second = made.back().get();
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& p, const auto& q) {
        if (p.first != q.first) return p.first < q.first;
        if (p.second->type() != q.second->type()) return p.second->type() < q.second->type();
        return *p.second < *q.second;
    });
    return kept;
}

// Long lists take the hashed path; it must give what the pairwise rules
// give, and compare like them.
TEST_F(ExprListTest, LongListsCancelAndCompareLikeShortOnes) {
    // Entries 0 and 4 are both exp(a) but carry different modifiers, so they are different nodes.
    std::vector<Hold> pool;
    for (int i = 0; i < 6; ++i) pool.emplace_back(GlobalExpr.FuncMakeMatch(kFnExp, *leaf[i % 4], static_cast<ExprModifier>(i)));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<char, Expr*>> entries;
        ExprList l;
        // Six nodes with two tags allow 12 different entries, so 40 draws are certain to contain
        // repeats.
        for (int i = 0; i < 40; ++i) {
            char t = rng() % 2 ? '+' : '-';
            Expr* e = pool[rng() % pool.size()].get();
            entries.emplace_back(t, e);
            l.append(t, *e);
        }
        ExprList shuffled;
        std::vector<std::pair<char, Expr*>> perm = entries;
        std::shuffle(perm.begin(), perm.end(), rng);
        for (auto& p : perm) shuffled.append(p.first, *p.second);
        EXPECT_TRUE(l == shuffled);
        shuffled.append('+', *x);
        EXPECT_FALSE(l == shuffled);

        l.Simplify();
        std::vector<Hold> made;
        auto want = Reference(entries, made);
        // The loop below indexes `want` by the list's count, so a mismatch has to stop the test
        // here.
        ASSERT_EQ(l.count(), static_cast<int>(want.size()));
        for (int i = 0; i < l.count(); ++i) {
            EXPECT_EQ(l.tag(i), want[static_cast<size_t>(i)].first);
            EXPECT_EQ(l.node(i), want[static_cast<size_t>(i)].second);
        }
    }
}

}  // namespace
