// Small types shared by the solver, the element batches, the equations and
// their terms and the PDE objects: which kind of solver runs, which
// time-discretisation state an assembly is in, which stored time level a
// time scatter reads, the report of every update and error estimate, and
// the two process-wide assembly switches that `morvalan` sets.
#ifndef TERVAN_BATCH_SOLVERTYPES_H
#define TERVAN_BATCH_SOLVERTYPES_H

#include <string>

// The kind of solver; selects how solutions are initialised at set-up.
enum SolverType : int { kSolverDiffuse = 0, kSolverAC = 1, kSolverDevice = 2, kSolverLevel = 3 };

// The time-discretisation state of an assembly. Harmonic balance has no
// assembly.
enum TimeDiscType : int {
    kSteady = 0,
    kTRStage = 1,
    kBDFStage = 2,
    kTR2Stage = 3,
    kACDisc = 4,
    kHarmonicBalance = 5,
};

// Which stored time-term values a time scatter uses: those at the start of
// the step, at the intermediate point, or of the current iterate; the kept
// point is a copy of the current one that an error estimate compares with
// a re-solve (never scattered).
enum TimePoint : int { kTimeStart = 0, kTimeMiddle = 1, kTimeCurrent = 2, kTimeKept = 3 };

// What an update (or an error estimate) did: sums of squares, the largest
// magnitudes with the label ("<variable> <region>") of the PDE holding them,
// whether a positivity rule limited some update, and whether some value
// was moved otherwise than by exactly its update (a positivity rule or
// damping changed the step).
struct UpdateReport {
    static constexpr size_t kLabelCapacity = 256;

    double updateSquares = 0.0;
    double updateMax = 0.0;
    std::string updateWhere;
    double rhsSquares = 0.0;
    double rhsMax = 0.0;
    std::string rhsWhere;
    int limited = 0;
    int altered = 0;

    // Adds r after the reports combined so far: the sums add, a strictly
    // greater maximum takes its label (ties keep the earlier one), a
    // limited (altered) r marks the result.
    UpdateReport& Combine(const UpdateReport& r);
    // Sets a label, cut to 255 characters.
    static void SetLabel(std::string& where, const std::string& text);
};

// The process-wide assembly switches, both 1 at start; only `morvalan`
// changes them. Read at every element batch.
enum MorOption : int { kLumpedElements = 0, kQuadDerivatives = 1 };
extern int MorOpt[2];

#endif
