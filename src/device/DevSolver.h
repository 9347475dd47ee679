// The solvers of the device analyses: DevSolver for the steady state and
// transients, ACDevSolver for the small-signal system at one angular
// frequency. Both are the PDE solver of the structure (every solved
// variable's equations from the parameter database) with the device set-up
// checks on the structure's contacts:
//  - a contact attached to a circuit network is refused: no circuit
//    element exists that could fill its circuit equation;
//  - a contact with a supply but no bound equation of any solved variable
//    is refused: its supply could not act on anything.
// A refusal leaves a non-zero setupStatus() and the reason in the
// interpreter result; the solver must then not be used.
#ifndef TERVAN_DEVICE_DEVSOLVER_H
#define TERVAN_DEVICE_DEVSOLVER_H

#include "pde/Solver.h"

class Matrix;
class Vector;

class DevSolver : public Solver {
public:
    // Sets the solver up on f (type kSolverDevice).
    DevSolver(FieldServer& f, Tcl_Interp* interp);

protected:
    DevSolver(FieldServer& f, Tcl_Interp* interp, SolverType type);
    // The set-up followed by the contact checks; the status.
    int SetupDevice();
};

class ACDevSolver : public DevSolver {
public:
    // Sets the solver up on f for the small-signal numbering (two numbers,
    // real and imaginary, per node of a scalar variable).
    ACDevSolver(FieldServer& f, Tcl_Interp* interp);

    double SetFrequency(double omega) { return omega_ = omega; }
    double frequency() const { return omega_; }

    // The small-signal system (J + i omega C) x = b in real form, the
    // right-hand side being the response to the contacts' small-signal
    // supplies alone: b is the difference between the bound equations
    // evaluated with and without the supplies' real and imaginary parts,
    // negated, so that a contact's Real field equals its real amplitude.
    // The Real and Imag fields are zeroed first. `scratch` receives a
    // second load of the system and is otherwise unused.
    void Load(Matrix& A, Matrix& scratch, Vector& rhs);

    // The small-signal fluxes through the contacts recomputed from the
    // solution x of the system loaded by Load (`loaded`: the unfinished
    // second load, rhs its right-hand side), written into x's flux
    // unknowns. The flux of a variable through a contact is the sum of the
    // variable's residual rows at the contact's nodes; taken alone, its
    // terms (carrier density times potential differences, ~1e26 at a
    // heavily doped contact) cancel to a current many orders smaller. A
    // weighted sum of the rows, weight 1 at the contact and 0 at the other
    // contacts, is the same flux; where the weight is flat the large
    // entries of neighbouring rows cancel exactly, and the rest is summed
    // in extended precision. The weight is 1 at the nodes whose real
    // small-signal potential exceeds half the amplitude of the one excited
    // contact, 0 elsewhere: it steps inside a depletion region (or midway
    // along a resistor), where the densities are low. The excited contact
    // gets that weight, the other contact of a two-contact device one
    // minus it; other set-ups keep the solved fluxes.
    void WeightedFluxes(const Matrix& loaded, const Vector& rhs, Vector& x);

private:
    double omega_ = 0.0;
};

#endif
