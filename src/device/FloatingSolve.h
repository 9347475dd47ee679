// The steady state of a device with one contact attached to a circuit
// network (a floating contact: no circuit element, so its terminal current
// is zero).
//
// Solving the contact's potential together with the device equations asks
// the Jacobian for the terminal current's response to that potential, a
// quantity (a junction's leakage over the thermal voltage) many orders
// below the entries it is eliminated from: on a heavily doped junction it
// is lost to rounding, and the potential's Newton steps become noise of
// tens of millivolts. Here the potential is found by a scalar root search
// instead: each trial potential is held while the device equations are
// solved (a well-conditioned system, like a voltage supply), and the
// terminal current it leaves, which the solve gives to its own rounding,
// steers the next trial: secant steps, kept inside the bracket once the
// current has changed sign, growing at most geometrically before. The
// search settles where a secant through two trials 1 mV apart at most, or
// a bracket, puts the root within 1e-9 V (relative above 1 V) of the last
// trial, and then takes that secant step as its last trial.
#ifndef TERVAN_DEVICE_FLOATINGSOLVE_H
#define TERVAN_DEVICE_FLOATINGSOLVE_H

#include "pde/Solver.h"

class DevSolver;
class Vector;

// Solves the device with its single network contact floating; `work` is
// the Newton right-hand side. The contact's potential starts from its
// present value; the result is that of the last held solve, or diverged
// when the search did not settle. Each held solve of a device with
// floating doped regions besides searches their levels (SolveAnchored).
// The solver is left with its network contacts not held.
NewtonResult SolveFloating(DevSolver& solver, Newton& newton, Vector& work);

// The floating doped regions' levels are found the same way: each trial
// holds every anchor's level (DevSolver) and solves; the source an anchor
// needs steers its level by a secant (on the source's logarithm while it
// falls exponentially), kept inside its bracket once the source has
// changed sign. Several regions, whose sources each follow the
// neighbours' levels nearly as much as their own, are searched together:
// Newton's method on the vector of levels, the Jacobian measured by moving
// each level in turn, each step taken in the exponential of the level over
// the thermal voltage. A level is settled by what its region is left
// carrying, not by how little it last moved: regions whose depletion
// layers meet pass about 1e-3 A per volt between them, so a level off by
// a few nanovolts leaves a reverse diode's whole current unbalanced. The
// search ends when every source is negligible (below 1e-9 of the largest
// contact current, or 1e-20 A), or the root is known to a few roundings
// of the levels, or, the levels known to 1e-8 V, the sources have stopped
// falling at the rounding Newton's tolerance leaves them: then on the
// trial with the smallest. The search starts from the levels of the
// present values; a trial that fails is taken again from the last trial
// that passed, half as far. The result is that of the last held solve,
// or diverged when the search did not settle; the anchors are left not
// held.
NewtonResult SolveAnchored(DevSolver& solver, Newton& newton, Vector& work);

#endif
