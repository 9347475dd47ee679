/*
 * Edits, joins, measures and cuts point chains. The shared code works on points_, count_ and
 * capacity_ alone and gets room through the virtual Resize, so one set of operations serves both
 * the fixed array and the heap array. Code that adds points must call Resize before writing and
 * must not keep a pointer into points_ across that call. Coincide supplies the tolerance test that
 * single-point growth, Join, Included, Sort and Cut rest on.
 */
#include "plot/PlotSeg.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "shell/Shell.h"

void PlotSeg::Resize(int) { VESK_panic("PlotSeg::Base Class Resize!"); }

// Expects points_ to have room for o.count_ points already. The label is cloned into a new string,
// and since Join compares label pointers, a labelled copy does not join its source.
void PlotSeg::CopyFrom(const PlotSeg& o) {
    for (int i = 0; i < o.count_; ++i) points_[i] = o.points_[i];
    count_ = o.count_;
    label_ = o.label_ ? std::make_unique<std::string>(*o.label_) : nullptr;
    xtol = o.xtol;
    ytol = o.ytol;
}

// Room is requested by the source's capacity, not its count, so a fixed chain can take only
// sources whose capacity is at most 16.
PlotSeg& PlotSeg::operator=(const PlotSeg& o) {
    if (this == &o) return *this;
    Resize(o.capacity_);
    CopyFrom(o);
    return *this;
}

bool PlotSeg::Coincide(const Location& a, const Location& b) const {
    return std::fabs(a.x - b.x) < xtol && std::fabs(a.y - b.y) < ytol;
}

void PlotSeg::Append(const Location& p) {
    // A chain without storage has count and capacity both 0 and asks for Resize(0), which the
    // concrete chains turn into 16 places, so doubling from zero works.
    if (count_ == capacity_) Resize(2 * count_);
    if (count_ > 0 && (Coincide(p, points_[0]) || Coincide(p, points_[count_ - 1]))) return;
    points_[count_++] = p;
}

void PlotSeg::Insert(const Location& p) {
    if (count_ == capacity_) Resize(2 * count_);
    if (count_ > 0 && (Coincide(p, points_[0]) || Coincide(p, points_[count_ - 1]))) return;
    for (int i = count_; i > 0; --i) points_[i] = points_[i - 1];
    points_[0] = p;
    ++count_;
}

void PlotSeg::Append(const PlotSeg& o) {
    int n = o.count_;
    // Taking the larger of the two sizes covers a long addition: with capacity 16, 10 points held
    // and 30 to add, doubling gives 32 but 40 are needed.
    if (capacity_ < count_ + n) Resize(std::max(2 * capacity_, count_ + n));
    for (int i = 0; i < n; ++i) points_[count_ + i] = o.points_[i];
    count_ += n;
}

void PlotSeg::Insert(const PlotSeg& o) {
    int n = o.count_;
    if (capacity_ < count_ + n) Resize(std::max(2 * capacity_, count_ + n));
    // Runs from the back so that no point is overwritten before it has moved.
    for (int i = count_ - 1; i >= 0; --i) points_[i + n] = points_[i];
    for (int i = 0; i < n; ++i) points_[i] = o.points_[i];
    count_ += n;
}

void PlotSeg::Reverse() {
    for (int i = 0; i < count_ / 2; ++i) std::swap(points_[i], points_[count_ - 1 - i]);
}

int PlotSeg::Included(const PlotSeg& o) const {
    if (o.count_ != 2 || count_ < 2) return 0;
    const Location& a = o.points_[0];
    const Location& b = o.points_[1];
    // Only neighbouring points are compared, so an o that spans two segments of this chain does
    // not count as included.
    for (int k = 0; k + 1 < count_; ++k) {
        if (Coincide(points_[k], a)) {
            if (Coincide(points_[k + 1], b)) return 1;
        } else if (Coincide(points_[k], b)) {
            if (Coincide(points_[k + 1], a)) return 1;
        }
    }
    return 0;
}

void PlotSeg::Cut(int axis, double value, double tol) {
    if (axis != 0 && axis != 1) VESK_panic("can't cut a line at higher dimension");
    int other = (axis + 1) % 2;
    if (count_ < 2) {
        if (count_ == 1 && std::fabs(points_[0].get(axis) - value) < tol) {
            points_[0] = Location(points_[0].get(other), 0.0, 0.0);
        } else {
            count_ = 0;
        }
        return;
    }
    int n = 0;
    for (int j = 0; j + 1 < count_; ++j) {
        const Location a = points_[j];
        const Location b = points_[j + 1];
        double da = a.get(axis) - value;
        double db = b.get(axis) - value;
        if (std::fabs(da) < tol || std::fabs(db) < tol || da * db < 0.0) {
            // Linear interpolation along the segment. Cutting (0,0)-(10,20) at y = 5 gives 0 +
            // 5/20 * 10 = 2.5, stored as the point (2.5, 0, 0).
            double x = a.get(other) + (value - a.get(axis)) / (b.get(axis) - a.get(axis)) * (b.get(other) - a.get(other));
            // Results never overtake the segment being read: n <= j.
            points_[n++] = Location(x, 0.0, 0.0);
        }
    }
    int kept = 0;
    // Two segments that meet on the cut line both yield the shared point. Thinning removes the
    // second one, provided both tolerances are above zero.
    for (int i = 0; i < n; ++i)
        if (kept == 0 || !Coincide(points_[i], points_[kept - 1])) points_[kept++] = points_[i];
    count_ = kept;
}

void PlotSeg::Sort() {
    auto less = [](const Location& a, const Location& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    };
    for (int i = 0; i + 1 < count_; ++i)
        for (int j = i + 1; j < count_; ++j)
            if (less(points_[j], points_[i])) std::swap(points_[i], points_[j]);
    int kept = 0;
    // Each point is compared with the last one kept, not the last one read. With equal y, a
    // positive ytol and xtol 1, x values 0, 0.6 and 1.2 leave 0 and 1.2.
    for (int i = 0; i < count_; ++i)
        if (kept == 0 || !Coincide(points_[i], points_[kept - 1])) points_[kept++] = points_[i];
    count_ = kept;
}

void PlotSeg::DeleteFirst() {
    for (int i = 1; i < count_; ++i) points_[i - 1] = points_[i];
    --count_;
}

int PlotSeg::Join(PlotSeg& o) {
    // Compares pointers, so two unlabelled chains pass and a labelled one does not match an
    // unlabelled one.
    if (label_.get() != o.label_.get()) return 0;
    if (count_ == 0 || o.count_ == 0) return 0;
    const Location s0 = points_[0];
    const Location sN = points_[count_ - 1];
    const Location o0 = o.points_[0];
    const Location oN = o.points_[o.count_ - 1];
    // In each case o is turned so that the shared point lies at the seam, and o's copy of it is
    // dropped so that it isn't stored twice. Here A B C with A D E becomes E D A B C. The end
    // tests use this chain's tolerances, and o is left without its shared point, so the caller
    // should discard it after a join.
    if (Coincide(s0, o0)) {
        o.Reverse();
        o.DeleteLast();
        Insert(o);
    } else if (Coincide(s0, oN)) {
        o.DeleteLast();
        Insert(o);
    } else if (Coincide(sN, o0)) {
        o.DeleteFirst();
        Append(o);
    } else if (Coincide(sN, oN)) {
        o.DeleteLast();
        o.Reverse();
        Append(o);
    } else {
        return 0;
    }
    return 1;
}

double PlotSeg::ArcLength() const {
    double s = 0.0;
    for (int i = 0; i + 1 < count_; ++i) s += points_[i].Distance(points_[i + 1]);
    return s;
}

Location PlotSeg::Distance(double s) const {
    double walked = 0.0;
    for (int i = 0; i + 1 < count_; ++i) {
        double len = points_[i].Distance(points_[i + 1]);
        if (walked + len >= s) {
            // With segments of length 3 and 4 and s = 5, the second segment gives t = (5 - 3) / 4
            // = 0.5. A segment of zero length yields its start point instead of dividing by zero.
            double t = len > 0.0 ? (s - walked) / len : 0.0;
            return points_[i] + (points_[i + 1] - points_[i]) * t;
        }
        walked += len;
    }
    // The summed length may fall short of the caller's ArcLength-derived s
    // by rounding only.
    if (count_ > 0 && s - walked <= 1e-12 * std::max(walked, 1.0)) return points_[count_ - 1];
    VESK_panic("PlotSeg::Distance - walked off the end of the segment");
}

std::ostream& operator<<(std::ostream& os, const PlotSeg& s) {
    for (int i = 0; i < s.count(); ++i) os << s[i].x << " " << s[i].y << std::endl;
    return os;
}

PlotSegStatic::PlotSegStatic(int n) : PlotSegStatic() {
    if (n > 0) Resize(n);
}

// Tests the count and not the capacity, so a heap chain with a large capacity but at most 16
// points can be copied.
PlotSegStatic::PlotSegStatic(const PlotSeg& o) : PlotSegStatic() {
    if (o.count() > kRoom) VESK_panic("PlotSegStatic::Resize Error - insufficient space");
    capacity_ = kRoom;
    CopyFrom(o);
}

void PlotSegStatic::Resize(int n) {
    if (n > kRoom) VESK_panic("PlotSegStatic::Resize Error - insufficient space");
    capacity_ = kRoom;
}

PlotSegDynamic::PlotSegDynamic(int n) {
    if (n > 0) {
        capacity_ = std::max(n, 16);
        points_ = new Location[capacity_]();
    }
}

PlotSegDynamic::PlotSegDynamic(const PlotSeg& o) {
    capacity_ = std::max(o.count(), 16);
    points_ = new Location[capacity_]();
    CopyFrom(o);
}

void PlotSegDynamic::Resize(int n) {
    int cap = std::max(n, 16);
    // The new array is filled before the old one is released, since the points in use are read
    // from the old one.
    Location* p = new Location[cap]();
    // Assignment asks for the source's capacity, which may be below this
    // chain's count; the points beyond are overwritten anyway.
    count_ = std::min(count_, cap);
    for (int i = 0; i < count_; ++i) p[i] = points_[i];
    delete[] points_;
    points_ = p;
    capacity_ = cap;
}
