// A quick bound on the magnitudes of many doubles, for the finiteness tests
// that run on every computed block.
//
// The bit pattern of a non-negative double grows with its value, so the
// bitwise OR of the magnitudes' patterns is at least the pattern of the
// largest magnitude, and every value is finite (or at most some bound) when
// the OR is below infinity's pattern (or at most the bound's). A larger OR
// says nothing: the caller then tests entry by entry as before, so the
// answer (and any report naming entries) is exactly the one of the entry
// by entry test. The OR needs no branch and no comparison per entry, and
// runs two entries per instruction.
#ifndef TERVAN_MATH_MAGNITUDEBITS_H
#define TERVAN_MATH_MAGNITUDEBITS_H

#include <cstdint>
#include <cstring>

namespace magnitude {

// The bit pattern of the non-negative double x.
inline uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The pattern of +infinity: a magnitude pattern below it is finite.
constexpr uint64_t kInfinity = 0x7ff0000000000000ULL;

// The bitwise OR of the magnitudes' bit patterns of v[0..n).
inline uint64_t OrBits(const double* v, int n) {
    typedef uint64_t Pair __attribute__((vector_size(16)));
    Pair a = {0, 0}, b = {0, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Pair x, y;
        std::memcpy(&x, v + i, sizeof x);
        std::memcpy(&y, v + i + 2, sizeof y);
        a |= x;
        b |= y;
    }
    a |= b;
    uint64_t acc = a[0] | a[1];
    for (; i < n; ++i) acc |= Bits(v[i]);
    return acc & 0x7fffffffffffffffULL;
}

// True when every value of v[0..n) is finite; false means: test each.
inline bool SurelyFinite(const double* v, int n) { return OrBits(v, n) < kInfinity; }

}  // namespace magnitude

#endif
