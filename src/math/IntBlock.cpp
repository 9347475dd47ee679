/*
 * Fills and copies blocks of equation numbers in fixed inline storage. Copies and fills touch only
 * the first count_ entries, so their cost follows the batch size, and entries beyond count_ keep
 * whatever they held.
 */
#include "math/IntBlock.h"

#include <cstdlib>
#include <string>

#include "shell/Error.h"

IntBlock::IntBlock(int n) : count_(n) {
    if (n > kCapacity)
        throw TervanError("IntBlocks have limited length: " + std::to_string(n) + " entries asked for, a block holds " +
                              std::to_string(kCapacity),
                          {"TERVAN", "SIZE"});
}

IntBlock::IntBlock(const IntBlock& other) : count_(other.count_) {
    for (int k = 0; k < count_; ++k) number_[k] = other.number_[k];
}

IntBlock& IntBlock::operator=(const IntBlock& other) {
    // Assigning a block to itself needs no test, since each entry is copied onto itself.
    count_ = other.count_;
    for (int k = 0; k < count_; ++k) number_[k] = other.number_[k];
    return *this;
}

IntBlock& IntBlock::operator=(int value) {
    for (int k = 0; k < count_; ++k) number_[k] = value;
    return *this;
}

void IntBlock::SetAbs(const IntBlock& other) {
    count_ = other.count_;
    for (int k = 0; k < count_; ++k) number_[k] = std::abs(other.number_[k]);
}

void IntBlock::Clear() {
    for (int k = 0; k < count_; ++k) number_[k] = 0;
}
