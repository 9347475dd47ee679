#include "math/FactorSlots.h"

FactorSlots::Pick FactorSlots::Choose(const std::vector<double>& values) {
    for (int k = 0; k < kCount; ++k) {
        // The current slot first: the common case of a confirming iteration.
        const int s = (current_ + k) % kCount;
        if (held_[s] && values_[s] == values) {
            current_ = s;
            repeated_[s] = true;
            ++reuseCount_;
            return {s, true};
        }
    }
    // The least recently used slot takes the new matrix when the current
    // one is worth keeping; otherwise the current one is replaced.
    if (held_[current_] && repeated_[current_]) return {(current_ + 1) % kCount, false};
    return {current_, false};
}

void FactorSlots::Factorised(int slot, const std::vector<double>& values) {
    values_[slot] = values;
    held_[slot] = true;
    repeated_[slot] = false;
    current_ = slot;
}

void FactorSlots::FactorisedSwap(int slot, std::vector<double>& values) {
    values_[slot].swap(values);
    held_[slot] = true;
    repeated_[slot] = false;
    current_ = slot;
}

void FactorSlots::Failed(int slot) {
    values_[slot].clear();
    held_[slot] = false;
    repeated_[slot] = false;
    current_ = slot;
}

bool FactorSlots::ReuseCurrent() {
    if (!held_[current_]) return false;
    repeated_[current_] = true;
    ++reuseCount_;
    return true;
}

void FactorSlots::Clear() {
    for (int s = 0; s < kCount; ++s) Failed(s);
    current_ = 0;
}
