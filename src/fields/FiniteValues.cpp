/*
 * Searches fields for a NaN or an infinity and words a message with the field, the value and the
 * place. Both FirstNonFinite overloads scan through the FirstIn template, which hands back the
 * offending element and the text of its value. ElementPlace then turns that element into a
 * position and, if its mesh has one, a region name.
 */
#include "fields/FiniteValues.h"

#include <cmath>
#include <sstream>
#include <type_traits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Options.h"

namespace {

// Indexed by Element::Type(), so the order must follow kNode to kVolume.
const char* const kKindName[4] = {"node", "edge", "face", "volume"};

bool Finite(double v) { return std::isfinite(v); }
bool Finite(const Location& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The first value of field d on the elements of type `type` of f that is
// not finite: its element and the text of the value.
template <class Data>
const Element* FirstIn(FieldServer& f, const Data& d, int type, std::string& value) {
    // Writes value only when it returns true, so the caller's string stays as it was if nothing is
    // found.
    auto check = [&](const Element* e) -> bool {
        if (e == nullptr) return false;
        const auto& v = d[*e];
        if (Finite(v)) return false;
        // Chosen at compile time, since a double has no x, y or z. A vector is shown whole even if
        // one component is bad, as in (0.5, nan, 0).
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>) {
            value = NonFiniteText(v);
        } else {
            value = "(" + NonFiniteText(v.x) + ", " + NonFiniteText(v.y) + ", " + NonFiniteText(v.z) + ")";
        }
        return true;
    };
    for (Mesh* m : f.meshes()) {
        if (m == nullptr) continue;
        switch (type) {
        case Element::kNode:
            for (Node* e : m->Nodes())
                if (check(e)) return e;
            break;
        case Element::kEdge:
            for (Edge* e : m->Edges())
                if (check(e)) return e;
            break;
        case Element::kFace:
            for (Face* e : m->Faces())
                if (check(e)) return e;
            break;
        default:
            for (Volume* e : m->Volumes())
                if (check(e)) return e;
            break;
        }
    }
    return nullptr;
}

}  // namespace

std::string NonFiniteText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Reached for the finite components of a vector that has a bad one.
    std::ostringstream os;
    os << v;
    return os.str();
}

std::string PositionText(const Location& at, int dimension) {
    // With a scale of 1e-4, a stored x of 5e-6 prints as 0.05.
    const double scale = simopts.lengthScale;
    std::ostringstream os;
    os << "x = " << at.x / scale;
    if (dimension >= 2) os << ", y = " << at.y / scale;
    if (dimension >= 3) os << ", z = " << at.z / scale;
    os << " " << simopts.unitName;
    return os.str();
}

std::string ElementPlace(const Element& e) {
    const Mesh& m = *e.mesh();
    std::string text = std::string("the ") + kKindName[e.Type()] + " at " +
                       PositionText(e.position(), m.server().dimension());
    if (m.region() != nullptr) text += " in " + FieldServer::RegionOf(m).pdbName();
    return text;
}

std::string FirstNonFinite(FieldServer& f) {
    for (BaseData* d : f.fields()) {
        if (d == nullptr) continue;
        for (int type = Element::kNode; type <= Element::kVolume; ++type) {
            if (!d->Store(type)) continue;
            std::string value;
            const Element* e = nullptr;
            // Fields of other types match neither branch and leave e null, so they are passed
            // over.
            if (d->Type() == FieldServer::kRealData)
                e = FirstIn(f, *static_cast<const RealData*>(d), type, value);
            else if (d->Type() == FieldServer::kVectorData)
                e = FirstIn(f, *static_cast<const LocationData*>(d), type, value);
            if (e != nullptr) return "the field " + d->name() + " is " + value + " at " + ElementPlace(*e);
        }
    }
    return std::string();
}

// Scans the nodes without asking for the store flag, and calls a field that has no name
// "computed".
std::string FirstNonFinite(FieldServer& f, const RealData& d) {
    std::string value;
    const Element* e = FirstIn(f, d, Element::kNode, value);
    if (e == nullptr) return std::string();
    return "the field " + (d.HasName() ? d.name() : std::string("computed")) + " is " + value + " at " +
           ElementPlace(*e);
}
