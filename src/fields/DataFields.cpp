/*
 * Stores field values per element type and per mesh, and keeps that storage in step with the
 * meshes of a structure. Each of the four element types has a table of arrays indexed by mesh
 * number, and an element's slot picks its value within the array. Table entries can be null, so
 * the bulk operations test them before use. Whole-field arithmetic works array by array, while
 * Range, Import and Export walk the elements through ForEachElement, whose order defines the
 * layout of imported and exported vectors. Operations between two fields first check that the
 * other covers the same element types.
 */
#include "fields/DataFields.h"

#include <cassert>
#include <string>
#include <utility>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Shell.h"

template <class Rules>
TypedData<Rules>::TypedData(FieldServer& fs, int type, const char* name) : BaseData(fs) {
    assert(type >= Element::kNode && type <= Element::kVolume);
    AddElement(type);
    SetName(name);
}

// The assignment creates the tables for the element types the source has, so nothing is allocated
// here separately.
template <class Rules>
TypedData<Rules>::TypedData(const TypedData& src) : BaseData(src) {
    *this = src;
}

template <class Rules>
TypedData<Rules>::~TypedData() = default;

template <class Rules>
void TypedData<Rules>::AddElement(int type) {
    // A type that is already defined keeps its values; going on would replace its arrays.
    if (defined_[type]) return;
    auto& table = tables_[type];
    table.clear();
    // The table is sized for the largest mesh count and indexed by Mesh::Index. Entries without a
    // mesh stay null.
    table.resize(static_cast<size_t>(MaxSize()));
    for (Mesh* m : server().meshes())
        table[static_cast<size_t>(m->Index())] = std::make_unique<Array>(SpaceRequired(type, *m));
    defined_[type] = true;
}

template <class Rules>
void TypedData<Rules>::RemoveElement(int type) {
    if (!defined_[type]) return;
    tables_[type].clear();
    defined_[type] = false;
}

template <class Rules>
bool TypedData<Rules>::DefinedOn(int type) const {
    return type >= Element::kNode && type <= Element::kVolume && defined_[type];
}

// Returns null for an undefined type, a mesh number out of range or an empty entry, so callers
// need just one test. DefinedOn comes first because it also guards the index into tables_.
template <class Rules>
typename TypedData<Rules>::Array* TypedData<Rules>::MeshArray(int type, int meshIndex) const {
    if (!DefinedOn(type) || meshIndex < 0 || meshIndex >= static_cast<int>(tables_[type].size())) return nullptr;
    return tables_[type][static_cast<size_t>(meshIndex)].get();
}

template <class Rules>
void TypedData<Rules>::Resize(int type, const Mesh& m, int, int newSize) {
    if (Array* a = MeshArray(type, m.Index())) a->Resize(newSize);
}

// Exchanges the values of two elements, for example those in slots 3 and 7 of one array. Both must
// share type and mesh because a single array does the exchange; a mismatch panics even when the
// field is not defined on that type.
template <class Rules>
void TypedData<Rules>::Swap(const Element& a, const Element& b) {
    if (a.Type() != b.Type()) VESK_panic(std::string("element type mismatch in ") + Rules::kName + "::Swap");
    if (a.mesh() != b.mesh()) VESK_panic(std::string("mesh mismatch in ") + Rules::kName + "::Swap");
    if (!DefinedOn(a.Type())) return;
    At(a).SwapSlots(a.Slot(), b.Slot());
}

template <class Rules>
void TypedData<Rules>::DataCopy(const Element& to, const Element& from) {
    // A negative slot holds no value, so there is nothing to copy. Only the target's type is
    // tested: the source must be of a type the field is defined on too.
    if (!DefinedOn(to.Type()) || to.Slot() < 0 || from.Slot() < 0) return;
    // as_const selects the read-only operator[], so reading the source does not go through write
    // access.
    At(to).Set(to.Slot(), std::as_const(At(from))[from.Slot()]);
}

template <class Rules>
void TypedData<Rules>::DataClear(const Element& e) {
    if (!DefinedOn(e.Type()) || e.Slot() < 0) return;
    At(e).Set(e.Slot(), Rules::Zero());
}

// Growing a table from 3 to 5 leaves entries 3 and 4 null until AddNewMesh fills them. The table
// must be grown first, since AddNewMesh indexes it without a range check.
template <class Rules>
void TypedData<Rules>::UpdateMeshCnt(int type, int, int newSize) {
    if (DefinedOn(type)) tables_[type].resize(static_cast<size_t>(newSize));
}

template <class Rules>
void TypedData<Rules>::AddNewMesh(int type, const Mesh& m) {
    if (DefinedOn(type)) tables_[type][static_cast<size_t>(m.Index())] = std::make_unique<Array>(SpaceRequired(type, m));
}

template <class Rules>
void TypedData<Rules>::CopyData(int type, int fromMesh, int fromSlot, int toMesh, int toSlot) {
    Array* from = MeshArray(type, fromMesh);
    Array* to = MeshArray(type, toMesh);
    if (from == nullptr || to == nullptr) return;
    to->Set(toSlot, std::as_const(*from)[fromSlot]);
}

// Visits mesh by mesh and, within a mesh, nodes, edges, faces and volumes, skipping undefined
// types. ValueCount, Import and Export rely on this one order, so changing it changes the meaning
// of external vectors.
template <class Rules>
template <class F>
void TypedData<Rules>::ForEachElement(F f) const {
    for (Mesh* m : server().meshes()) {
        if (DefinedOn(Element::kNode))
            for (Node* n : m->Nodes()) f(*n);
        if (DefinedOn(Element::kEdge))
            for (Edge* e : m->Edges()) f(*e);
        if (DefinedOn(Element::kFace))
            for (Face* x : m->Faces()) f(*x);
        if (DefinedOn(Element::kVolume))
            for (Volume* v : m->Volumes()) f(*v);
    }
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator=(const TypedData& o) {
    if (this == &o) return *this;
    BaseData::operator=(o);
    // Brings the set of defined types in line with the source before any value is copied, so the
    // element copies below find their arrays.
    for (int k = 0; k < 4; ++k) {
        if (o.DefinedOn(k) && !DefinedOn(k)) AddElement(k);
        if (!o.DefinedOn(k) && DefinedOn(k)) RemoveElement(k);
    }
    // Per array: where every live element of the source holds one value and
    // this array is uniform, it becomes uniform with that value (free slots
    // hold stale values anyway); any other is copied element by element.
    for (Mesh* m : server().meshes()) {
        const int index = m->Index();
        auto copy = [&](int type, const auto& elements) {
            if (!DefinedOn(type)) return;
            Array* a = MeshArray(type, index);
            const Array* b = o.MeshArray(type, index);
            // The sizes must agree as well as the target being uniform; otherwise the copy goes
            // element by element.
            if (a != nullptr && b != nullptr && a->isUniform() && a->size() == b->size()) {
                if (b->isUniform()) {
                    a->Fill(b->uniform());
                    return;
                }
                if (elements.count() == 0) return;
                // If the live elements hold 5, 5, 5 and a free slot still holds 9, the source
                // array is not uniform, yet the target can be filled with 5. The scan stops at the
                // first value that differs.
                const Value& first = o[*elements[0]];
                bool same = true;
                for (const Element* e : elements)
                    if (!Array::Same(o[*e], first)) {
                        same = false;
                        break;
                    }
                if (same) {
                    a->Fill(first);
                    return;
                }
            }
            for (const Element* e : elements) (*this)[*e] = o[*e];
        };
        copy(Element::kNode, m->Nodes());
        copy(Element::kEdge, m->Edges());
        copy(Element::kFace, m->Faces());
        copy(Element::kVolume, m->Volumes());
    }
    return *this;
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator=(const Value& v) {
    for (int k = 0; k < 4; ++k)
        for (auto& a : tables_[k])
            if (a) a->Fill(v);
    return *this;
}

// The test runs one way: a field on nodes accepts an operand on nodes and edges and ignores the
// edges, while the reverse throws. Callers run it before touching any value, so a refusal leaves
// both fields unchanged.
template <class Rules>
void TypedData<Rules>::CheckCovers(const TypedData& o) const {
    for (int k = 0; k < 4; ++k)
        if (DefinedOn(k) && !o.DefinedOn(k))
            throw TervanError(std::string("Element mismatch in ") + Rules::kName, {"TERVAN", "FIELD"});
}

template <class Rules>
void TypedData<Rules>::Swap(TypedData& o) {
    CheckCovers(o);
    BaseData::operator=(o);
    for (int k = 0; k < 4; ++k) {
        if (!DefinedOn(k)) continue;
        // Arrays are paired by mesh number up to the shorter table, and a pair with a null side is
        // skipped. Types that only `o` has keep their values.
        for (size_t i = 0; i < tables_[k].size() && i < o.tables_[k].size(); ++i)
            if (tables_[k][i] && o.tables_[k][i]) tables_[k][i]->Swap(*o.tables_[k][i]);
    }
}

// Over the live elements only: free slots hold stale values.
template <class Rules>
void TypedData<Rules>::Range(Value& lo, Value& hi) const {
    // The first live value sets both ends: for the values 4, 1, 7 the range goes from 4..4 to 1..4
    // and then 1..7. With no live element, lo and hi keep what the caller put in them.
    bool first = true;
    ForEachElement([&](const Element& e) {
        if (e.Slot() < 0) return;
        const Value& v = (*this)[e];
        if (first) {
            lo = hi = v;
            first = false;
            return;
        }
        if (Rules::Less(v, lo)) lo = v;
        if (Rules::Less(hi, v)) hi = v;
    });
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator+=(const TypedData& o) {
    CheckCovers(o);
    for (int k = 0; k < 4; ++k) {
        if (!DefinedOn(k)) continue;
        for (size_t i = 0; i < tables_[k].size() && i < o.tables_[k].size(); ++i)
            if (tables_[k][i] && o.tables_[k][i]) tables_[k][i]->Add(*o.tables_[k][i]);
    }
    return *this;
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator-=(const TypedData& o) {
    CheckCovers(o);
    for (int k = 0; k < 4; ++k) {
        if (!DefinedOn(k)) continue;
        for (size_t i = 0; i < tables_[k].size() && i < o.tables_[k].size(); ++i)
            if (tables_[k][i] && o.tables_[k][i]) tables_[k][i]->Sub(*o.tables_[k][i]);
    }
    return *this;
}

// The factor is handed to each array together with its operand, so no scaled copy of the whole
// field is built.
template <class Rules>
void TypedData<Rules>::Accumulate(const TypedData& o, double factor) {
    CheckCovers(o);
    for (int k = 0; k < 4; ++k) {
        if (!DefinedOn(k)) continue;
        for (size_t i = 0; i < tables_[k].size() && i < o.tables_[k].size(); ++i)
            if (tables_[k][i] && o.tables_[k][i]) tables_[k][i]->Accumulate(*o.tables_[k][i], factor);
    }
}

// Applies to every array of every defined type, without looking at single elements. The other
// operators with a single value or factor work the same way.
template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator+=(const Value& v) {
    for (int k = 0; k < 4; ++k)
        for (auto& a : tables_[k])
            if (a) a->Add(v);
    return *this;
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator-=(const Value& v) {
    for (int k = 0; k < 4; ++k)
        for (auto& a : tables_[k])
            if (a) a->Sub(v);
    return *this;
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator*=(double f) {
    for (int k = 0; k < 4; ++k)
        for (auto& a : tables_[k])
            if (a) a->Mul(f);
    return *this;
}

template <class Rules>
TypedData<Rules>& TypedData<Rules>::operator/=(double f) {
    for (int k = 0; k < 4; ++k)
        for (auto& a : tables_[k])
            if (a) a->Div(f);
    return *this;
}

template <class Rules>
void TypedData<Rules>::set(const Coordinate& c, const Value& v) {
    if (!DefinedOn(Element::kNode))
        throw TervanError(std::string(Rules::kName) + " field is not defined on nodes", {"TERVAN", "FIELD"});
    // Several nodes can share one point, as where materials meet, and all of them receive the
    // value.
    for (Node* n : c.nodes()) (*this)[*n] = v;
}

template <class Rules>
long TypedData<Rules>::ValueCount() const {
    long n = 0;
    ForEachElement([&](const Element&) { ++n; });
    return n;
}

// The member definitions are in this source file, so other files can link only against the
// instances listed here. A new rules type needs its own line.
template class TypedData<fieldrules::Real>;
template class TypedData<fieldrules::Int>;
template class TypedData<fieldrules::Bool>;
template class TypedData<fieldrules::Vector>;

namespace {

// The number of live elements of one type in the structure.
long CountOfType(FieldServer& fs, int type) {
    long n = 0;
    for (Mesh* m : fs.meshes()) {
        switch (type) {
        case Element::kNode: n += m->Nodes().count(); break;
        case Element::kEdge: n += m->Edges().count(); break;
        case Element::kFace: n += m->Faces().count(); break;
        case Element::kVolume: n += m->Volumes().count(); break;
        default: break;
        }
    }
    return n;
}

TervanError ShortVector(long n, long needed) {
    return TervanError("vector of " + std::to_string(n) + " values is shorter than the field's " +
                           std::to_string(needed) + " values",
                       {"TERVAN", "FIELD"});
}

// The structure, once the vector is known to be long enough: a short one is
// refused before the field is entered in the structure.
FieldServer& CheckedLength(FieldServer& fs, int type, long n) {
    long needed = CountOfType(fs, type);
    // A longer vector is accepted: with five nodes, 4 values are refused, and of 6 the last is
    // ignored.
    if (n < needed) throw ShortVector(n, needed);
    return fs;
}

}  // namespace

// The length check runs while the base constructor's arguments are evaluated, before any part of
// the field is built. Import then repeats it against the finished field.
RealData::RealData(const double* v, long n, FieldServer& fs, int type)
    : TypedData(CheckedLength(fs, type, n), type, nullptr) {
    Import(v, n);
}

void RealData::Import(const double* v, long n) {
    long needed = ValueCount();
    // Checked before the first write, so a short vector leaves the field unchanged and is not read
    // past its end.
    if (n < needed) throw ShortVector(n, needed);
    long i = 0;
    // With two meshes of 3 nodes each and a field on nodes, v[0] to v[2] go to the first mesh and
    // v[3] to v[5] to the second.
    ForEachElement([&](const Element& e) { (*this)[e] = v[i++]; });
}

// Writes in the order Import reads, so an exported vector can be imported again as long as the
// meshes have not changed. Entries beyond the needed count are left alone, and a buffer that is
// too short is refused before anything is written.
void RealData::Export(double* v, long n) const {
    long needed = ValueCount();
    if (n < needed) throw ShortVector(n, needed);
    long i = 0;
    ForEachElement([&](const Element& e) { v[i++] = (*this)[e]; });
}
