/*
 * Holds a curve as a set of point chains, joins chains whose ends meet, and reads values off it by
 * linear interpolation. Append copies segments in, Condense merges them, and evaluate then looks
 * for the chain that covers a position. It remembers that chain and segment in cached_ and
 * cachedIndex_, so a run of nearby positions needs little searching. Code that removes a chain has
 * to clear cached_ if it points there. The lookup relies on points ascending along argAxis within
 * a chain.
 */
#include "plot/PlotLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>
#include <ostream>

#include "shell/Shell.h"

// Each chain is copied to a new object, so joining or deleting chains in one line leaves the other
// intact. The copies take the line's tolerances, not those their originals carried.
PlotLine::PlotLine(const PlotLine& o) : xtol(o.xtol), ytol(o.ytol), argAxis(o.argAxis), valueAxis(o.valueAxis),
                                        chains_(o.chains_.capacity() > 0 ? o.chains_.capacity() : 4) {
    for (int i = 0; i < o.chains_.count(); ++i) {
        auto* c = new PlotSegDynamic(*o.chains_[i]);
        c->xtol = xtol;
        c->ytol = ytol;
        chains_.append(c);
    }
}

// A segment that an existing chain already includes is dropped; otherwise a copy is stored and the
// caller keeps s.
void PlotLine::Append(PlotSeg& s) {
    for (int i = 0; i < chains_.count(); ++i)
        if (chains_[i]->Included(s)) return;
    auto* c = new PlotSegDynamic(s);
    c->xtol = xtol;
    c->ytol = ytol;
    chains_.append(c);
}

void PlotLine::SetTolerance(double x, double y) {
    xtol = x;
    ytol = y;
    // The chains carry their own tolerances, and Condense falls back to the slower CondenseDirect
    // when these differ.
    for (int i = 0; i < chains_.count(); ++i) {
        chains_[i]->xtol = x;
        chains_[i]->ytol = y;
    }
}

// Restarts from the first pair after each join, because removing a chain shifts the indexes and
// the grown chain may now meet others. It ends when a full pass joins nothing; the chain with the
// lower index survives.
void PlotLine::CondenseDirect() {
    bool joined = true;
    while (joined) {
        joined = false;
        for (int a = 0; a < chains_.count() && !joined; ++a)
            for (int b = a + 1; b < chains_.count(); ++b) {
                PlotSeg* other = chains_[b];
                if (chains_[a]->Join(*other)) {
                    if (cached_ == other) cached_ = nullptr;
                    chains_.subtract(other);
                    joined = true;
                    break;
                }
            }
    }
}

// After the scan has passed chain a without a join, no earlier chain joins
// any later one. A join of a with b changes only a, so the next scan's
// first join is the smallest earlier c that joins a (which then takes a's
// place), and otherwise a's first later partner: both found among the
// chains with an end in the cells around a's ends.
void PlotLine::Condense() {
    const int n = chains_.count();
    if (n < 2) return;
    // The grid of cells below has a single cell size, so it works only when all chains share their
    // tolerances.
    for (int i = 0; i < n; ++i)
        if (chains_[i]->xtol != chains_[0]->xtol || chains_[i]->ytol != chains_[0]->ytol) return CondenseDirect();
    const double tx = chains_[0]->xtol, ty = chains_[0]->ytol;
    if (!(tx > 0.0) || !(ty > 0.0)) return;  // no two points coincide

    using Cell = std::pair<long long, long long>;
    struct CellHash {
        size_t operator()(const Cell& c) const {
            return std::hash<long long>()(c.first * 1000003LL) ^ std::hash<long long>()(c.second);
        }
    };
    // Cells are one tolerance wide, so points within a tolerance of each other lie in the same or
    // adjacent cells: with tx 0.1, x = 0.19 falls in cell 1 and 0.21 in cell 2. The clamp keeps
    // the conversion to long long in range, where it would otherwise be undefined, and leaves room
    // for the steps of one cell in partner.
    auto cellOf = [&](const Location& p) {
        double cx = std::floor(p.x / tx), cy = std::floor(p.y / ty);
        const double lim = 4e18;
        cx = std::max(-lim, std::min(lim, cx));
        cy = std::max(-lim, std::min(lim, cy));
        return Cell(static_cast<long long>(cx), static_cast<long long>(cy));
    };
    std::unordered_map<Cell, std::vector<int>, CellHash> cells;
    std::vector<PlotSeg*> seg(n);
    std::vector<char> alive(n, 1);
    // Entries are never removed when a chain grows or is absorbed. A lookup may thus meet outdated
    // ones, which partner filters by testing alive and the chain's present ends.
    auto enter = [&](int i) {
        if (seg[i]->count() == 0) return;
        cells[cellOf(seg[i]->First())].push_back(i);
        Cell l = cellOf(seg[i]->Last());
        if (l != cellOf(seg[i]->First())) cells[l].push_back(i);
    };
    for (int i = 0; i < n; ++i) {
        seg[i] = chains_[i];
        enter(i);
    }
    auto ends = [](const PlotSeg& a, const PlotSeg& b) {
        return a.Coincide(a.First(), b.First()) || a.Coincide(a.First(), b.Last()) ||
               a.Coincide(a.Last(), b.First()) || a.Coincide(a.Last(), b.Last());
    };
    // The smallest chain index below (or above) a whose Join with a (or a's
    // with it) would succeed; -1 when none.
    auto partner = [&](int a, bool below) {
        int best = -1;
        const PlotSeg& s = *seg[a];
        if (s.count() == 0) return best;
        for (const Location* p : {&s.First(), &s.Last()}) {
            Cell c = cellOf(*p);
            for (long long dx = -1; dx <= 1; ++dx)
                for (long long dy = -1; dy <= 1; ++dy) {
                    auto it = cells.find(Cell(c.first + dx, c.second + dy));
                    if (it == cells.end()) continue;
                    for (int k : it->second) {
                        if (!alive[k] || k == a || (below ? k > a : k < a)) continue;
                        if (best >= 0 && k >= best) continue;
                        if (seg[k]->count() == 0 || seg[k]->label() != s.label()) continue;
                        if (ends(below ? *seg[k] : s, below ? s : *seg[k])) best = k;
                    }
                }
        }
        return best;
    };

    // Chain a keeps absorbing later chains until none fits. With chains spanning 0 to 1, 2 to 3
    // and 1 to 2, chain 0 first takes chain 2, then reaches 2 and takes chain 1.
    int a = 0;
    while (a < n) {
        if (!alive[a]) {
            ++a;
            continue;
        }
        int b = partner(a, false);
        if (b < 0) {
            ++a;
            continue;
        }
        seg[a]->Join(*seg[b]);
        alive[b] = 0;
        enter(a);
        // The grown chain is offered to the earlier ones too; the lower index takes it over and
        // the scan goes on from there, as a restart from the first pair would.
        for (int c = partner(a, true); c >= 0; c = partner(a, true)) {
            seg[c]->Join(*seg[a]);
            alive[a] = 0;
            a = c;
            enter(a);
        }
    }
    // Survivors keep their relative order, which evaluate depends on when it treats the first and
    // last chains as the ends of the curve.
    PlotSegSeq kept(n);
    for (int i = 0; i < n; ++i) {
        if (alive[i]) {
            kept.append(seg[i]);
            continue;
        }
        if (cached_ == seg[i]) cached_ = nullptr;
        delete seg[i];
    }
    static_cast<PlotSegBag&>(chains_) = kept;
}

namespace {

// A null label counts as the empty one, so a caller passing null matches unlabelled chains.
bool SameLabel(const PlotSeg& s, const char* label) {
    const char* own = s.label() != nullptr ? s.label()->c_str() : "";
    return std::strcmp(own, label != nullptr ? label : "") == 0;
}

}  // namespace

// Prefers a chain that covers the position and has the label, then one that covers it under
// another label. Outside the curve the position is moved to the near end of the first or last
// chain: if the first chain starts at 2, position 1 gives the value at 2. A position no chain
// covers and neither end takes in leads to the panic.
double PlotLine::evaluate(double position, const char* label) {
    auto arg = [this](const Location& p) { return p.get(argAxis); };
    PlotSeg* chosen = nullptr;
    PlotSeg* fallback = nullptr;
    if (cached_ != nullptr && cached_->count() > 0 && arg(cached_->First()) <= position &&
        position <= arg(cached_->Last())) {
        if (SameLabel(*cached_, label))
            chosen = cached_;
        else
            fallback = cached_;
    }
    if (chosen == nullptr) {
        for (int i = 0; i < chains_.count(); ++i) {
            PlotSeg* s = chains_[i];
            if (s == cached_ || s->count() == 0) continue;
            if (arg(s->First()) - xtol <= position && arg(s->Last()) + xtol >= position) {
                if (SameLabel(*s, label)) {
                    chosen = s;
                    break;
                }
                if (fallback == nullptr) fallback = s;
            }
        }
    }
    if (chosen == nullptr) chosen = fallback;
    if (chosen == nullptr && chains_.count() > 0) {
        PlotSeg* candidate = nullptr;
        PlotSeg* first = chains_[0];
        PlotSeg* last = chains_[chains_.count() - 1];
        if (first->count() > 0 && position - xtol <= arg(first->First())) {
            position = arg(first->First());
            candidate = first;
        }
        if (last->count() > 0 && position + xtol >= arg(last->Last())) {
            position = arg(last->Last());
            chosen = last;
        } else {
            chosen = candidate;
        }
    }
    if (chosen == nullptr || chosen->count() == 0) VESK_panic("in eval for plotline at this point we should have a ps");

    const PlotSeg& c = *chosen;
    int i = 0;
    if (chosen == cached_) i = cachedIndex_;
    // The chain may have changed since the index was stored, so the index is brought back into
    // range.
    if (i >= c.count()) i = c.count() - 1;
    // Walks from the remembered segment in either direction. With points at 0, 1, 2, 3 and
    // position 1.5, a start at 0 or at 3 stops at index 1, and t becomes 0.5.
    if (arg(c[i]) > position) {
        while (i > 0 && arg(c[i]) > position) --i;
    } else {
        // Stop at the last segment: beyond the chain's end its last segment
        // is extended.
        while (i + 2 < c.count() && arg(c[i + 1]) < position) ++i;
    }
    cached_ = chosen;
    cachedIndex_ = i;
    if (i + 1 >= c.count()) return c[i].get(valueAxis);
    double den = arg(c[i + 1]) - arg(c[i]);
    // Two points at the same argument form a vertical step; the left one's value is returned
    // instead of dividing by zero.
    if (den == 0.0) return c[i].get(valueAxis);
    double t = (position - arg(c[i])) / den;
    return t * c[i + 1].get(valueAxis) + (1.0 - t) * c[i].get(valueAxis);
}

std::ostream& operator<<(std::ostream& os, const PlotLine& l) {
    for (int i = 0; i < l.Count(); ++i) {
        if (i > 0) os << std::endl;
        os << l.Chain(i);
    }
    return os;
}
