#include "math/IntBlock.h"

#include <cstdlib>

#include "shell/Shell.h"

IntBlock::IntBlock(int n) : count_(n) {
    if (n > kCapacity) VESK_panic("IntBlocks have limited length");
}

IntBlock::IntBlock(const IntBlock& other) : count_(other.count_) {
    for (int k = 0; k < count_; ++k) number_[k] = other.number_[k];
}

IntBlock& IntBlock::operator=(const IntBlock& other) {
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
