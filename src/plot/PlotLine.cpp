#include "plot/PlotLine.h"

#include <cstring>
#include <ostream>

#include "shell/Shell.h"

PlotLine::PlotLine(const PlotLine& o) : xtol(o.xtol), ytol(o.ytol), argAxis(o.argAxis), valueAxis(o.valueAxis),
                                        chains_(o.chains_.capacity() > 0 ? o.chains_.capacity() : 4) {
    for (int i = 0; i < o.chains_.count(); ++i) {
        auto* c = new PlotSegDynamic(*o.chains_[i]);
        c->xtol = xtol;
        c->ytol = ytol;
        chains_.append(c);
    }
}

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
    for (int i = 0; i < chains_.count(); ++i) {
        chains_[i]->xtol = x;
        chains_[i]->ytol = y;
    }
}

void PlotLine::Condense() {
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

namespace {

bool SameLabel(const PlotSeg& s, const char* label) {
    const char* own = s.label() != nullptr ? s.label()->c_str() : "";
    return std::strcmp(own, label != nullptr ? label : "") == 0;
}

}  // namespace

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
    if (i >= c.count()) i = c.count() - 1;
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
