// The solvers of the device analyses: DevSolver for the steady state and
// transients, ACDevSolver for the small-signal system at one angular
// frequency. Both are the PDE solver of the structure (every solved
// variable's equations from the parameter database) with the device set-up
// checks on the structure's contacts:
//  - a contact none of whose nodes carries a solved variable (all of them
//    in materials without equations) is refused: nothing there could
//    respond to it;
//  - a contact with a supply but no bound equation of any solved variable
//    is refused: its supply could not act on anything;
//  - a contact attached to a circuit network floats: its circuit node's
//    potential is an unknown, whose equation is Kirchhoff's law at a node
//    without circuit elements: the contact's terminal current is zero. The
//    current (over q) is the sum of the contact's fluxes, each variable's
//    weighted by its key (contact, variable, "Terminal.Current"), plus the
//    time derivative of the contact's charge (over q), the fluxes weighted
//    by (contact, variable, "Terminal.Charge"); DeviceOhmic sets them (the
//    holes' flux minus the electrons', and minus the potential's). A
//    network contact through which no weighted flux flows, or whose node
//    no equation reads, is refused. The node's column of the Jacobian is
//    measured: the equations are loaded again with the node's potential
//    moved by a small step (the bound equations read it linearly, so the
//    difference is their derivative to rounding). Network contacts are
//    solved in the steady state and the small-signal analyses; a load of
//    another time method is refused. A single network contact's steady
//    state is found with its potential held (see FloatingSolve.h).
//  - a doped region of the semiconductor that no contact touches (an
//    island of one doping type bounded by junctions) floats: its carriers'
//    quasi-Fermi levels follow from currents through its junctions that
//    may lie many orders below the terms of its own equations. Each such
//    region gets an anchor: one node deep inside it where, while anchors
//    are held, the majority carriers' level is held at a given value and
//    the carriers' equation takes a source, an extra unknown, that keeps
//    it there; the steady state is the level at which the source is zero
//    (see FloatingSolve.h). Not held, an anchor's equation is an identity
//    and its source is none.
// A refusal leaves a non-zero setupStatus() and the reason in the
// interpreter result; the solver must then not be used.
#ifndef TERVAN_DEVICE_DEVSOLVER_H
#define TERVAN_DEVICE_DEVSOLVER_H

#include <string>

#include "pde/Solver.h"

#include <utility>
#include <vector>

class Bound;
class CktNode;
class Matrix;
class Node;
class Vector;

class DevSolver : public Solver {
public:
    // Sets the solver up on f (type kSolverDevice).
    DevSolver(FieldServer& f, Tcl_Interp* interp);

    // The equations of the partial differential equations, then one per
    // network contact (two in the small-signal numbering: its real and
    // imaginary parts).
    int EqnNumber() override;
    // The steady-state load with the network contacts' rows and columns.
    void Assemble(Matrix& A, Vector& rhs) override;
    void AssembleRhs(Vector& rhs) override;
    // The update with the network contacts' potentials (steps limited as
    // those of the potential).
    UpdateReport UpdateSolution(Vector& dx, Vector& rhs) override;

    // Held, the network contacts' potentials keep their values (their
    // rows state no change): a solve from a poor start first finds the
    // state at the present potentials and then lets them float.
    void HoldNetwork(bool on) { holdNetwork_ = on; }

    // Whether a contact is attached to a network; the first one's name.
    bool hasNetwork() const { return !network_.empty(); }
    std::string firstNetwork() const;
    // The equation number of the network contact whose circuit node is
    // `node` (its real part in the small-signal numbering); 0 for any
    // other node.
    int NetworkEquation(const CktNode& node) const;
    // The number of network contacts; the k-th one's potential (setting
    // it clears the expression cache) and its steady terminal current (the
    // weighted fluxes, over q) as last solved.
    size_t networkCount() const { return network_.size(); }
    double NetworkPotential(size_t k) const;
    void SetNetworkPotential(size_t k, double v);
    double NetworkCurrent(size_t k) const;

    // The anchors of the floating doped regions (steady-state solver
    // only). Held, each anchor's level is held and its source solved.
    size_t anchorCount() const { return anchors_.size(); }
    void HoldAnchors(bool on) { holdAnchors_ = on; }
    // The majority carriers' level (V, up to a constant) at the k-th
    // anchor's node from the present values; the level held; the source
    // (the carriers' equation's units) as last solved; the region's
    // description ("the p-type region around (x, y) (doping N cm-3)").
    double AnchorLevelNow(size_t k) const;
    void SetAnchorLevel(size_t k, double v) { anchors_.at(k).level = v; }
    double AnchorSource(size_t k) const { return anchors_.at(k).source; }
    // +1 for a p-type region (the holes' level), -1 for an n-type one.
    double AnchorSign(size_t k) const { return anchors_.at(k).sign; }
    std::string AnchorText(size_t k) const;
    // The largest terminal current of the contacts as last solved, in the
    // carriers' equations' units (the holes' flux less the electrons').
    double LargestContactCurrent() const;
    // The thermal voltage (V) of the levels.
    double ThermalVoltage() const { return thermalVoltage_; }
    // The solved variables' values and bound values, kept and put back.
    struct Kept {
        std::vector<std::vector<double>> values;
        std::vector<std::vector<double>> bounds;
        std::vector<double> sources;
    };
    Kept Keep() const;
    void PutBack(const Kept& k);

protected:
    DevSolver(FieldServer& f, Tcl_Interp* interp, SolverType type);
    // The set-up followed by the contact checks; the status.
    int SetupDevice();
    // Refuses a contact that UnsolvedContact names, before any storage is
    // made.
    int CheckEquations() override;
    // The refusal of the first contact none of whose nodes lies on a mesh
    // where a solved variable has an equation (what to do included); empty
    // when every contact with nodes reaches one.
    std::string UnsolvedContact() const;

    // A contact attached to a network: its bound and circuit node, its
    // equation number, and the (variable, weight) pairs of its current and
    // of its charge.
    struct NetworkContact {
        Bound* bound = nullptr;
        CktNode* node = nullptr;
        int eqn = 0;
        std::vector<std::pair<Solution*, double>> current, charge;
    };
    std::vector<NetworkContact> network_;
    bool holdNetwork_ = false;
    // The step by which a node's potential is moved to measure its column.
    static double Probe(double v);

    // An anchor: its node, the Potential and carrier solutions, the sign
    // of the level (+1 holes: psi + Vt ln p; -1 electrons: psi - Vt ln n),
    // the level held, the source and its equation number.
    struct Anchor {
        Node* node = nullptr;
        Solution* potential = nullptr;
        Solution* carrier = nullptr;
        double sign = 1.0;
        double level = 0.0;
        double source = 0.0;
        int eqn = 0;
        double doping = 0.0;
    };
    std::vector<Anchor> anchors_;
    bool holdAnchors_ = false;
    double thermalVoltage_ = 0.0258520;
    // Finds the floating doped regions and gives each an anchor.
    void FindAnchors();

private:
    // The network rows (residual, and with A their entries) of a
    // steady-state load whose right-hand side is rhs.
    void NetworkRows(Matrix* A, Vector& rhs);
    // The measured columns of the network nodes, added to A; rhs is the
    // load's right-hand side at the present potentials.
    void NetworkColumns(Matrix& A, const Vector& rhs);
    // The anchors' rows and sources (with A their entries).
    void AnchorRows(Matrix* A, Vector& rhs);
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
    // second load of the system and is otherwise unused. A network
    // contact's rows state that its terminal current's real and imaginary
    // parts are zero (the charge's part multiplied by i omega); its
    // potential's columns are measured for each part.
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
    // minus it; other set-ups keep the solved fluxes. A column of the
    // weighted sum within a few roundings of its terms is zero: what is
    // left there is the rounding of the assembly, which would follow the
    // last bits of the steady state into the flux.
    // Nothing is done with a network contact (its floating potential is
    // no excitation).
    void WeightedFluxes(const Matrix& loaded, const Vector& rhs, Vector& x);

private:
    double omega_ = 0.0;
};

#endif
