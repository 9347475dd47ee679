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
#include <cstring>
#include <limits>
#include <utility>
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
//
// An array whose every slot holds one value keeps that value alone until
// an entry is written through the mutable accessors: a structure holds many
// fields that stay uniform (a constant variable's storage, its "Old" and
// "Beg" copies, cleared equation numbers), and the slot capacity of a small
// mesh is far above its element count. Once written an array stays spelled
// out, so references and data() stay valid as long as they did before.
template <class Rules>
class MeshValues {
public:
    using Value = typename Rules::Value;

    // `size` zero values (the mesh's current slot capacity).
    explicit MeshValues(int size) : size_(size), uniform_(Rules::Zero()) {}

    int size() const { return size_; }
    // True when every slot holds uniform().
    bool isUniform() const { return !dense_; }
    const Value& uniform() const { return uniform_; }
    Value& operator[](int slot) {
        if (!dense_) Spell();
        return values_[static_cast<size_t>(slot)];
    }
    const Value& operator[](int slot) const { return dense_ ? values_[static_cast<size_t>(slot)] : uniform_; }
    Value* data() {
        if (!dense_) Spell();
        return values_.data();
    }
    // Writes one slot; writing the uniform value into a uniform array
    // changes nothing.
    void Set(int slot, const Value& v) {
        if (!dense_ && Same(v, uniform_)) return;
        (*this)[slot] = v;
    }
    void SwapSlots(int a, int b) {
        if (dense_) std::swap(values_[static_cast<size_t>(a)], values_[static_cast<size_t>(b)]);
    }

    void Fill(const Value& v) {
        if (!dense_) {
            uniform_ = v;
            return;
        }
        for (Value& x : values_) x = v;
    }
    void Assign(const MeshValues& o) {
        if (Both(o)) {
            uniform_ = o.uniform_;
            return;
        }
        size_t n = Common(o);
        Value* d = data();
        for (size_t i = 0; i < n; ++i) d[i] = o.At(i);
    }
    void Swap(MeshValues& o) {
        if (Both(o)) {
            std::swap(uniform_, o.uniform_);
            return;
        }
        size_t n = Common(o);
        Value* a = data();
        Value* b = o.data();
        for (size_t i = 0; i < n; ++i) std::swap(a[i], b[i]);
    }
    void Add(const Value& v) {
        Each([&](Value& x) { x = Rules::Add(x, v); });
    }
    void Sub(const Value& v) {
        Each([&](Value& x) { x = Rules::Sub(x, v); });
    }
    void Add(const MeshValues& o) {
        Pair(o, [](Value& x, const Value& y) { x = Rules::Add(x, y); });
    }
    void Sub(const MeshValues& o) {
        Pair(o, [](Value& x, const Value& y) { x = Rules::Sub(x, y); });
    }
    void Accumulate(const MeshValues& o, double f) {
        Pair(o, [f](Value& x, const Value& y) { x = Rules::Acc(x, y, f); });
    }
    void Mul(double f) {
        Each([&](Value& x) { x = Rules::Mul(x, f); });
    }
    void Div(double f) {
        Each([&](Value& x) { x = Rules::Div(x, f); });
    }
    // Lowers lo and raises hi with every entry.
    void Range(Value& lo, Value& hi) const {
        auto one = [&](const Value& x) {
            if (Rules::Less(x, lo)) lo = x;
            if (Rules::Less(hi, x)) hi = x;
        };
        if (!dense_) {
            if (size_ > 0) one(uniform_);
            return;
        }
        for (const Value& x : values_) one(x);
    }
    // Grows to newSize entries; the new ones are zero.
    void Resize(int newSize) {
        if (newSize <= size_) return;
        if (!dense_ && (size_ == 0 || Same(uniform_, Rules::Zero()))) {
            uniform_ = Rules::Zero();
            size_ = newSize;
            return;
        }
        if (!dense_) Spell();
        values_.resize(static_cast<size_t>(newSize), Rules::Zero());
        size_ = newSize;
    }

    // The same bits: -0.0 and 0.0 differ, and NaN equals itself.
    static bool Same(const Value& a, const Value& b) { return std::memcmp(&a, &b, sizeof(Value)) == 0; }

private:
    const Value& At(size_t i) const { return dense_ ? values_[i] : uniform_; }
    size_t Common(const MeshValues& o) const {
        return static_cast<size_t>(std::min(size_, o.size_));
    }
    // Both uniform and of one length: the operation acts on the values alone.
    bool Both(const MeshValues& o) const { return !dense_ && !o.dense_ && size_ == o.size_; }
    void Spell() {
        values_.assign(static_cast<size_t>(size_), uniform_);
        dense_ = true;
    }
    template <class F>
    void Each(F f) {
        if (!dense_) {
            f(uniform_);
            return;
        }
        for (Value& x : values_) f(x);
    }
    template <class F>
    void Pair(const MeshValues& o, F f) {
        if (Both(o)) {
            f(uniform_, o.uniform_);
            return;
        }
        size_t n = Common(o);
        if (n == 0) return;
        Value* d = data();
        for (size_t i = 0; i < n; ++i) f(d[i], o.At(i));
    }

    std::vector<Value> values_;
    int size_;
    Value uniform_;
    bool dense_ = false;
};

using RealMeshData = MeshValues<fieldrules::Real>;
using IntMeshData = MeshValues<fieldrules::Int>;
using BoolMeshData = MeshValues<fieldrules::Bool>;
using LocationMeshData = MeshValues<fieldrules::Vector>;

#endif
