// The four kinds of data field: RealData (double), IntData (64-bit
// integer), BoolData (one byte) and LocationData (a Location), with their
// whole-field operations. Every operation walks the per-mesh arrays of the
// types the field is defined on; assignment, import, export, Range and set
// go element by element over the live elements of the meshes.
#ifndef TERVAN_FIELDS_DATAFIELDS_H
#define TERVAN_FIELDS_DATAFIELDS_H

#include <cassert>
#include <memory>
#include <utility>
#include <vector>

#include "fields/BaseData.h"
#include "fields/MeshValues.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

class Coordinate;

template <class Rules>
class TypedData : public BaseData {
public:
    using Value = typename Rules::Value;
    using Array = MeshValues<Rules>;

    // A field on element type `type` of every mesh of the structure, all
    // values zero; a null name makes it unnamed. Owned by the structure's
    // field list: always made with new.
    TypedData(FieldServer& fs, int type, const char* name);
    // An unnamed copy in src's structure: the same types and values.
    TypedData(const TypedData& src);
    ~TypedData() override;

    void AddElement(int type) override;
    void RemoveElement(int type) override;
    bool DefinedOn(int type) const override;
    int Type() const override { return Rules::kType; }
    void Resize(int type, const Mesh& m, int oldSize, int newSize) override;
    // Both elements must be of one type and one mesh (programming error).
    void Swap(const Element& a, const Element& b) override;
    void DataCopy(const Element& to, const Element& from) override;
    void DataClear(const Element& e) override;
    void UpdateMeshCnt(int type, int oldSize, int newSize) override;
    void AddNewMesh(int type, const Mesh& m) override;
    void CopyData(int type, int fromMesh, int fromSlot, int toMesh, int toSlot) override;

    // The element's value; the field must be defined on the element's type
    // and the element must hold a slot.
    // Inline: the solvers read and write fields node by node.
    Value& operator[](const Element& e) { return At(e)[e.Slot()]; }
    const Value& operator[](const Element& e) const { return std::as_const(At(e))[e.Slot()]; }
    // A node's type is known without asking the element.
    Value& operator[](const Node& n) { return At(Element::kNode, n)[n.Slot()]; }
    const Value& operator[](const Node& n) const { return std::as_const(At(Element::kNode, n))[n.Slot()]; }
    // Writes the element's value; writing the value every slot of a
    // uniform array holds leaves the array as it is.
    void Put(const Element& e, const Value& v) { At(e).Set(e.Slot(), v); }
    // The array of one type and mesh number; null when there is none.
    Array* MeshArray(int type, int meshIndex) const;

    // Takes the other field's types and the values of every live element.
    TypedData& operator=(const TypedData& o);
    // Every slot of every array.
    TypedData& operator=(const Value& v);
    // Exchanges the arrays slot by slot; o must be defined on every type
    // this field is.
    void Swap(TypedData& o);
    // Smallest and largest value over the live elements; lo and hi stay
    // untouched when there is none.
    void Range(Value& lo, Value& hi) const;
    // Slot-wise arithmetic with another field, which must be defined on
    // every type this one is ("Element mismatch in RealData" etc.,
    // TervanError, nothing changed).
    TypedData& operator+=(const TypedData& o);
    TypedData& operator-=(const TypedData& o);
    void Accumulate(const TypedData& o, double factor);
    TypedData& operator+=(const Value& v);
    TypedData& operator-=(const Value& v);
    TypedData& operator*=(double f);
    TypedData& operator/=(double f);
    // Every node on the point takes the value (the field must be defined on
    // nodes).
    void set(const Coordinate& c, const Value& v);

    // Number of live elements over every mesh and defined type.
    long ValueCount() const;

protected:
    // Calls f(element) for every live element of every mesh, per defined
    // type in the order node, edge, face, volume.
    template <class F>
    void ForEachElement(F f) const;

private:
    void CheckCovers(const TypedData& o) const;
    Array& At(const Element& e) const { return At(e.Type(), e); }
    Array& At(int type, const Element& e) const {
        const size_t mesh = static_cast<size_t>(e.mesh()->Index());
        assert(DefinedOn(type) && mesh < tables_[type].size() && tables_[type][mesh] != nullptr);
        Array& a = *tables_[type][mesh];
        assert(e.Slot() >= 0 && e.Slot() < a.size());
        return a;
    }

    std::vector<std::unique_ptr<Array>> tables_[4];
    bool defined_[4] = {false, false, false, false};
};

extern template class TypedData<fieldrules::Real>;
extern template class TypedData<fieldrules::Int>;
extern template class TypedData<fieldrules::Bool>;
extern template class TypedData<fieldrules::Vector>;

class RealData : public TypedData<fieldrules::Real> {
public:
    RealData(FieldServer& fs, int type, const char* name) : TypedData(fs, type, name) {}
    RealData(const RealData& o) : TypedData(o) {}
    // An unnamed field on one type, its values imported from v.
    RealData(const double* v, long n, FieldServer& fs, int type);
    RealData& operator=(const RealData& o) {
        TypedData::operator=(o);
        return *this;
    }
    using TypedData::operator=;

    // The values of the live elements, in field order (meshes in order, per
    // mesh the defined types node to volume, elements in list order), from
    // or into an array of n numbers. An array shorter than ValueCount() is
    // refused (TervanError, nothing changed).
    void Import(const double* v, long n);
    void Export(double* v, long n) const;
};

class IntData : public TypedData<fieldrules::Int> {
public:
    IntData(FieldServer& fs, int type, const char* name) : TypedData(fs, type, name) {}
    IntData(const IntData& o) : TypedData(o) {}
    IntData& operator=(const IntData& o) {
        TypedData::operator=(o);
        return *this;
    }
    using TypedData::operator=;
};

class BoolData : public TypedData<fieldrules::Bool> {
public:
    BoolData(FieldServer& fs, int type, const char* name) : TypedData(fs, type, name) {}
    BoolData(const BoolData& o) : TypedData(o) {}
    BoolData& operator=(const BoolData& o) {
        TypedData::operator=(o);
        return *this;
    }
    using TypedData::operator=;
};

class LocationData : public TypedData<fieldrules::Vector> {
public:
    LocationData(FieldServer& fs, int type, const char* name) : TypedData(fs, type, name) {}
    LocationData(const LocationData& o) : TypedData(o) {}
    LocationData& operator=(const LocationData& o) {
        TypedData::operator=(o);
        return *this;
    }
    using TypedData::operator=;
};

#endif
