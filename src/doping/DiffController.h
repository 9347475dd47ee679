// The anneal controller: the numerical side of one thermal step on one
// structure. It owns the linear-solver objects, the diffusion solver (every
// solved variable with the equations the parameter database holds for it
// per material, interface and bound), the Newton iteration and the TR-BDF2
// stepper; it takes single time steps, proposes the next step from the
// error estimate, and saves and restores the solution state around a step.
//
// It also couples the anneal to the grid: native layers grown for an
// oxidizing ambient, the imposed velocity of moving boundaries (the vector
// variable "Velocity", read at every segment start), the smoothed interior
// motion ("wind") and error-driven adaptation.
#ifndef TERVAN_DOPING_DIFFCONTROLLER_H
#define TERVAN_DOPING_DIFFCONTROLLER_H

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/TclInterp.h"

class FieldServer;
class Iterate;
class LocationData;
class Matrix;
class Mesh;
class Newton;
class Preconditioner;
class RealData;
class Solver;
class Time_TRBDF;
struct Tcl_Interp;

// The damping of a step-growth factor nm proposed after a step that began
// at t: after 0.1 s and with damping on, a factor above nmMax is scaled by
// nmScale, and the result clipped at nmClip; otherwise nm itself.
double DampedGrowth(double t, double nm, int damp, double nmMax, double nmScale, double nmClip);

// Ambients of an anneal.
enum Ambient : int { kInert = 0, kDryO2 = 1, kWetO2 = 2, kTitanium = 3 };

// One anneal's span and step settings, as DiffController::Anneal reads them
// (times in seconds).
struct AnnealSpan {
    double start = 0.0;        // the time at the anneal's start
    double duration = 0.0;     // its length, above 0
    double firstStep = 0.001;  // the first proposed step, above 0
    double maxStep = std::numeric_limits<double>::infinity();  // no step longer; above 0
    bool adapt = false;        // adapt the grid before each step
    bool smooth = false;       // spread the boundary motion over the meshes
    int method = 0;            // the adaptation method
};

// What the caller of an anneal does at its known points. Either may be
// empty.
struct AnnealHooks {
    // After every accepted step, with the time reached and the step: false
    // ends the anneal (DiffController::kHookFailed), the caller holding the
    // reason. For the `diffstep` command it runs the movie text.
    std::function<bool(double time, double step)> afterStep;
    // Each step the error control proposes, as it is proposed.
    std::function<void(double step)> proposed;
};

// How an anneal ended when it threw nothing.
struct AnnealEnd {
    int status = 0;       // 0, or DiffController::kSetupFailed, kHookFailed, kCutBack
    std::string message;  // the reason of kCutBack
};

class DiffController {
public:
    // Result of DoStep besides success (nonzero) and a failed step (0).
    static constexpr int kSetupFailed = -1;
    // Ends of Anneal besides success (0) and kSetupFailed.
    static constexpr int kHookFailed = -2;
    static constexpr int kCutBack = -3;

    // Builds the solver on f; setupStatus() is nonzero (the reason in the
    // interpreter result) when the set-up failed, and the controller must
    // not step then. Old and Beg of every solved scalar variable take its
    // current values.
    DiffController(Tcl_Interp* interp, FieldServer& f);
    ~DiffController();
    DiffController(const DiffController&) = delete;
    DiffController& operator=(const DiffController&) = delete;

    int setupStatus() const { return setupStatus_; }
    int ambient() const { return ambient_; }
    int reload() const { return reload_; }
    int thin() const { return thin_; }
    double pressure() const { return pressure_; }
    // The only way to the titanium ambient.
    void SetAmb(int a) { ambient_ = a; }
    // Growth roles of the bulk meshes by material for the ambient (see
    // Mesh::growthRole); an inert ambient marks every mesh 3 when smooth.
    void SetMater(int smooth);
    // Native layers for the ambient (an oxide between silicon or
    // polysilicon and the gas for oxygen), then the repair pass. A failure
    // part way leaves some of the layer: the caller puts the structure back.
    void MakeNative();
    // At the start of a velocity segment from t, *span long: the growth
    // roles, then the imposed velocity from "Velocity" (inert: made
    // unsolved, the segment length +infinity). Refuses (TervanError,
    // nothing changed) unequal velocities at a shared point and a velocity
    // on a structure with a tensor-product region.
    void ComputeVelocity(int smooth, double* span, double t);
    // The length of the next velocity segment.
    double segmentLength() const { return segmentLength_; }
    // The imposed velocity and the smoothed wind; null when none.
    LocationData* velocity() const { return velocity_; }
    LocationData* wind() const { return wind_; }
    void SetDamp(int on) { damp_ = on; }
    void SetReload(int on) { reload_ = on; }
    double NmMax() const { return nmMax_; }
    double NmScale() const { return nmScale_; }
    double NmClip() const { return nmClip_; }

    // Saves the node positions and the solved scalar variables (value to
    // Beg and Old).
    void Store();
    // Undoes a failed step: the nodes go back to their stored positions
    // when the grid moves, then Beg to value and Old.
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
    // The largest step the moving grid allows: +infinity when nothing
    // moves.
    double GridLimit();
    // The largest step from t, at most h, over which a temperature ramp
    // changes "Temp" by at most 5 degrees ("DiffNewton" "TempStep") at any
    // node (the rates
    // of the equations follow Arrhenius laws of the temperature, which the
    // error estimate of the concentrations does not see): +infinity when
    // h keeps within it, or "Temp" has no constant definition in time. A
    // solved "Temp" is bounded by Anneal from its own motion.
    double RampLimit(double t, double h);
    // After a step of h from t (before the next Store): `change` takes the
    // largest change of a solved "Temp" over the step at any node (0 when
    // none is solved); false when "Temp", solved or an expression in time,
    // is not finite at some node at t + h.
    bool StepTemperature(double t, double h, double& change);
    // Names the first node value of a solved scalar that is not finite
    // ("the field Boron is nan at the node at ..."); empty when none is.
    std::string NonFiniteSolution() const;
    // After an accepted step that moved the grid: the grid update (removal
    // of swept and squeezed cells).
    void GridUpdate(double h);
    // Every node's wind becomes (0, 0, 0).
    void ClearWind();
    // Spreads the imposed boundary velocity over the meshes that ask for it
    // ("Grid" "Velocity") into the structure's field "wind".
    void Smoothing(double h);
    // Error-driven adaptation before a step, of the meshes whose "Grid"
    // entry of a solution asks for it ("diff.regrid"). Returns the number
    // of refinements and removals. With `estimate`, a field found in it is
    // estimated by the field it maps to (the grid still carries both);
    // with `held`, the text to put back is held across calls
    // (RunAdaptation).
    // With `chosen`, the meshes and fields a first call chose (reading
    // the settings) are what later calls given the same choice adapt.
    // A grid the adaptation left as it was keeps the matrix's pattern and
    // the factorisations in hand.
    struct AdaptChoice {
        bool made = false;
        std::vector<RealData*> fields;
        std::vector<std::string> names;
        std::vector<Mesh*> meshes;
        // Meshes adapted only at their interface with a chosen one.
        std::vector<Mesh*> beside;
    };
    int Adapt(int method, const std::unordered_map<const RealData*, RealData*>* estimate = nullptr,
              std::string* held = nullptr, AdaptChoice* chosen = nullptr);
    // The first adaptation of an anneal looks ahead: the step of h from t
    // is taken on trial and the grid refined by the trial's values, those
    // of before put back, up to kLookAheadPasses times or until nothing is
    // refined, so that what the first instants reshape (a segregating
    // dopant's pile-up beside an interface, in a layer thinner than the
    // cells an implant left) is solved on cells that hold it from the
    // start. The passes bound the refinement at a thirty-second of the
    // cells' size: the first step's pile-up is far thinner than the
    // anneal's, and chasing it without bound draws rows of cells of
    // hundredths of a nanometre; fewer passes left the oxide's share of
    // the dopant set by the drawn spacing (a 10 nm drawn cell kept its
    // interface rows 0.6 nm deep and 1.8 % too much boron in a screen
    // oxide, since later adaptations split only the cells at the interface
    // and not the rows behind them that the pile-up widens into). Returns the
    // number of refinements; none where the grid moves or no solved field
    // holds values on both sides of an interface.
    int LookAhead(double t, double h, int method);
    static constexpr int kLookAheadPasses = 5;
    // The cause of the last failed step.
    const std::string& failure() const { return failure_; }
    // The steps the last Anneal accepted.
    long acceptedSteps() const { return accepted_; }

    // The anneal from span.start over span.duration: velocity segments,
    // then chunks of the proposed step (shortened by a temperature ramp,
    // or for a solved "Temp" to the time in which it moves by "DiffNewton"
    // "TempStep" at the rate of the last accepted step), then steps within
    // a chunk limited by span.maxStep and the moving grid. A step that
    // fails, or after which "Temp" is not finite, is restored and retried
    // with a quarter of its length ("Cutting back time step"); one over
    // which a solved "Temp" moved by more than "TempStep" somewhere is
    // restored and retried shortened to about that bound (both end with
    // kCutBack below the floor). The proposed step
    // follows the error estimate of each full step. The time is counted
    // from the anneal's start, span.start added only to the time the
    // steps and the hooks see, so that every step takes its full length at
    // any start; it ends exactly at start + duration.
    // Ends: 0; kSetupFailed (a rebuilt solver's set-up failed, the reason
    // in the interpreter result); kHookFailed; kCutBack (a step cut back
    // below 1e-12 of the duration, or 1e-15 s: the values of the last
    // accepted step kept, the reason in the message). The messages of
    // kCutBack and of a step's error say "the values of the last accepted
    // step are kept" once a step was accepted, and "no step was accepted;
    // the structure is left as it was" before: the caller then puts back
    // the structure it found (acceptedSteps() tells it). Each closes the
    // controller; 0 and kCutBack then print the run totals. It throws
    // TervanError, after closing and printing the totals, when a moving
    // boundary squeezes a cell the grid update could not remove; an error
    // of a step other than a numerical breakdown restores the last
    // accepted values, closes, prints the totals and passes on. Errors of
    // the grid motion, the ramp and the adaptation pass on as they are.
    AnnealEnd Anneal(const AnnealSpan& span, const AnnealHooks& hooks);
    // Releases the solver, the imposed velocity and the wind (leaving the
    // structure); the controller cannot step again. The destructor does it.
    void Close();

private:
    int Build();
    void DropVelocity();
    // Fills c with the fields whose "Grid" entry asks for adaptation in a
    // region, the meshes adapted by them and those beside them.
    void ChooseAdapt(AdaptChoice& c);
    friend void SetDiffControl(DiffController& c, double pressure, int ambient, int thin, int reload, int adapt,
                               int smooth, int method);

    FieldServer* structure_;
    TclInterp_cl interp_;
    std::unique_ptr<Matrix> matrix_;
    std::unique_ptr<Preconditioner> precond_;
    std::unique_ptr<Iterate> iterate_;
    std::unique_ptr<Solver> solver_;
    std::unique_ptr<Newton> newton_;
    std::unique_ptr<Time_TRBDF> stepper_;
    int setupStatus_ = 0;
    // Owned: deleted at the next segment start and with the controller.
    LocationData* velocity_ = nullptr;
    // The structure's field "wind" (it leaves the structure with the
    // controller).
    LocationData* wind_ = nullptr;
    double segmentLength_ = std::numeric_limits<double>::infinity();
    double pressure_ = 1.0;
    int ambient_ = kInert;
    int thin_ = 0;
    int adapt_ = 0;
    int damp_ = 0;
    int reload_ = 0;
    // Set when the grid update deleted or made meshes: the next step builds
    // the solver anew (its equation objects name the old meshes).
    bool rebuild_ = false;
    double nmMax_ = 1.5;
    double nmScale_ = 0.7;
    double nmClip_ = 1.5;
    double rampStep_ = 5.0;
    std::string failure_;
    long accepted_ = 0;
};

// Refuses (TervanError) before an anneal changes anything what the moving
// grid cannot do: unequal imposed velocities at a point shared by regions,
// and a velocity or smoothing (smooth nonzero) beside a tensor-product
// region.
void CheckMotion(FieldServer& f, int smooth);

// Whether an anneal from `start` (s) lasting `duration` (s) with steps of
// at most `maxStep` is to run: false, after printing the skip note, for a
// duration below 1e-25 s. Throws TervanError naming the option ("diffstep:
// offset ...") for a start or duration that is not finite, a duration the
// start time swallows, or a maxStep not above 0.
bool AnnealSpanToRun(double start, double duration, double maxStep);

// The largest change of a solved "Temp" in one step ("DiffNewton"
// "TempStep", 5 degrees when the database has none). Throws TervanError
// naming the key when the value is not wholly one positive finite number:
// 0, a negative value or inf would turn the bound off, and a text that is
// no number would be ignored.
double DiffNewtonTempStep(Tcl_Interp* interp);

// Applies a command's switches to the controller and prints the grid mode
// ("Static Grid", "Grid Smoothing", "Grid Adaption ...").
void SetDiffControl(DiffController& c, double pressure, int ambient, int thin, int reload, int adapt, int smooth,
                    int method);

#endif
