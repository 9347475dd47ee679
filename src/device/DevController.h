// The device controller: the steady-state, transient, small-signal and
// noise analyses of the `device` command on the current structure.
//
// It keeps its solver objects from one analysis to the next and rebuilds
// them (steady-state and small-signal alike) when the current structure is
// another one or its coordinate count changed; a deleted or cleared
// structure drops them. A set-up that fails is remembered with its message
// and refused at every analysis until Clear.
//
// Failures of an analysis are thrown as TervanError with the message the
// command reports; the values of the structure's solutions stay as they
// were before a failed steady-state solve, and at the last accepted step
// of a failed transient. While an analysis runs (its supply, movie and
// diagnostic texts may run any command) it holds the structure, and Clear
// is refused.
#ifndef TERVAN_DEVICE_DEVCONTROLLER_H
#define TERVAN_DEVICE_DEVCONTROLLER_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tcl.h>

#include "shell/TclInterp.h"

class ACDevSolver;
class DevSolver;
class FieldServer;
class Iterate;
class Matrix;
class Mesh;
class RealData;
class Newton;
class Preconditioner;
class Time_TRBDF;

class DevController {
public:
    // A controller evaluating its texts in interp (not owned); it follows
    // whatever structure is current when an analysis starts.
    explicit DevController(Tcl_Interp* interp);
    ~DevController();
    DevController(const DevController&) = delete;
    DevController& operator=(const DevController&) = delete;

    // Deletes every solver object and forgets a failed set-up; the
    // solution values stay. Refused (TervanError) while an analysis runs.
    void Clear();
    // A contact's circuit node is about to be replaced (who: the
    // refusal's subject): deletes every solver object, whose equations
    // read it. Refused (TervanError) while an analysis runs.
    void CircuitChanged(const std::string& who);
    // Store: every solution of the current structure keeps a copy of its
    // values (its "Beg" and "Old" copies); Restore puts them back.
    void Store();
    void Restore();

    // Steady state; the diagnostic text (may be null) is evaluated after
    // every Newton iteration and stays in force for later solves.
    void Solve(const char* diagnostic);
    // Steady state as Solve, and when its Newton did not converge (the
    // values put back) and the key "Device RestartProc" names a
    // procedure: that procedure is called once with no arguments. When it
    // answers 1 it has left a new start (it may run nested steady-state
    // solves of its own, which get no restart), and the solve is run again
    // from it with the solver objects rebuilt; otherwise, and when the
    // procedure fails (its message added), the first failure is thrown.
    void SolveOrRestart(const char* diagnostic);
    // A transient from `start` over `length` seconds, first step `first`,
    // no step above `largest`; the movie text (may be null) runs after
    // every accepted step. It ends in failure (TervanError, the values of
    // the last accepted step) when a step is cut below SmallestStep, or
    // when 40 cut-backs come while the time moves less than a thousandth
    // of the length: a collapsed step whose passing steps stay above the
    // floor would otherwise never end.
    void Transient(double length, double start, double first, double largest, const char* movie);
    // One TR-BDF2 step: 1 on success, 0 when a stage did not converge or
    // broke down numerically (values then as the failing stage left them;
    // the cause kept for the cut-back floor's message). Any other error,
    // and a set-up failure, is thrown.
    int DoStep(double t, double dt);
    // The floor of the cut-back steps of a transient of that length.
    static double SmallestStep(double length);
    // The step proposed after a step dt: dt times the stepper's error
    // factor.
    double Estimate(double t, double dt);
    // Evaluates the text (nothing for null); its failure is thrown.
    void Movie(double t, const char* text);
    // The small-signal analysis at angular frequency omega: the Real and
    // Imag fields of every solved variable and the small-signal fluxes of
    // the bound unknowns.
    void ACSolve(double omega);
    // The noise analysis at angular frequency omega for the circuit node
    // `node` (a cross-spectral node is refused).
    void NoiseSolve(double omega, const char* node, const char* cross);
    // Error-driven regridding by the solutions named in the regions' "Grid"
    // sections ("diff.regrid" true): each bulk mesh with such solutions is
    // adapted by their values through the installed regridding (the meshes
    // keep the settings they hold), and the solver objects are rebuilt at
    // the next analysis. A regrid that fails part way drops the solver
    // objects before the structure is put back (TervanError). Without an
    // installed regridding "Error" and "ErrDose" are zeroed and a line says
    // adaptation is not available.
    void Adapt(int flag);
    // The meshes to adapt, each with its solutions' value fields.
    using RegridWork = std::vector<std::pair<Mesh*, std::vector<RealData*>>>;
    // The regridding of a structure: "Error" and "ErrDose" made with node
    // and edge values and preset on every mesh, then each listed mesh's
    // estimate and adaptation (the flag passed on); returns the number of
    // changes. One that fails part way calls `release` (whoever points into
    // the structure lets go), puts the structure back as it was in a new
    // one and throws TervanError. Installed at start-up by the adaptation
    // library.
    static std::function<int(FieldServer&, const RegridWork&, int flag, const std::function<void()>& release)>
        regrid;

    // The structure the solver objects belong to (null when none).
    FieldServer* structure() const { return structure_; }
    // Drops the objects when they belong to f (f is cleared or deleted).
    void ForgetStructure(FieldServer& f);
    bool busy() const { return busy_ != 0; }

private:
    void ClearObjects();
    // Takes the current structure; rebuilds when it changed.
    FieldServer& Follow(const char* what);
    void BuildDC();
    void BuildAC();
    void RefuseFailedSetup() const;
    void CopyValues(int from, int to);
    void RefreshFluxes();

    TclInterp_cl interp_;
    FieldServer* structure_ = nullptr;
    int coordCount_ = -1;
    std::unique_ptr<Matrix> dcMatrix_;
    std::unique_ptr<Preconditioner> dcPrecond_;
    std::unique_ptr<Iterate> dcIterate_;
    std::unique_ptr<DevSolver> solver_;
    std::unique_ptr<Newton> newton_;
    std::unique_ptr<Time_TRBDF> stepper_;
    std::unique_ptr<Matrix> acMatrix_;
    std::unique_ptr<Matrix> acScratch_;
    std::unique_ptr<Preconditioner> acPrecond_;
    std::unique_ptr<Iterate> acIterate_;
    std::unique_ptr<ACDevSolver> acSolver_;
    std::string diagnostic_;
    std::string setupFailure_;
    std::string lastStepFailure_;
    int busy_ = 0;
    // The last Solve ended because Newton did not converge.
    bool diverged_ = false;
    // A restart procedure runs.
    bool restarting_ = false;
    // The relative residual test's bar for the solve after a restart.
    double rhsReference_ = 0.0;
};

// The one controller; null until the first `device` command.
extern DevController* dc;

// Installs the clean-ups that drop the controller's objects with their
// structure (idempotent).
void InstallDeviceHooks();

#endif
