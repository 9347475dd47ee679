// The storage under the data fields: for one field, one element type and
// one mesh, an array with one value per value slot of that mesh and type.
// Its length always equals the slot capacity of the mesh's slot manager;
// the manager grows every array when it grows.
//
// The value rules of the four kinds:
//  - real: double arithmetic;
//  - integer: 64-bit sums and differences; scaling and accumulation in
//    double, truncated toward zero (clamped to the 64-bit range);
//  - boolean (one byte): sums and differences modulo 256; scaling and
//    accumulation in double, truncated toward zero, low eight bits kept;
//  - vector (Location): componentwise; ordered by x, then y, then z.
#ifndef TERVAN_FIELDS_MESHVALUES_H
#define TERVAN_FIELDS_MESHVALUES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mesh/Element.h"
#include "mesh/Location.h"

namespace fieldrules {

// Truncates toward zero into the 64-bit range (NaN gives 0).
inline int64_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

struct Real {
    using Value = double;
    static constexpr const char* kName = "RealData";
    static constexpr int kType = 1;
    static Value Zero() { return 0.0; }
    static Value Add(Value a, Value b) { return a + b; }
    static Value Sub(Value a, Value b) { return a - b; }
    static Value Mul(Value a, double f) { return a * f; }
    static Value Div(Value a, double f) { return a / f; }
    static Value Acc(Value a, Value b, double f) { return a + b * f; }
    static bool Less(Value a, Value b) { return a < b; }
};

struct Int {
    using Value = int64_t;
    static constexpr const char* kName = "IntData";
    static constexpr int kType = 2;
    static Value Zero() { return 0; }
    // Wrapping 64-bit arithmetic, without signed overflow.
    static Value Add(Value a, Value b) { return static_cast<Value>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
    static Value Sub(Value a, Value b) { return static_cast<Value>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
    static Value Mul(Value a, double f) { return Truncate(static_cast<double>(a) * f); }
    static Value Div(Value a, double f) { return Truncate(static_cast<double>(a) / f); }
    static Value Acc(Value a, Value b, double f) { return Truncate(static_cast<double>(b) * f + static_cast<double>(a)); }
    static bool Less(Value a, Value b) { return a < b; }
};

struct Bool {
    using Value = unsigned char;
    static constexpr const char* kName = "BoolData";
    static constexpr int kType = 4;
    static Value Zero() { return 0; }
    static Value Low8(int64_t v) { return static_cast<Value>(static_cast<uint64_t>(v) & 0xFFu); }
    static Value Add(Value a, Value b) { return static_cast<Value>((a + b) & 0xFF); }
    static Value Sub(Value a, Value b) { return static_cast<Value>((a - b) & 0xFF); }
    static Value Mul(Value a, double f) { return Low8(Truncate(a * f)); }
    static Value Div(Value a, double f) { return Low8(Truncate(a / f)); }
    static Value Acc(Value a, Value b, double f) { return Low8(Truncate(a + b * f)); }
    static bool Less(Value a, Value b) { return a < b; }
};

struct Vector {
    using Value = Location;
    static constexpr const char* kName = "LocationData";
    static constexpr int kType = 3;
    static Value Zero() { return Location(); }
    static Value Add(const Value& a, const Value& b) { return a + b; }
    static Value Sub(const Value& a, const Value& b) { return a - b; }
    static Value Mul(const Value& a, double f) { return a * f; }
    static Value Div(const Value& a, double f) { return a / f; }
    static Value Acc(const Value& a, const Value& b, double f) { return a + b * f; }
    static bool Less(const Value& a, const Value& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

}  // namespace fieldrules

// One field's values for one element type on one mesh, indexed by slot.
template <class Rules>
class MeshValues {
public:
    using Value = typename Rules::Value;

    // `size` zero values (the mesh's current slot capacity).
    explicit MeshValues(int size) : values_(static_cast<size_t>(size), Rules::Zero()) {}

    int size() const { return static_cast<int>(values_.size()); }
    Value& operator[](int slot) { return values_[static_cast<size_t>(slot)]; }
    const Value& operator[](int slot) const { return values_[static_cast<size_t>(slot)]; }
    Value* data() { return values_.data(); }

    void Fill(const Value& v) {
        for (Value& x : values_) x = v;
    }
    void Assign(const MeshValues& o) {
        size_t n = Common(o);
        for (size_t i = 0; i < n; ++i) values_[i] = o.values_[i];
    }
    void Swap(MeshValues& o) {
        size_t n = Common(o);
        for (size_t i = 0; i < n; ++i) std::swap(values_[i], o.values_[i]);
    }
    void Add(const Value& v) {
        for (Value& x : values_) x = Rules::Add(x, v);
    }
    void Sub(const Value& v) {
        for (Value& x : values_) x = Rules::Sub(x, v);
    }
    void Add(const MeshValues& o) {
        size_t n = Common(o);
        for (size_t i = 0; i < n; ++i) values_[i] = Rules::Add(values_[i], o.values_[i]);
    }
    void Sub(const MeshValues& o) {
        size_t n = Common(o);
        for (size_t i = 0; i < n; ++i) values_[i] = Rules::Sub(values_[i], o.values_[i]);
    }
    void Accumulate(const MeshValues& o, double f) {
        size_t n = Common(o);
        for (size_t i = 0; i < n; ++i) values_[i] = Rules::Acc(values_[i], o.values_[i], f);
    }
    void Mul(double f) {
        for (Value& x : values_) x = Rules::Mul(x, f);
    }
    void Div(double f) {
        for (Value& x : values_) x = Rules::Div(x, f);
    }
    // Lowers lo and raises hi with every entry.
    void Range(Value& lo, Value& hi) const {
        for (const Value& x : values_) {
            if (Rules::Less(x, lo)) lo = x;
            if (Rules::Less(hi, x)) hi = x;
        }
    }
    // Grows to newSize entries; the new ones are zero.
    void Resize(int newSize) {
        if (newSize > size()) values_.resize(static_cast<size_t>(newSize), Rules::Zero());
    }

private:
    size_t Common(const MeshValues& o) const { return std::min(values_.size(), o.values_.size()); }

    std::vector<Value> values_;
};

using RealMeshData = MeshValues<fieldrules::Real>;
using IntMeshData = MeshValues<fieldrules::Int>;
using BoolMeshData = MeshValues<fieldrules::Bool>;
using LocationMeshData = MeshValues<fieldrules::Vector>;

#endif
