// The anneal controller: the numerical side of one thermal step on one
// structure. It owns the linear-solver objects, the diffusion solver (every
// solved variable with the equations the parameter database holds for it
// per material, interface and bound), the Newton iteration and the TR-BDF2
// stepper; it takes single time steps, proposes the next step from the
// error estimate, and saves and restores the solution state around a step.
//
// The structure's grid does not move here: native growth, moving
// boundaries, boundary-velocity smoothing and error-driven adaptation are
// refused by the commands before a controller is made.
#ifndef TERVAN_DOPING_DIFFCONTROLLER_H
#define TERVAN_DOPING_DIFFCONTROLLER_H

#include <limits>
#include <memory>
#include <string>

#include "shell/TclInterp.h"

class FieldServer;
class Iterate;
class Matrix;
class Newton;
class Preconditioner;
class Solver;
class Time_TRBDF;
struct Tcl_Interp;

// The damping of a step-growth factor nm proposed after a step that began
// at t: after 0.1 s and with damping on, a factor above nmMax is scaled by
// nmScale, and the result clipped at nmClip; otherwise nm itself.
double DampedGrowth(double t, double nm, int damp, double nmMax, double nmScale, double nmClip);

class DiffController {
public:
    // Result of DoStep besides success (nonzero) and a failed step (0).
    static constexpr int kSetupFailed = -1;

    // Builds the solver on f; setupStatus() is nonzero (the reason in the
    // interpreter result) when the set-up failed, and the controller must
    // not step then. Old and Beg of every solved scalar variable take its
    // current values.
    DiffController(Tcl_Interp* interp, FieldServer& f);
    ~DiffController();
    DiffController(const DiffController&) = delete;
    DiffController& operator=(const DiffController&) = delete;

    int setupStatus() const { return setupStatus_; }
    void SetDamp(int on) { damp_ = on; }
    void SetReload(int on) { reload_ = on; }
    double NmMax() const { return nmMax_; }
    double NmScale() const { return nmScale_; }
    double NmClip() const { return nmClip_; }

    // Saves the solved scalar variables (value to Beg and Old).
    void Store();
    // Undoes a failed step (Beg to value and Old).
    void Restore();
    // One TR-BDF2 step from t to t + h: nonzero on success, 0 for a failed
    // step (a stage that did not converge, or a NumericalError thrown
    // below; failure() keeps the cause), kSetupFailed when a rebuilt
    // solver's set-up failed (the reason in the interpreter result). Any
    // other error passes through: it ends the command.
    int DoStep(double t, double h);
    // The proposed next step after a successful step of h from t: h times
    // the error estimate's growth factor, damped after 0.1 s when damping
    // is on; -1 when the estimate's re-solve threw a NumericalError (a
    // failed step, its cause in failure()). Other errors pass through.
    double DiffStep(double t, double h);
    // The largest step the (static) grid allows.
    double GridLimit() const { return std::numeric_limits<double>::infinity(); }
    // The cause of the last failed step.
    const std::string& failure() const { return failure_; }

private:
    int Build();

    FieldServer* structure_;
    TclInterp_cl interp_;
    std::unique_ptr<Matrix> matrix_;
    std::unique_ptr<Preconditioner> precond_;
    std::unique_ptr<Iterate> iterate_;
    std::unique_ptr<Solver> solver_;
    std::unique_ptr<Newton> newton_;
    std::unique_ptr<Time_TRBDF> stepper_;
    int setupStatus_ = 0;
    int damp_ = 0;
    int reload_ = 0;
    double nmMax_ = 1.5;
    double nmScale_ = 0.7;
    double nmClip_ = 1.5;
    std::string failure_;
};

#endif
