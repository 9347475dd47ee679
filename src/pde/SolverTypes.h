// Small types shared by the solver, the element batches, the equations
// and their terms: the solver kind, the time-discretisation state, the
// stored time level of a time scatter, the report of updates and error
// estimates, and the two process-wide assembly switches.
#ifndef TERVAN_PDE_SOLVERTYPES_H
#define TERVAN_PDE_SOLVERTYPES_H

#include <string>

enum SolverType : int { kSolverDiffuse = 0, kSolverAC = 1, kSolverDevice = 2, kSolverLevel = 3 };

enum TimeDiscType : int { kSteady = 0, kTRStage = 1, kBDFStage = 2, kTR2Stage = 3, kACDisc = 4, kHarmonicBalance = 5 };

enum TimePoint : int { kTimeStart = 0, kTimeMiddle = 1, kTimeCurrent = 2 };

// The report of an update or an error estimate.
struct UpdateReport {
    double updateSquares = 0.0;
    double updateMax = 0.0;
    std::string updateWhere;
    double rhsSquares = 0.0;
    double rhsMax = 0.0;
    std::string rhsWhere;
    int limited = 0;

    // Adds r: the sums add up, a strictly larger maximum takes its label,
    // a limited report sets the flag.
    UpdateReport& Combine(const UpdateReport& r) {
        updateSquares += r.updateSquares;
        rhsSquares += r.rhsSquares;
        if (r.updateMax > updateMax) {
            updateMax = r.updateMax;
            updateWhere = r.updateWhere;
        }
        if (r.rhsMax > rhsMax) {
            rhsMax = r.rhsMax;
            rhsWhere = r.rhsWhere;
        }
        if (r.limited) limited = 1;
        return *this;
    }
};

// The assembly switches: entry 0 LumpedElements (nodal quantities are
// lumped), entry 1 QuadDerivatives (area-term Jacobians include the
// derivative of their quadrature factor). Both 1 at start.
extern int MorOpt[2];

#endif
