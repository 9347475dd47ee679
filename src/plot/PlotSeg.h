// Point chains (polylines) of three-dimensional points. Two points of a
// chain coincide when their x coordinates differ by less than the chain's x
// tolerance and their y coordinates by less than its y tolerance (both
// strict; z is never compared); with zero tolerances no two points
// coincide. A chain refuses to grow by a point that coincides with its
// first or last point.
//
// PlotSeg is the base; the storage belongs to the concrete chains:
// PlotSegStatic holds at most 16 points inside the object (no heap, for the
// contour code that refills one chain per grid face), PlotSegDynamic grows
// on the heap.
#ifndef TERVAN_PLOT_PLOTSEG_H
#define TERVAN_PLOT_PLOTSEG_H

#include <iosfwd>
#include <memory>
#include <string>

#include "mesh/Location.h"
#include "shell/Container.h"

class PlotSeg {
public:
    PlotSeg() = default;
    virtual ~PlotSeg() = default;
    // The base holds no storage of its own: ends the run ("PlotSeg::Base
    // Class Resize!").
    virtual void Resize(int n);

    // Resize to the source's capacity, then copy the points, count, label
    // and tolerances.
    PlotSeg& operator=(const PlotSeg& o);
    // Identity of the objects, not of their points.
    bool operator==(const PlotSeg& o) const { return this == &o; }
    bool operator!=(const PlotSeg& o) const { return this != &o; }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    Location& operator[](int i) { return points_[i]; }
    const Location& operator[](int i) const { return points_[i]; }
    const Location& First() const { return points_[0]; }
    const Location& Last() const { return points_[count_ - 1]; }

    // The label (null: none). Labels join only when they are the same
    // object, so two labelled copies never join.
    const std::string* label() const { return label_.get(); }
    void SetLabel(const std::string& text) { label_ = std::make_unique<std::string>(text); }

    // Whether a and b coincide under this chain's tolerances.
    bool Coincide(const Location& a, const Location& b) const;

    // A point at the end or at the front, refused when it coincides with
    // the first or the last point.
    void Append(const Location& p);
    void Insert(const Location& p);
    // All points of another chain at the end or at the front, untested.
    void Append(const PlotSeg& o);
    void Insert(const PlotSeg& o);
    void Reverse();
    // 1 when o is a two-point chain lying along one segment of this chain
    // (either direction), else 0.
    int Included(const PlotSeg& o) const;
    // Replaces the chain by the points (other coordinate, 0, 0) where it
    // meets the line axis = value (axis 0 or 1), thinned of coincident
    // neighbours. Points within tol of the line count as on it.
    void Cut(int axis, double value, double tol);
    // Orders the points by x, y, z (exactly) and drops coincident
    // neighbours.
    void Sort();
    // Both expect at least one point.
    void DeleteLast() { --count_; }
    void DeleteFirst();
    // Joins o onto this chain when an end of each coincides and their
    // labels match; 1 when joined (o changed then), else 0 (o unchanged).
    int Join(PlotSeg& o);
    // Sum of the segment lengths; 0 for fewer than two points.
    double ArcLength() const;
    // The point at arc length s along the chain. At the chain's length (up
    // to rounding) the last point; beyond it the run ends.
    Location Distance(double s) const;

    double xtol = 0.0;
    double ytol = 0.0;

protected:
    // Copies points, count, label and tolerances of o (capacity suffices).
    void CopyFrom(const PlotSeg& o);
    void MakeRoom(int n) {
        if (capacity_ < n) Resize(n);
    }

    Location* points_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    std::unique_ptr<std::string> label_;
};

// Writes "x y" per point and a line end (flushed) after each.
std::ostream& operator<<(std::ostream& os, const PlotSeg& s);

class PlotSegStatic : public PlotSeg {
public:
    static constexpr int kRoom = 16;

    PlotSegStatic() { points_ = room_; }
    explicit PlotSegStatic(int n);
    // A source of more than 16 points ends the run.
    PlotSegStatic(const PlotSeg& o);
    PlotSegStatic(const PlotSegStatic& o) : PlotSegStatic(static_cast<const PlotSeg&>(o)) {}
    PlotSegStatic& operator=(const PlotSegStatic& o) {
        PlotSeg::operator=(o);
        return *this;
    }
    // More than 16 ends the run ("PlotSegStatic::Resize Error -
    // insufficient space"); otherwise the capacity becomes 16.
    void Resize(int n) override;

private:
    Location room_[kRoom];
};

class PlotSegDynamic : public PlotSeg {
public:
    PlotSegDynamic() = default;
    explicit PlotSegDynamic(int n);
    PlotSegDynamic(const PlotSeg& o);
    PlotSegDynamic(const PlotSegDynamic& o) : PlotSegDynamic(static_cast<const PlotSeg&>(o)) {}
    PlotSegDynamic& operator=(const PlotSegDynamic& o) {
        PlotSeg::operator=(o);
        return *this;
    }
    ~PlotSegDynamic() override { delete[] points_; }
    // Capacity max(n, 16); the points in use are kept.
    void Resize(int n) override;
};

TERVAN_CONTAINERS(PlotSeg);

#endif
