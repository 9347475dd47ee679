// Solid-phase regrowth of amorphised silicon: a level set started where a
// concentration field (the damage) crosses a value moves into the substrate
// at the temperature's regrowth speed. `SPER` regrows a layer on its own;
// `regrow` regrows during an inert anneal, the diffusion catching up after
// each move of the front.
#ifndef TERVAN_TOPOGRAPHY_REGROWTH_H
#define TERVAN_TOPOGRAPHY_REGROWTH_H

#include <string>

class FieldServer;
class Material;
class TclInterp_cl;

// The regrowth speed (cm/s) of amorphised silicon at t degrees C.
double RegrowthRate(double t);

// The regrowth front of a step.
struct RegrowthFront {
    std::string field;  // the concentration field that starts the level set
    double conc = 0;    // the value on the front (/cm3)
    double rate = 0;    // the regrowth speed (cm/s); positive and finite
    int steps = 1;      // the grid steps; at least 1
    // The level-set spacing and its cap, in `unit`s (cm each): the spacing
    // given, otherwise half the distance of one step; never above the
    // tolerance.
    bool spacingGiven = false;
    double spacing = 0.01;
    double tolerance = 0.01;
    double unit = 1e-4;
};

// What a `SPER` step does.
struct SperStep {
    RegrowthFront front;
    double time = 1.0;  // the regrowth time (s); the front moves rate * time
    bool movie = false; // steps of half a spacing drawn as they go
};

// Regrows on f, the current structure the caller holds (one or two
// dimensions): in one the column gains rate * time of m (not null) in the
// front's steps; in two the front moves for the time in its steps (or, as
// a movie, in steps of half a spacing), each printed, until the time ends
// or the layer has regrown, with the step's times printed. TCL_ERROR with
// the result set when the field is missing; TervanError for a spacing that
// is not positive and the refusals of the level grid.
int RegrowLayer(TclInterp_cl& ti, FieldServer& f, const Material* m, const SperStep& step);

// What a `regrow` anneal does.
struct RegrowAnneal {
    RegrowthFront front;
    double time = 0;         // the anneal's length (s); positive and finite
    double offset = 0;       // the anneal's time at the start (s); finite
    double firstStep = 1e-20;  // the first diffusion step (s); positive
    // A Tcl text run at global level after every diffusion step; empty for
    // none.
    std::string movie;
    // The anneal controller's settings.
    double pressure = 1.0;
    int method = 0;
    bool adapt = false, smooth = false, damp = false, thin = false, reload = false;
};

// Runs the regrowth anneal on f, the two-dimensional current structure the
// caller holds: the inert anneal's controller is set up, then the front
// moves by steps of half a spacing at its fastest speed and the diffusion
// catches up over each step in error-controlled steps (cut back by four on
// failure); once the layer has regrown the rest of the time is diffusion
// alone; the anneal's totals are printed at the end. TCL_OK, or TCL_ERROR
// with the interpreter's result and error code set: a set-up that fails
// (the structure as it was), a missing field, a step cut back below the
// anneal's floor or a failing movie text (the last accepted step's values
// kept). Other errors propagate with the last accepted values restored.
int RegrowDuringAnneal(TclInterp_cl& ti, FieldServer& f, const RegrowAnneal& anneal);

#endif
