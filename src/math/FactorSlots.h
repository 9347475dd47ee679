// Which of two numeric factorisations of one pattern a matrix uses. A time
// scheme with two stages (TR-BDF2's trapezoid and BDF2 steps) alternates
// two matrices; on a linear problem at a constant step each of them comes
// back unchanged, so keeping both factorisations turns every later stage
// into a back-substitution. A slot is used again only when its values are
// exactly the ones handed in (a NaN never matches). A factorisation is kept
// beside a new one only when it has been used more than once: a Newton
// iteration whose matrix changes every time keeps refactorising one slot
// in place, as with a single factorisation.
#ifndef TERVAN_MATH_FACTORSLOTS_H
#define TERVAN_MATH_FACTORSLOTS_H

#include <vector>

class FactorSlots {
public:
    static constexpr int kCount = 2;

    struct Pick {
        int slot;    // the slot these values go to
        bool reuse;  // its factorisation is already of exactly these values
    };

    // The slot for a matrix of the kept pattern with these values: one
    // holding exactly them (made current, reuse true), else the one to
    // factorise them in (the current slot, or the other one when the
    // current factorisation has been reused and is worth keeping). The
    // caller then reports Factorised or Failed for a slot not reused.
    Pick Choose(const std::vector<double>& values);
    // The slot now holds the factorisation of these values and is current.
    void Factorised(int slot, const std::vector<double>& values);
    // The same, the values swapped in: `values` is left holding the slot's
    // former values (or nothing), for the caller to overwrite.
    void FactorisedSwap(int slot, std::vector<double>& values);
    // The factorisation in the slot failed (the caller freed it): the slot
    // holds nothing and is current, so a solve finds no factors.
    void Failed(int slot);
    // Forgets both slots (a new pattern, or the factors freed).
    void Clear();
    // The matrix handed in equals the one the current slot took last
    // (known without comparing): true, and counted as a reuse, when the
    // current slot holds a factorisation; false when it holds none.
    bool ReuseCurrent();

    int current() const { return current_; }
    // How often Choose found a slot holding the values handed in.
    long reuseCount() const { return reuseCount_; }

private:
    std::vector<double> values_[kCount];
    bool held_[kCount] = {false, false};
    bool repeated_[kCount] = {false, false};
    int current_ = 0;
    long reuseCount_ = 0;
};

#endif
