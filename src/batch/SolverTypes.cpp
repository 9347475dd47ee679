/*
 * Stores the assembly switches and folds one update report into another; labels are cut on entry
 * by SetLabel.
 */
#include "batch/SolverTypes.h"

int MorOpt[2] = {1, 1};

UpdateReport& UpdateReport::Combine(const UpdateReport& r) {
    updateSquares += r.updateSquares;
    rhsSquares += r.rhsSquares;
    // A not-a-number r.updateMax compares false, so the earlier maximum and its label stay.
    if (r.updateMax > updateMax) {
        updateMax = r.updateMax;
        updateWhere = r.updateWhere;
    }
    if (r.rhsMax > rhsMax) {
        rhsMax = r.rhsMax;
        rhsWhere = r.rhsWhere;
    }
    if (r.limited != 0) limited = 1;
    if (r.altered != 0) altered = 1;
    return *this;
}

void UpdateReport::SetLabel(std::string& where, const std::string& text) {
    where = text.substr(0, kLabelCapacity - 1);
}
