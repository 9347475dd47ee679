#include "batch/Solution.h"

const Vector& Solution::Gather(const NodeBlock& block, int type, int component) {
    const RealData* f = Field(type, component);
    gathered_.ReSize(block.length);
    for (int i = 0; i < block.length; ++i) {
        const Node* n = block.node[i];
        gathered_[i] = (f != nullptr && n != nullptr) ? (*f)[*n] : 0.0;
    }
    return gathered_;
}
