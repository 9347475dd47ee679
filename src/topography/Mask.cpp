/*
 * Keeps the list of named masks, answers whether a point is covered, and handles the command that
 * edits the list. The command converts lengths to internal units before it stores a shape, so the
 * point tests work in those units and a listing divides them back. Other code reaches a mask by
 * name through the lookup installed by InstallMasks, which searches the same list.
 */
#include "topography/Mask.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

const char* const kOverflow = "overflow of mask rectangle buffer";

}  // namespace

void MaskClass::AddRectangle(const Location& first, const Location& second, double thick) {
    // Tested before the push, and rectangles and circles are counted apart: a full set of one kind
    // does not block the other.
    if (static_cast<int>(rects_.size()) >= kMaxShapes) throw TervanError(kOverflow, {"TERVAN", "MASK", name_});
    rects_.push_back({first, second, thick});
}

void MaskClass::AddCircle(const Location& centre, double radius) {
    if (static_cast<int>(circles_.size()) >= kMaxShapes) throw TervanError(kOverflow, {"TERVAN", "MASK", name_});
    circles_.push_back({centre, radius});
}

bool MaskClass::InRect(const Rect& r, const Location& p) const {
    // A NaN product compares false: outside.
    return (r.second.y - p.y) * (r.first.y - p.y) <= 0.0 && (r.second.z - p.z) * (r.first.z - p.z) <= 0.0;
}

namespace {

// Within [a, b] (either order) widened by eps on both sides; NaN is outside.
bool InRange(double a, double b, double v, double eps) {
    return std::fmin(a, b) - eps <= v && v <= std::fmax(a, b) + eps;
}

}  // namespace

bool MaskClass::Masked(const Location& p) const {
    bool inside = false;
    // Grid points meant to lie on an edge may miss it by rounding: a point
    // within the geometric tolerance of a rectangle counts as covered.
    const double eps = Location::epsilon;
    for (const Rect& r : rects_)
        if (InRange(r.first.y, r.second.y, p.y, eps) && InRange(r.first.z, r.second.z, p.z, eps)) inside = true;
    // Strict and without tolerance, unlike the rectangles: a circle of radius zero covers nothing.
    for (const Circle& c : circles_)
        if (std::hypot(p.y - c.centre.y, p.z - c.centre.z) < c.radius) inside = true;
    // With no shapes at all, a positive mask covers nothing and a negative one everything.
    return polarity_ == kPositive ? inside : !inside;
}

Location MaskClass::Masked(const Location& a, const Location& b) const {
    Location r = b;
    // Together with the same test after each move, this keeps the length divided by below above
    // the tolerance.
    if ((a - b).Length() <= Location::epsilon) return r;
    // Each move takes r at least a tenth of the tolerance closer to A along
    // the segment, so the walk ends; the bound guards rounding.
    for (int guard = 0; guard < 100000; ++guard) {
        bool moved = false;
        for (const Rect& rect : rects_) {
            if (!InRect(rect, r)) continue;
            const double y1 = rect.first.y, z1 = rect.first.z, y2 = rect.second.y, z2 = rect.second.z;
            // The corners run around the rectangle, so each one and its successor, modulo 4, span
            // one edge.
            const double cy[4] = {y1, y1, y2, y2};
            const double cz[4] = {z1, z2, z2, z1};
            Location d = a - r;
            for (int k = 0; k < 4 && !moved; ++k) {
                double py = cy[k], pz = cz[k];
                double ey = cy[(k + 1) % 4] - py, ez = cz[(k + 1) % 4] - pz;
                double det = d.z * ey - d.y * ez;
                // Zero when the path runs parallel to this edge in the y-z plane, or does not move
                // in that plane at all.
                if (det == 0.0) continue;
                // Solves r + t*d = corner + s*edge in y and z. For a rectangle from (0,0) to
                // (1,1), r at (0.5,0.5) and A at (2.5,0.5), the edge at y = 1 gives det = 2, t =
                // 0.25 and s = 0.5, so the path leaves at y = 1.
                double t = (ey * (pz - r.z) - ez * (py - r.y)) / det;
                double s = (d.y * (pz - r.z) - d.z * (py - r.y)) / det;
                // The crossing must lie strictly between r and A and strictly between the corners;
                // the negated form also skips NaN.
                if (!(t > 0.0 && t < 1.0 && s > 0.0 && s < 1.0)) continue;
                Location n = r + d * t;
                double len = d.Length();
                // The small push past the edge is needed because InRect counts the edge itself as
                // inside.
                r = n + d * ((Location::epsilon / 10.0) / len);
                moved = true;
            }
            // Starts again from the first rectangle, since the moved point may now lie in one
            // already passed over.
            if (moved) break;
        }
        // Either no rectangle holds r, or no edge is crossed on the way to A, as when both lie in
        // the same rectangle.
        if (!moved) return r;
        if ((a - r).Length() <= Location::epsilon) return r;
    }
    return r;
}

std::vector<std::unique_ptr<MaskClass>>& DefinedMasks() {
    // The list holds pointers, so a MaskClass* stays valid while masks are added; clearing the
    // list ends it.
    static std::vector<std::unique_ptr<MaskClass>> masks;
    return masks;
}

MaskClass* FindMaskClass(const std::string& name) {
    for (auto& m : DefinedMasks())
        if (m->name() == name) return m.get();
    return nullptr;
}

void InstallMasks() {
    InstallMaskLookup([](const std::string& name) -> SurfaceMask* { return FindMaskClass(name); });
}

// Every shape is checked before the mask list changes: a refused command
// leaves the masks as they were.
int mask_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "mask");
    UserParamList& list = parse.List();
    auto* lst = new UserParamBool("list", 0, "list all masks", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear the mask list", 0, list);
    auto* name = new UserParamString("name", nullptr, "name of the mask", 0, list);
    auto* negative = new UserParamBool("negative", 0, "positive or negative?", 0, list);
    auto* left = new UserParamFloat("left", -1.0, "left edge", 0, list);
    auto* right = new UserParamFloat("right", 1.0, "right edge", 0, list);
    auto* front = new UserParamFloat("front", -1.0, "front edge", 0, list);
    auto* back = new UserParamFloat("back", 1.0, "back edge", 0, list);
    auto* thick = new UserParamFloat("thick", 1.0, "thickness of mask", 0, list);
    auto* radius = new UserParamFloat("r", 1.0, "radius of a circular mask", 0, list);
    auto* cy = new UserParamFloat("cy", 0.0, "center y location of circular mask", 0, list);
    auto* cz = new UserParamFloat("cz", 0.0, "center z location of circular mask", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "mask");
    if (code != 0) return code;

    auto given = [](UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    std::optional<std::string> text = name->GivenText();
    // Null both for no name and for an unknown one; `text` tells the two apart below.
    MaskClass* m = text ? FindMaskClass(*text) : nullptr;
    const double scale = simopts.lengthScale;

    if (given(lst)) {
        if (m != nullptr) {
            ti.AppendResult(m->name(), "\n");
            for (const MaskClass::Rect& r : m->rectangles()) {
                char buf[200];
                snprintf(buf, sizeof buf, "\t(%e %e)\t(%e %e)\n", r.first.y / scale, r.first.z / scale,
                         r.second.y / scale, r.second.z / scale);
                ti.AppendResult(buf);
            }
        } else {
            // An unknown name also lands here and gets the names of the defined masks.
            for (auto& d : DefinedMasks()) ti.AppendResult(d->name(), " ");
        }
        return TCL_OK;
    }
    if (given(clear)) {
        if (m != nullptr) {
            // A named clear empties the mask but leaves it defined, whereas a clear without a name
            // deletes the masks themselves.
            m->Clear();
            return TCL_OK;
        }
        // Without this refusal a mistyped name would go on to delete the whole list.
        if (text) throw TervanError("mask: no mask named " + *text, {"TERVAN", "MASK", *text});
        DefinedMasks().clear();
        return TCL_OK;
    }
    if (!text) throw TervanError("mask: a mask needs a name", {"TERVAN", "MASK"});
    std::unique_ptr<MaskClass> fresh;
    if (m == nullptr) {
        // Polarity is read just at creation; adding a shape to an existing mask ignores
        // `negative`.
        fresh = std::make_unique<MaskClass>(*text, given(negative) ? MaskClass::kNegative : MaskClass::kPositive);
        m = fresh.get();
    }
    // Giving `r` selects a circle and leaves the edge options unused. Otherwise a rectangle is
    // stored, by default from -1 to 1 on both axes before scaling.
    if (radius->IsSpecified())
        m->AddCircle(Location(0.0, cy->FloatValue() * scale, cz->FloatValue() * scale), radius->FloatValue() * scale);
    else
        m->AddRectangle(Location(0.0, left->FloatValue() * scale, front->FloatValue() * scale),
                        Location(0.0, right->FloatValue() * scale, back->FloatValue() * scale),
                        thick->FloatValue() * scale);
    // A new mask joins the list after its shape is stored; if adding the shape throws, `fresh`
    // frees it.
    if (fresh) DefinedMasks().push_back(std::move(fresh));
    return TCL_OK;
}
