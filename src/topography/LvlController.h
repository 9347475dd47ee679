// The field solve on a level-set grid: a PDE system (for `anodize` the
// potential "DevPsi") solved on the regular grid of a level structure at
// every level-set time step. LvlSolver is the solver of that system; the
// controller owns it with the linear-solver objects of the analysis
// `level`, the Newton iteration and the TR-BDF2 stepper, takes one time
// step at a time and proposes the next step size. The calling command
// drives the loop and decides what a failed step means.
#ifndef TERVAN_TOPOGRAPHY_LVLCONTROLLER_H
#define TERVAN_TOPOGRAPHY_LVLCONTROLLER_H

#include <memory>
#include <string>

#include "pde/Solver.h"
#include "shell/TclInterp.h"

class FieldServer;
class Iterate;
class Matrix;
class Preconditioner;
class Time_TRBDF;
struct Tcl_Interp;

// The solver of a level structure's equations (solver kind level). Its
// set-up runs at construction: the storages of the solved variables, their
// "InitProc" procedures, one equation object per variable and mesh or bound
// with an equation, the split of the equations, the numbering and the
// equation map; the solutions are not sorted into blocks. status() is 0
// after a complete set-up, otherwise nonzero with the reason in the
// interpreter result.
class LvlSolver : public Solver {
public:
    LvlSolver(FieldServer& level, Tcl_Interp* interp);
    int status() const { return status_; }

private:
    int status_ = 0;
};

class LvlController {
public:
    // Makes the linear-solver objects of the analysis `level` for the
    // structure's dimension and builds a trial solver: status() keeps its
    // set-up status ("Found an error in LvlSolver constructor" printed when
    // it is not 0). The structure is borrowed and must outlive the
    // controller; the interpreter is not owned. The working solver is made
    // by the first DoStep.
    LvlController(Tcl_Interp* interp, FieldServer& level);
    ~LvlController();
    LvlController(const LvlController&) = delete;
    LvlController& operator=(const LvlController&) = delete;

    int status() const { return status_; }
    // Every solution of the structure: the current values into Old and Beg.
    void Store();
    // Every solution of the structure: Beg into Old and the current values.
    void Restore();
    // One TR-BDF2 step from t to t + dt: 1 on success, 0 for a failed step
    // (a stage that did not converge or a numerical breakdown; failure()
    // keeps the cause). The state is not restored here. Any other error
    // passes through; a solver whose rebuilt set-up fails throws
    // TervanError with the reason.
    int DoStep(double t, double dt);
    // The proposed step after a successful step of dt: dt times the
    // stepper's error factor (no clipping). t is not used. A numerical
    // breakdown of the estimate gives dt / 4.
    double DiffStep(double t, double dt);
    // Evaluates the text in the controller's interpreter (failures are
    // ignored); nothing for an empty text.
    void Movie(const std::string& text);
    const std::string& failure() const { return failure_; }

private:
    FieldServer* structure_;
    TclInterp_cl interp_;
    std::unique_ptr<Matrix> matrix_;
    std::unique_ptr<Preconditioner> precond_;
    std::unique_ptr<Iterate> iterate_;
    std::unique_ptr<LvlSolver> solver_;
    std::unique_ptr<Newton> newton_;
    std::unique_ptr<Time_TRBDF> stepper_;
    int status_ = 0;
    std::string failure_;
};

#endif
