// One-step TR-BDF2 time stepping of a solver's variables: a trapezoidal
// stage from t to t + gamma dt, then a second-order backward-difference
// stage from t to t + dt through the intermediate point, gamma = 2 -
// sqrt(2); each stage a Newton solve of the time-discretised system. After
// a step EstimateErrors re-solves the last stretch with the trapezoidal
// rule, takes its difference from the BDF2 result as the local error of
// the step, keeps the BDF2 values and proposes the growth of the next step
// (at most 2, 1/4 when the re-solve fails). The controllers
// restore their stored state after a failed step; this class only reports.
//
// The current time is published to the equation language (SimTimePoint)
// and to Tcl (the global variable "Time") at each of the step's time
// points. Velocity fields, when given, move the grid during the stages.
#ifndef TERVAN_PDE_TIMETRBDF_H
#define TERVAN_PDE_TIMETRBDF_H

#include <string>

#include "math/Vector.h"
#include "pde/Solver.h"

class LocationData;
class Matrix;
class TclInterp_cl;

// SimTimePoint := t and the Tcl variable "Time" := t ("%g").
void SetTimePoint(double t, TclInterp_cl& interp);

class Time_TRBDF {
public:
    static constexpr double kGamma = 0.5857864376269049;
    static constexpr double kOneMinusGamma = 0.41421356237309515;

    Time_TRBDF(Solver& solver, Newton& newton, Matrix& matrix, const char* name);
    virtual ~Time_TRBDF() = default;
    Time_TRBDF(const Time_TRBDF&) = delete;
    Time_TRBDF& operator=(const Time_TRBDF&) = delete;

    void SetPrefix(const std::string& p) { prefix_ = p; }
    void SetInterp(TclInterp_cl& interp) { interp_ = &interp; }

    // One step from t to t + dt: 1 when both stages converged, 0 when one
    // failed (the fields then hold that stage's last iterate). Numerical
    // failures thrown below pass through.
    int Solve(double t, double dt, LocationData* velocityA = nullptr, LocationData* velocityB = nullptr);
    // After a successful Solve with the same dt: the factor by which the
    // next step may grow, between 0 and 2, from the difference of a
    // trapezoidal re-solve and the BDF2 values against the variables' own
    // errors. The fields hold the BDF2 values again afterwards, also when
    // the re-solve fails (factor 1/4) or throws (passed on).
    virtual double EstimateErrors(double dt);
    // Why the last Solve that returned 0 failed.
    const std::string& failure() const { return failure_; }

    NewtonResult PerformTR(double h);
    NewtonResult PerformBDF(double h);
    NewtonResult PerformTR2(double h);
    // Moves the grid by h times the given velocities; 1 when any was
    // given.
    int UpdateGrid(double h);

private:
    double EstMilne(double dt);
    NewtonResult Stage(const char* title, TimeDiscType method, double h);
    void CopyValueToOld();
    void Point(double t);

    Solver* solver_;
    Newton* newton_;
    Matrix* matrix_;
    std::string prefix_;
    LocationData* velocityA_ = nullptr;
    LocationData* velocityB_ = nullptr;
    VectorDynamic rhs_;
    TclInterp_cl* interp_ = nullptr;
    std::string stepName_;
    std::string failure_;
};

#endif
