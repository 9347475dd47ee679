// Named masks: up to 20 rectangles and 20 circles in the y-z plane of the
// surface, positive (the shapes cover) or negative (the shapes are the
// openings). They live for the whole run in DefinedMasks; the implant and
// etch steps find them by name and publish one through CurrentMask for the
// duration of a step.
#ifndef TERVAN_TOPOGRAPHY_MASK_H
#define TERVAN_TOPOGRAPHY_MASK_H

#include <memory>
#include <string>
#include <vector>

#include "doping/SurfaceMask.h"
#include "mesh/Location.h"
#include "shell/Command.h"

class MaskClass : public SurfaceMask {
public:
    enum MaskType { kPositive = 0, kNegative = 1 };
    static constexpr int kMaxShapes = 20;

    MaskClass(const std::string& name, MaskType polarity) : name_(name), polarity_(polarity) {}

    // Stores a rectangle (corners in either order; only y and z count; the
    // thickness is kept and read by nothing). A 21st rectangle is refused
    // with TervanError "overflow of mask rectangle buffer", nothing stored.
    void AddRectangle(const Location& first, const Location& second, double thick);
    // The same for a circle of the centre and radius.
    void AddCircle(const Location& centre, double radius);
    // Drops every shape; name and polarity stay.
    void Clear() { rects_.clear(); circles_.clear(); }

    // Covered: inside a closed rectangle, or within Location::epsilon of it,
    // or strictly inside a circle, for a positive mask; the opposite for a
    // negative one. NaN counts as outside.
    bool Masked(const Location& p) const override;
    // B moved back along the segment towards A until it leaves the mask's
    // rectangles (circles take no part).
    Location Masked(const Location& a, const Location& b) const;

    const std::string& name() const override { return name_; }
    MaskType polarity() const { return polarity_; }

    struct Rect {
        Location first, second;
        double thick;
    };
    struct Circle {
        Location centre;
        double radius;
    };
    const std::vector<Rect>& rectangles() const { return rects_; }
    const std::vector<Circle>& circles() const { return circles_; }

private:
    bool InRect(const Rect& r, const Location& p) const;

    std::string name_;
    MaskType polarity_;
    std::vector<Rect> rects_;
    std::vector<Circle> circles_;
};

// Every defined mask, in definition order (owning).
std::vector<std::unique_ptr<MaskClass>>& DefinedMasks();

// The first mask of that exact name, or null.
MaskClass* FindMaskClass(const std::string& name);

// Makes FindMaskClass the lookup of the doping and level-set libraries.
void InstallMasks();

// Handler of the `mask` command.
int mask_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
