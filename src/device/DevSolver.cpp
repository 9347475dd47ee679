/*
 * Extends the general equation solver to device structures with two kinds of extra unknown: the
 * potential of contacts attached to a circuit network, and a current source at one point of each
 * doped region that no contact touches. SetupDevice runs from the constructors and must finish
 * before any assembly, because it fills the two lists from which EqnNumber gives the extra rows
 * their numbers. Assemble and AssembleRhs then let the base class load its part and add the extra
 * rows, and UpdateSolution takes the Newton step back into sources and node potentials. The
 * small-signal class reuses the set-up with two equations per network contact, measures its
 * right-hand side by loading with and without the supplies' parts, and can recompute contact
 * fluxes from weighted sums of rows.
 */
#include "device/DevSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/Solution.h"
#include "device/Circuit.h"
#include "expr/CktExpr.h"
#include "expr/CktNode.h"
#include "expr/ExprStore.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/IntBlock.h"
#include "math/Matrix.h"
#include "math/Vector.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/ExprNodes.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/PdbAccess.h"

// The set-up runs inside the constructor, which does not return its outcome: SetupDevice leaves it
// in setupStatus_ and the message in the interpreter's result.
DevSolver::DevSolver(FieldServer& f, Tcl_Interp* interp) : Solver(f, interp, kSolverDevice) { SetupDevice(); }

// Runs no set-up itself. The derived constructor calls SetupDevice, as ACDevSolver does, so the
// set-up happens once and with the solver type passed here.
DevSolver::DevSolver(FieldServer& f, Tcl_Interp* interp, SolverType type) : Solver(f, interp, type) {}

namespace {

// Appends the name to the list text unless it is there.
void AddName(std::vector<std::string>& names, const std::string& name) {
    // The linear search keeps the names in the order they were first met, so materials.front() in
    // UnsolvedContact is the material of the contact's first usable node.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

// Returns 0 when each contact with nodes touches a solved mesh; otherwise 1, with the text from
// UnsolvedContact replacing whatever the interpreter's result held.
int DevSolver::CheckEquations() {
    const std::string unsolved = UnsolvedContact();
    if (unsolved.empty()) return 0;
    interp_.ResetResult();
    interp_.AppendResult(unsolved);
    return 1;
}

// Works in two passes: first each mesh is marked by whether an equation of a non-circuit variable
// lives on it, then each contact's nodes are looked up among those marks. One node on a marked
// mesh is enough to accept a contact. The message describes the first contact that fails; an empty
// string means that none did.
std::string DevSolver::UnsolvedContact() const {
    // Which meshes carry an equation of a solved variable.
    std::unordered_map<const Mesh*, bool> solved;
    std::vector<std::string> where;
    const MeshList& meshes = structure_->meshes();
    for (int j = 0; j < meshes.count(); ++j) {
        bool any = false;
        for (size_t i = 0; i < solveList_.size() && !any; ++i)
            any = !solveList_[i]->variable().circuit() && meshPDE(static_cast<int>(i), j) != nullptr;
        solved[meshes[j]] = any;
        // Only bulk meshes are named, since the list ends up in the message as the places where
        // the user could put the contact.
        if (any && meshes[j]->kind() == Mesh::kBulk) AddName(where, FieldServer::RegionOf(*meshes[j]).pdbName());
    }
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        std::vector<std::string> materials;
        bool reaches = false;
        const NodeSeq& nodes = b->nodes();
        // The walk stops at the first node that reaches a solved mesh, so the list of materials is
        // complete only for a contact that reaches none, which is the one case that prints it.
        for (int k = 0; k < nodes.count() && !reaches; ++k) {
            const Node* n = nodes[k];
            if (n == nullptr || n->mesh() == nullptr) continue;
            auto it = solved.find(n->mesh());
            reaches = it != solved.end() && it->second;
            AddName(materials, FieldServer::RegionOf(*n->mesh()).pdbName());
        }
        // A contact without nodes has nothing to say here.
        if (reaches || materials.empty()) continue;
        const std::string& m = materials.front();
        return "contact " + b->name() + " lies only in " + Joined(materials) +
               ", where no device variable is solved: its equations and its supply would act on nothing. Put "
               "the contact where the device equations are solved (" +
               (where.empty() ? std::string("nowhere in this structure") : Joined(where)) +
               "), or, for a dielectric, give " + m + " the equations DevicePackage gives Oxide (pdbSet " + m +
               " Permittivity <its relative permittivity>; pdbSet " + m +
               " Potential EquationProc DeviceBulkEquation; pdbSet " + m + " Potential Damp 1; pdbSet " + m +
               " Potential DampValue 0.1) and run device init";
    }
    return {};
}

// The order matters: Setup must have left equation numbers and the equation map before FindAnchors
// reads them, and the network and anchor lists must be filled before the numbering is repeated.
// Returns 0 on success; on failure setupStatus_ is nonzero and the interpreter's result says why.
int DevSolver::SetupDevice() {
    network_.clear();
    if (Setup() != 0) {
        CktSol& circuit = Circuit(*structure_);
        // The usual cause: a contact read back from a structure file, whose
        // equations (kept in the parameter database by name) read a supply
        // the file did not hold.
        const std::string failure = interp_.Result();
        // Looks for a contact without a circuit node whose name stands in the parse failure. The
        // failure text was copied beforehand because ResetResult discards it, and it is appended
        // in brackets to the new message. When no contact matches, Setup's own message stays as it
        // is.
        for (Bound* b : structure_->bounds()) {
            if (b == nullptr || !b->isContact() || circuit.Find(b->name()) != nullptr) continue;
            if (failure.find("won't parse " + b->name() + " for solution") == std::string::npos) continue;
            interp_.ResetResult();
            interp_.AppendResult("device: contact ", b->name(), " has no supply, which its equations read (a "
                                 "contact read from a structure file comes back with its width, depth and supply "
                                 "at the defaults): give them again with contact name=", b->name(),
                                 " supply= width= depth=, or run DeviceOhmic ", b->name(), " (", failure, ")");
            break;
        }
        return setupStatus_;
    }
    CktSol& circuit = Circuit(*structure_);
    // A contact with a circuit node but without an equation of any solved variable would have a
    // supply that drives nothing, so the set-up is refused here instead of giving a solution that
    // ignores the supply.
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact() || circuit.Find(b->name()) == nullptr) continue;
        bool any = false;
        for (size_t i = 0; i < solveList_.size() && !any; ++i) any = boundPDE(static_cast<int>(i), b->number()) != nullptr;
        if (any) continue;
        interp_.ResetResult();
        interp_.AppendResult("contact ", b->name(),
                             " has a supply but no equation of any solved variable (see DeviceOhmic; the device "
                             "models come from DevicePackage or the -device option)");
        setupStatus_ = 1;
        return setupStatus_;
    }
    Tcl_Interp* ti = interp_.interp();
    for (Bound* b : structure_->bounds()) {
        // Supply type 2 marks the contacts attached to a circuit network. Contacts with another
        // type get no extra unknown and are left to the base solver.
        if (b == nullptr || !b->isContact() || b->supplyType() != 2) continue;
        NetworkContact c;
        c.bound = b;
        c.node = circuit.Find(b->name());
        bool reads = false;
        for (size_t i = 0; i < solveList_.size(); ++i) {
            Solution* s = solveList_[i];
            GenericPDE* pde = boundPDE(static_cast<int>(i), b->number());
            if (pde == nullptr || s->variable().dim()) continue;
            // Collects the expression nodes of the contact's equation to see whether one of them
            // reads this contact's circuit node. If none did, the potential could be an unknown
            // that no contact equation depends on, and the column measured by NetworkColumns might
            // be empty.
            ExprNodeSet nodes;
            pde->CollectNodes(nodes);
            for (const Expr* e : nodes.nodes())
                if (e->type() == kCktExpr && c.node != nullptr &&
                    static_cast<const CktExpr*>(e)->circuitNode() == c.node)
                    reads = true;
            // The two keys give each variable's share in the terminal current and in the terminal
            // charge. A missing key counts as no share, a weight of zero is not stored, and a
            // value that is not finite fails the set-up.
            for (const char* key : {"Terminal.Current", "Terminal.Charge"}) {
                int avail = 0;
                double w = 0.0;
                if (pdbIsAvailable(ti, avail, {b->name(), s->variable().name(), key}) != TCL_OK) {
                    setupStatus_ = 1;
                    return setupStatus_;
                }
                if (!avail) continue;
                if (pdbgetDouble(ti, w, {b->name(), s->variable().name(), key}) != TCL_OK || !std::isfinite(w)) {
                    interp_.ResetResult();
                    interp_.AppendResult("contact ", b->name(), ": the key ", s->variable().name(), " ", key,
                                         " is not a finite number");
                    setupStatus_ = 1;
                    return setupStatus_;
                }
                if (w != 0.0) (std::string(key) == "Terminal.Current" ? c.current : c.charge).emplace_back(s, w);
            }
        }
        std::string why;
        // The tests run from the most basic cause to the least, so the message names the first
        // thing to put right. The null test must come first because solved() is called on the
        // node.
        if (c.node == nullptr || !c.node->solved())
            why = "its circuit node is not a network node";
        else if (c.current.empty())
            why = "no device current flows through it: no solved variable with an equation there has a "
                  "\"Terminal.Current\" weight (see DeviceOhmic)";
        else if (!reads)
            why = "no equation of the contact reads its potential (see DeviceOhmic)";
        if (!why.empty()) {
            interp_.ResetResult();
            interp_.AppendResult("contact ", b->name(), " is attached to a circuit network, but ", why);
            setupStatus_ = 1;
            return setupStatus_;
        }
        network_.push_back(std::move(c));
    }
    // Only the steady-state and transient solver looks for floating regions. The small-signal
    // solver has another type, so its anchor list stays empty.
    if (solverType_ == kSolverDevice) FindAnchors();
    // Setup numbered the equations while both lists were still empty. Numbering again adds the
    // extra rows at the end, and the mapping has to follow because it must fit the new count.
    if (!network_.empty() || !anchors_.empty()) {
        EqnNumber();
        Mapping();
    }
    return setupStatus_;
}

// Finds the doped regions that no contact touches and picks one node in each. It builds a graph of
// points and edges, floods it by doping sign, drops the regions held by a contact, measures how
// deep each remaining point lies and keeps the deepest. Nothing is found unless Potential,
// Electrons, Holes and a Doping field are all present.
void DevSolver::FindAnchors() {
    anchors_.clear();
    Solution* potential = nullptr;
    Solution* electrons = nullptr;
    Solution* holes = nullptr;
    int ip = -1, in = -1, ih = -1;
    for (size_t i = 0; i < solveList_.size(); ++i) {
        Solution* s = solveList_[i];
        if (s->variable().dim() || s->variable().circuit()) continue;
        const std::string& name = s->variable().name();
        if (name == "Potential") potential = s, ip = static_cast<int>(i);
        if (name == "Electrons") electrons = s, in = static_cast<int>(i);
        if (name == "Holes") holes = s, ih = static_cast<int>(i);
    }
    const RealData* doping = structure_->RealFindMatch("Doping");
    if (potential == nullptr || electrons == nullptr || holes == nullptr || doping == nullptr) return;
    {
        Tcl_Interp* ti = interp_.interp();
        int avail = 0;
        double T = 300.0;
        if (pdbIsAvailable(ti, avail, {"Device", "Temperature"}) == TCL_OK && avail)
            pdbgetDouble(ti, T, {"Device", "Temperature"});
        // This is kT/q in volts, about 0.02585 at 300. A temperature that is zero, negative or not
        // finite leaves thermalVoltage_ at the value it had.
        if (std::isfinite(T) && T > 0) thermalVoltage_ = 1.380649e-23 * T / 1.602176634e-19;
    }
    // The points of the semiconductor (the meshes where both carriers are
    // solved), each with its doping sign; the nodes of several meshes on
    // one point are one place.
    std::unordered_map<const Coordinate*, int> index;
    std::vector<int> sign;
    std::vector<double> level;
    std::vector<std::vector<int>> next;
    std::vector<std::vector<Node*>> nodesAt;
    const MeshList& meshes = structure_->meshes();
    // Gives a point its index, creating the entry at the first visit. Doping sign and level come
    // from the first node met there, so a later node of another mesh on the same point does not
    // change them. The five containers must grow together, as one index serves them all.
    auto place = [&](Node* n) -> int {
        auto [it, added] = index.emplace(n->point(), static_cast<int>(sign.size()));
        if (added) {
            const double d = (*doping)[*n];
            sign.push_back(d > 0 ? 1 : d < 0 ? -1 : 0);
            level.push_back(std::fabs(d));
            next.emplace_back();
            nodesAt.emplace_back();
        }
        return it->second;
    };
    for (int j = 0; j < meshes.count(); ++j) {
        Mesh* m = meshes[j];
        // A mesh counts as semiconductor only when the potential and both carriers have an
        // equation on it; in oxide or metal there would be no carrier row for a source to enter.
        if (m == nullptr || m->kind() != Mesh::kBulk || meshPDE(in, j) == nullptr || meshPDE(ih, j) == nullptr ||
            meshPDE(ip, j) == nullptr)
            continue;
        for (Node* n : m->Nodes())
            if (n != nullptr && n->point() != nullptr) nodesAt[static_cast<size_t>(place(n))].push_back(n);
        for (Edge* e : m->Edges()) {
            if (e == nullptr || e->head() == nullptr || e->tail() == nullptr) continue;
            if (e->head()->point() == nullptr || e->tail()->point() == nullptr) continue;
            // Each edge is entered in both directions. An edge shared by two meshes appears twice
            // in the lists, which only repeats a test in the searches below and changes no result.
            const int a = place(e->head()), b = place(e->tail());
            next[static_cast<size_t>(a)].push_back(b);
            next[static_cast<size_t>(b)].push_back(a);
        }
    }
    const size_t count = sign.size();
    if (count == 0) return;
    // The regions: points joined by edges whose ends have one doping sign.
    std::vector<int> region(count, -1);
    int regions = 0;
    for (size_t k = 0; k < count; ++k) {
        // Points with zero doping stay at region -1. They separate regions from one another and
        // count as outside when borders are looked for.
        if (region[k] >= 0 || sign[k] == 0) continue;
        // An explicit stack replaces recursion, so a region with very many points cannot exhaust
        // the call stack. A point is marked before it is pushed, which keeps it from being pushed
        // twice.
        std::vector<int> stack{static_cast<int>(k)};
        region[k] = regions;
        while (!stack.empty()) {
            const int a = stack.back();
            stack.pop_back();
            for (int b : next[static_cast<size_t>(a)])
                if (region[static_cast<size_t>(b)] < 0 && sign[static_cast<size_t>(b)] == sign[static_cast<size_t>(a)]) {
                    region[static_cast<size_t>(b)] = regions;
                    stack.push_back(b);
                }
        }
        ++regions;
    }
    // Those that a contact touches are held by it.
    std::vector<char> held(static_cast<size_t>(regions), 0);
    // Contact nodes are matched by their point and not by their mesh. A contact node that belongs
    // to a neighbouring mesh therefore still holds the region when the two share a coordinate.
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        for (Node* n : b->nodes()) {
            if (n == nullptr) continue;
            auto it = index.find(n->point());
            if (it != index.end() && region[static_cast<size_t>(it->second)] >= 0)
                held[static_cast<size_t>(region[static_cast<size_t>(it->second)])] = 1;
        }
    }
    // The depth of each point of a floating region: its distance in edges
    // from the region's border (a point with a neighbour outside it).
    std::vector<int> depth(count, -1);
    std::vector<int> queue;
    for (size_t k = 0; k < count; ++k) {
        const int r = region[k];
        if (r < 0 || held[static_cast<size_t>(r)]) continue;
        bool border = false;
        // A neighbour in another region or at region -1 makes a border. The outer edge of the
        // structure does not, having no neighbour beyond it, so a region that fills a piece by
        // itself has no border and its points keep depth -1.
        for (int b : next[k]) border = border || region[static_cast<size_t>(b)] != r;
        if (border) {
            depth[k] = 0;
            queue.push_back(static_cast<int>(k));
        }
    }
    // A breadth-first walk from all border points at once; the queue grows while it is read. The
    // first visit is the shortest way, so five p-type points in a row between n-type neighbours
    // get the depths 0, 1, 2, 1, 0.
    for (size_t q = 0; q < queue.size(); ++q) {
        const int a = queue[q];
        for (int b : next[static_cast<size_t>(a)])
            if (depth[static_cast<size_t>(b)] < 0 && region[static_cast<size_t>(b)] == region[static_cast<size_t>(a)]) {
                depth[static_cast<size_t>(b)] = depth[static_cast<size_t>(a)] + 1;
                queue.push_back(b);
            }
    }
    // Each floating region's anchor: its deepest point, the most doped of
    // those, at a node whose equations are its own (not moved to a bound).
    std::vector<int> best(static_cast<size_t>(regions), -1);
    // True when the potential, hole and electron equations at the node each map to themselves.
    // Numbers may be negative, so the magnitude is used. A node whose rows were moved elsewhere is
    // no use as an anchor, because AnchorRows puts the source into the carrier's row at that
    // place.
    auto own = [&](Node* n) {
        for (Solution* s : {potential, holes, electrons}) {
            if (s->eqnNumbers == nullptr) return false;
            long e = (*s->eqnNumbers)[*n];
            e = e < 0 ? -e : e;
            if (e < 1 || static_cast<size_t>(e) >= equationMap_.size() || equationMap_[static_cast<size_t>(e)] != e)
                return false;
        }
        return true;
    };
    for (size_t k = 0; k < count; ++k) {
        const int r = region[k];
        if (r < 0 || held[static_cast<size_t>(r)]) continue;
        Node* usable = nullptr;
        for (Node* n : nodesAt[k])
            if (own(n)) usable = n;
        if (usable == nullptr) continue;
        int& b = best[static_cast<size_t>(r)];
        const size_t bb = static_cast<size_t>(b);
        // The test for b below zero must stay first: bb is then a converted -1 and would index far
        // outside the arrays. Deeper wins, equal depth goes to the higher doping (1e18 over 1e17),
        // and on a full tie the earlier point stays. Where a region has no border all depths are
        // -1 and doping alone decides.
        if (b < 0 || depth[k] > depth[bb] || (depth[k] == depth[bb] && level[k] > level[bb])) b = static_cast<int>(k);
    }
    for (int r = 0; r < regions; ++r) {
        const int k = best[static_cast<size_t>(r)];
        if (k < 0) continue;
        Anchor a;
        // A point enters best only when one of its nodes passed own, so this loop is certain to
        // set the node that the lines below dereference.
        for (Node* n : nodesAt[static_cast<size_t>(k)])
            if (own(n)) a.node = n;
        a.potential = potential;
        // The carrier is the region's majority carrier: holes with sign +1 for negative doping,
        // electrons with sign -1 for positive doping. The sign is used later in the level and its
        // derivatives.
        a.carrier = sign[static_cast<size_t>(k)] < 0 ? holes : electrons;
        a.sign = sign[static_cast<size_t>(k)] < 0 ? 1.0 : -1.0;
        a.doping = (*doping)[*a.node];
        anchors_.push_back(a);
        // The level is computed after the push because AnchorLevelNow reads the anchor by its
        // index in the list.
        anchors_.back().level = AnchorLevelNow(anchors_.size() - 1);
    }
}

// The majority carrier's quasi-Fermi level up to a constant: psi + Vt ln p for holes, psi - Vt ln
// n for electrons. With psi 0.4, n 1e17 and Vt 0.02585 it is 0.4 - 1.012 = -0.612. The floor at
// the smallest normal double keeps the logarithm finite for a density of zero or below. An index
// past the end gives 0.
double DevSolver::AnchorLevelNow(size_t k) const {
    if (k >= anchors_.size()) return 0.0;
    const Anchor& a = anchors_[k];
    const double psi = (*a.potential->valueField)[*a.node];
    const double c = std::max((*a.carrier->valueField)[*a.node], std::numeric_limits<double>::min());
    return psi + a.sign * thermalVoltage_ * std::log(c);
}

// Describes the anchor's place for a message; an index out of range throws from at(). Coordinates
// are divided by the user's length unit, so a stored 3e-4 prints as 3 when the unit is 1e-4, which
// is also the fallback when no positive scale is set.
std::string DevSolver::AnchorText(size_t k) const {
    const Anchor& a = anchors_.at(k);
    std::ostringstream os;
    // In the user's length unit, as the commands take positions.
    const double unit = simopts.lengthScale > 0 ? simopts.lengthScale : 1e-4;
    os << "the " << (a.sign > 0 ? "p" : "n") << "-type region around (x=" << a.node->point()->x() / unit;
    if (structure_->dimension() > 1) os << ", y=" << a.node->point()->y() / unit;
    if (structure_->dimension() > 2) os << ", z=" << a.node->point()->z() / unit;
    os << ") (doping " << a.doping << " cm-3)";
    return os.str();
}

// The largest magnitude of hole flux minus electron flux over the contacts: fluxes of 2e-6 and
// -3e-6 give 5e-6. Without anchors, or when either carrier is not found, the answer is 0, so a
// zero does not prove that no current flows.
double DevSolver::LargestContactCurrent() const {
    double largest = 0.0;
    if (anchors_.empty()) return largest;
    Solution* holes = nullptr;
    Solution* electrons = nullptr;
    // The anchors supply only the carrier types of the floating regions that exist. The loop over
    // solveList_ below finds the other carrier by name.
    for (const Anchor& a : anchors_) (a.sign > 0 ? holes : electrons) = a.carrier;
    for (Solution* s : solveList_) {
        if (s->variable().dim() || s->variable().circuit()) continue;
        if (s->variable().name() == "Holes") holes = s;
        if (s->variable().name() == "Electrons") electrons = s;
    }
    if (holes == nullptr || electrons == nullptr) return largest;
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        const int n = b->number();
        double i = 0.0;
        if (n < holes->boundCount()) i += holes->BoundValue(Solution::kValue, n);
        if (n < electrons->boundCount()) i -= electrons->BoundValue(Solution::kValue, n);
        largest = std::max(largest, std::fabs(i));
    }
    return largest;
}

// Takes a copy of the node and bound values of the solved variables and of the anchor sources. A
// variable that has nothing to copy still adds empty lists, so that index i in the copy stays
// index i in solveList_.
DevSolver::Kept DevSolver::Keep() const {
    Kept k;
    for (Solution* s : solveList_) {
        std::vector<double> v, b;
        if (!s->variable().dim() && s->valueField != nullptr) {
            for (Mesh* m : structure_->meshes())
                if (m != nullptr)
                    for (Node* n : m->Nodes())
                        if (n != nullptr) v.push_back((*s->valueField)[*n]);
            for (int j = 0; j < s->boundCount(); ++j) b.push_back(s->BoundValue(Solution::kValue, j));
        }
        k.values.push_back(std::move(v));
        k.bounds.push_back(std::move(b));
    }
    for (const Anchor& a : anchors_) k.sources.push_back(a.source);
    return k;
}

// Writes the values back by walking meshes and nodes in the same order as Keep did. No node
// identity is stored, so the copy fits only while the meshes are those it was taken from; the
// bounds tests merely prevent reading past its end.
void DevSolver::PutBack(const Kept& k) {
    for (size_t i = 0; i < solveList_.size() && i < k.values.size(); ++i) {
        Solution* s = solveList_[i];
        if (s->variable().dim() || s->valueField == nullptr) continue;
        size_t at = 0;
        const std::vector<double>& v = k.values[i];
        for (Mesh* m : structure_->meshes())
            if (m != nullptr)
                for (Node* n : m->Nodes())
                    if (n != nullptr && at < v.size()) (*s->valueField)[*n] = v[at++];
        const std::vector<double>& b = k.bounds[i];
        for (int j = 0; j < s->boundCount() && static_cast<size_t>(j) < b.size(); ++j)
            s->BoundValue(Solution::kValue, j) = b[static_cast<size_t>(j)];
    }
    for (size_t i = 0; i < anchors_.size() && i < k.sources.size(); ++i) anchors_[i].source = k.sources[i];
    // Cached expression values may still belong to the state just replaced, and the next assembly
    // would mix the two without this.
    GlobalExpr.ClearCache();
}

// Adds each anchor's coupling to the system. With A null only the right-hand side is filled, which
// serves residual evaluations. Equation numbers start at 1 while vectors start at 0, hence the -1
// in the rhs indices.
void DevSolver::AnchorRows(Matrix* A, Vector& rhs) {
    auto add = [&](long r, long c, double v) {
        if (A == nullptr || r < 1 || c < 1) return;
        IntBlock row(1), col(1);
        row[1] = static_cast<int>(r);
        col[1] = static_cast<int>(c);
        VectorStatic d(1);
        d[0] = v;
        A->AddElement(row, col, d);
    };
    for (const Anchor& a : anchors_) {
        // While the anchors are not held, the row becomes dx = 0. The unknown keeps its place in
        // the matrix without making it singular, and the source is left out of the carrier's
        // equation.
        if (!holdAnchors_) {
            add(a.eqn, a.eqn, 1.0);
            rhs[a.eqn - 1] = 0.0;
            continue;
        }
        long ec = (*a.carrier->eqnNumbers)[*a.node], ep = (*a.potential->eqnNumbers)[*a.node];
        ec = ec < 0 ? -ec : ec;
        ep = ep < 0 ? -ep : ep;
        // The row is taken through the equation map, while the columns below use the unknowns' own
        // numbers. FindAnchors chose nodes whose equations map to themselves.
        const long row = equationMap_[static_cast<size_t>(ec)];
        // The source enters the carriers' equation at the node.
        rhs[static_cast<int>(row - 1)] += a.source;
        add(row, a.eqn, 1.0);
        // The level held: (psi - level) / Vt + sign ln c = 0 (sign +1 for
        // holes, -1 for electrons, times the sign for the electrons'
        // level psi - Vt ln n).
        const double psi = (*a.potential->valueField)[*a.node];
        // Must use the same floor as AnchorLevelNow, so that the level stored there gives a zero
        // residual here. It also bounds the derivative 1/c to about 4.5e307 instead of dividing by
        // zero.
        const double c = std::max((*a.carrier->valueField)[*a.node], std::numeric_limits<double>::min());
        const double vt = thermalVoltage_;
        rhs[a.eqn - 1] = a.sign * (psi - a.level) / vt + std::log(c);
        add(a.eqn, ep, a.sign / vt);
        add(a.eqn, ec, 1.0 / c);
    }
}


std::string DevSolver::firstNetwork() const { return network_.empty() ? std::string() : network_[0].bound->name(); }

// Returns 0 for a node that belongs to no network contact. Real equation numbers start at 1, so 0
// cannot be mistaken for one.
int DevSolver::NetworkEquation(const CktNode& node) const {
    for (const NetworkContact& c : network_)
        if (c.node == &node) return c.eqn;
    return 0;
}

double DevSolver::NetworkPotential(size_t k) const { return network_.at(k).node->solvedValue(); }

// The cache is cleared with the change, since expressions that read the node may have been
// evaluated at the old potential.
void DevSolver::SetNetworkPotential(size_t k, double v) {
    network_.at(k).node->SetSolvedValue(v);
    GlobalExpr.ClearCache();
}

// The same weighted sum that NetworkRows puts into the residual, for reporting. A variable without
// a flux unknown at this contact has an equation number below 1 and adds nothing.
double DevSolver::NetworkCurrent(size_t k) const {
    const NetworkContact& c = network_.at(k);
    double sum = 0.0;
    for (const auto& [s, w] : c.current)
        if (s->BoundEqn(Solution::kBoundDC, c.bound->number()) >= 1)
            sum += w * s->BoundValue(Solution::kValue, c.bound->number());
    return sum;
}

// The base numbers its equations first and the extras follow: network contacts, then anchors. With
// 100 base equations and two network contacts, the steady state uses 101 and 102, while
// small-signal uses 101/102 and 103/104 for the real and imaginary parts. The right-hand sides are
// resized here because they must cover the new rows.
int DevSolver::EqnNumber() {
    Solver::EqnNumber();
    if (network_.empty() && anchors_.empty()) return 0;
    for (NetworkContact& c : network_) {
        c.eqn = ++equationCount_;
        if (solverType_ == kSolverAC) ++equationCount_;
    }
    for (Anchor& a : anchors_) a.eqn = ++equationCount_;
    for (VectorDynamic* v : {&startRhs_, &midRhs_, &scatterRhs_}) {
        v->ReSize(equationCount_);
        *v = 0.0;
    }
    return 0;
}

// The finite-difference step for a potential: relative for large values, with a floor near zero.
// 0.5 gives 1e-6 and 20 gives 2e-5.
double DevSolver::Probe(double v) { return 1e-6 * std::max(1.0, std::fabs(v)); }

void DevSolver::Assemble(Matrix& A, Vector& rhs) {
    if (network_.empty() || solverType_ == kSolverAC) {
        Solver::Assemble(A, rhs);
        if (!anchors_.empty()) AnchorRows(&A, rhs);
        return;
    }
    // NetworkRows knows only the steady terminal current and leaves out the charge weights, so a
    // time step with a network contact is refused.
    if (timeMethod_ != kSteady)
        throw TervanError("contact " + firstNetwork() +
                              " is attached to a circuit network, which only the steady-state and small-signal "
                              "analyses solve",
                          {"TERVAN", "DEVICE"});
    Solver::Assemble(A, rhs);
    // The columns must come before the rows. NetworkColumns compares rhs with a fresh base
    // residual, and a terminal current or anchor source already added to rhs would show up as a
    // false derivative. While the network is held its step is zero, and the column is not needed.
    if (!holdNetwork_) NetworkColumns(A, rhs);
    NetworkRows(&A, rhs);
    if (!anchors_.empty()) AnchorRows(&A, rhs);
}

// Must add the same extra residuals as Assemble, or a residual tested between Newton steps would
// not belong to the system that was solved.
void DevSolver::AssembleRhs(Vector& rhs) {
    Solver::AssembleRhs(rhs);
    if (!network_.empty() && solverType_ != kSolverAC) NetworkRows(nullptr, rhs);
    if (!anchors_.empty()) AnchorRows(nullptr, rhs);
}

void DevSolver::NetworkRows(Matrix* A, Vector& rhs) {
    for (const NetworkContact& c : network_) {
        // A held network gets an identity row with zero residual, so the node potentials do not
        // move while the device unknowns are solved.
        if (holdNetwork_) {
            IntBlock one(1);
            one[1] = c.eqn;
            VectorStatic v(1);
            v[0] = 1.0;
            if (A != nullptr) A->AddElement(one, one, v);
            rhs[c.eqn - 1] = 0.0;
            continue;
        }
        // The steady terminal current: the weighted fluxes.
        double sum = 0.0;
        for (const auto& [s, w] : c.current) {
            const int f = s->BoundEqn(Solution::kBoundDC, c.bound->number());
            if (f < 1) continue;
            sum += w * s->BoundValue(Solution::kValue, c.bound->number());
            if (A != nullptr) {
                IntBlock row(1), col(1);
                row[1] = c.eqn;
                col[1] = f;
                VectorStatic v(1);
                v[0] = w;
                A->AddElement(row, col, v);
            }
        }
        // The row is assigned and not added to, so a caller that contributes to it through
        // NetworkEquation has to do so after the assembly.
        rhs[c.eqn - 1] = sum;
    }
}

// Measures how the residual depends on each network potential: move it by a small step, assemble
// again, and divide the difference. It costs one residual assembly per contact. A row going from
// 2e-9 to 5e-9 for a step of 1e-6 gives the entry 3e-3.
void DevSolver::NetworkColumns(Matrix& A, const Vector& rhs) {
    for (const NetworkContact& c : network_) {
        const double v = c.node->solvedValue(), h = Probe(v);
        VectorDynamic moved;
        c.node->SetSolvedValue(v + h);
        GlobalExpr.ClearCache();
        try {
            Solver::AssembleRhs(moved);
        } catch (...) {
            c.node->SetSolvedValue(v);
            GlobalExpr.ClearCache();
            throw;
        }
        c.node->SetSolvedValue(v);
        GlobalExpr.ClearCache();
        IntBlock row(1), col(1);
        col[1] = c.eqn;
        VectorStatic d(1);
        for (int k = 0; k < rhs.size() && k < moved.size(); ++k) {
            // An exact comparison is intended: a row that does not read the potential repeats the
            // same arithmetic and comes out identical. Skipping it keeps the column sparse.
            if (moved[k] == rhs[k]) continue;
            row[1] = k + 1;
            d[0] = (moved[k] - rhs[k]) / h;
            A.AddElement(row, col, d);
        }
    }
}

// The base updates its own unknowns first, then the sources and network potentials follow. Steps
// are subtracted, as the system is solved for the residual itself and not its negative. The
// small-signal solver stops after the base part.
UpdateReport DevSolver::UpdateSolution(Vector& dx, Vector& rhs) {
    UpdateReport r = Solver::UpdateSolution(dx, rhs);
    if (solverType_ == kSolverAC) return r;
    // The source takes the full step without damping, because the carrier's row is linear in it.
    // It does not count in the update norms either.
    for (Anchor& a : anchors_)
        if (holdAnchors_) a.source -= dx[a.eqn - 1];
    if (network_.empty()) return r;
    for (const NetworkContact& c : network_) {
        const double old = c.node->solvedValue(), step = dx[c.eqn - 1];
        // Limited as the potential's steps are: beyond 0.1 V they grow
        // slower than the update asked for.
        const double damp = 0.1;
        double q = std::fabs(step) / damp;
        // A step of 0.05 passes unchanged, 0.3 (q = 3) becomes about 0.24 and 1.0 (q = 10) about
        // 0.52. The factor before the logarithm makes the two branches meet at q = 5, where both
        // give about 3.62.
        if (q > 1) q = q <= 5 ? std::pow(q, 0.8) : std::log(q) * 2.2516546245065925;
        const double nv = old - (step > 0 ? 1.0 : -1.0) * q * damp;
        c.node->SetSolvedValue(nv);
        // The change in units of its tolerance, 1 % of the old value plus 1e-7: moving from 0.5 to
        // 0.45 counts as about 10. The small constant keeps the division defined when the old
        // potential is 0.
        const double e = std::fabs(nv - old) / (0.01 * std::fabs(old) + 1e-7);
        r.updateSquares += e * e;
        // A NaN fails the comparison with updateMax, so it is tested for separately; otherwise a
        // broken step could pass as converged.
        if (e > r.updateMax || !std::isfinite(e)) {
            r.updateMax = e;
            UpdateReport::SetLabel(r.updateWhere, "Circuit " + c.bound->name());
        }
    }
    GlobalExpr.ClearCache();
    return r;
}

// The set-up runs with the small-signal type, which skips the anchors and gives each network
// contact two equations.
ACDevSolver::ACDevSolver(FieldServer& f, Tcl_Interp* interp) : DevSolver(f, interp, kSolverAC) { SetupDevice(); }

namespace {

// While alive, the circuit nodes of a structure read no small-signal part.
class NoSmallSignal {
public:
    // Copies both texts before overwriting them. The plain node pointers require that the circuit
    // keeps its nodes while this object lives.
    explicit NoSmallSignal(CktSol& circuit) {
        for (const auto& n : circuit.nodes()) {
            saved_.push_back({n.get(), {n->realText(), n->imagText()}});
            n->SetReal("");
            n->SetImag("");
        }
    }
    // Restoring in the destructor means that the supplies' parts come back also when a load
    // throws.
    ~NoSmallSignal() {
        for (auto& [node, texts] : saved_) {
            node->SetReal(texts.first);
            node->SetImag(texts.second);
        }
    }
    NoSmallSignal(const NoSmallSignal&) = delete;
    NoSmallSignal& operator=(const NoSmallSignal&) = delete;

private:
    std::vector<std::pair<CktNode*, std::pair<std::string, std::string>>> saved_;
};

}  // namespace

// The load runs twice, with and without the supplies' small-signal parts. A keeps the matrix of
// the first run; scratch exists only because a load needs a matrix to write to. Network columns
// are then measured by further loads, one for each part of each contact.
void ACDevSolver::Load(Matrix& A, Matrix& scratch, Vector& rhs) {
    // The load has to be taken at zero small-signal fields. Values left from an earlier frequency
    // would otherwise enter both residuals.
    for (Solution* s : solveList_) {
        if (s->realField != nullptr) *s->realField = 0.0;
        if (s->imagField != nullptr) *s->imagField = 0.0;
    }
    SetTimeScale(omega_);
    const int n = equationCount_;
    A.InitializeLoad(n, 2 * NumberofNZero());
    LoadSmallSignal(A, rhs);
    VectorDynamic without;
    {
        NoSmallSignal quiet(Circuit(*structure_));
        scratch.InitializeLoad(n, 2 * NumberofNZero());
        LoadSmallSignal(scratch, without);
    }
    // The difference is the excitation alone, with the sign of a right-hand side: a row with 2
    // under the supplies and 0 without them gets -2.
    for (int k = 0; k < n; ++k) rhs[k] = without[k] - rhs[k];
    if (network_.empty()) return;

    // A network contact's potential, in each part: its column measured by
    // the load with that part moved (the other part's rows do not read
    // it), against the load without the supplies' parts.
    for (const NetworkContact& c : network_) {
        const double h = Probe(c.node->solvedValue());
        for (int part = 0; part < 2; ++part) {
            VectorDynamic moved;
            {
                NoSmallSignal quiet(Circuit(*structure_));
                // The probe is set while the supplies' parts are blanked, so the difference
                // against the load without them comes from the probe alone.
                c.node->SetProbe(part == 0 ? h : 0.0, part == 1 ? h : 0.0);
                GlobalExpr.ClearCache();
                try {
                    scratch.InitializeLoad(n, 2 * NumberofNZero());
                    LoadSmallSignal(scratch, moved);
                } catch (...) {
                    c.node->SetProbe(0.0, 0.0);
                    GlobalExpr.ClearCache();
                    throw;
                }
                c.node->SetProbe(0.0, 0.0);
                GlobalExpr.ClearCache();
            }
            IntBlock row(1), col(1);
            // Part 0 is the real potential at c.eqn and part 1 the imaginary one in the next
            // column, matching the two numbers that EqnNumber reserved.
            col[1] = c.eqn + part;
            VectorStatic d(1);
            for (int k = 0; k < n && k < moved.size(); ++k) {
                if (moved[k] == without[k]) continue;
                row[1] = k + 1;
                d[0] = (moved[k] - without[k]) / h;
                A.AddElement(row, col, d);
            }
        }
        // The terminal current's parts: I = sum w F + i omega sum c F.
        auto add = [&](int r, int col, double v) {
            if (col < 1 || v == 0.0) return;
            IntBlock rr(1), cc(1);
            rr[1] = r;
            cc[1] = col;
            VectorStatic vv(1);
            vv[0] = v;
            A.AddElement(rr, cc, vv);
        };
        const int b = c.bound->number();
        for (const auto& [s, w] : c.current) {
            add(c.eqn, s->BoundEqn(Solution::kBoundReal, b), w);
            add(c.eqn + 1, s->BoundEqn(Solution::kBoundImag, b), w);
        }
        // Multiplying a flux Fr + i Fi by i omega gives -omega Fi in the real row and omega Fr in
        // the imaginary row, hence the crossed parts and the one minus sign.
        for (const auto& [s, w] : c.charge) {
            add(c.eqn, s->BoundEqn(Solution::kBoundImag, b), -omega_ * w);
            add(c.eqn + 1, s->BoundEqn(Solution::kBoundReal, b), omega_ * w);
        }
        rhs[c.eqn - 1] = 0.0;
        rhs[c.eqn] = 0.0;
    }
}

namespace {

long Magnitude(long v) { return v < 0 ? -v : v; }

}  // namespace

// Recomputes the contacts' flux unknowns in x from sums of loaded rows over part of the structure,
// instead of taking them from the solve. It needs the matrix and right-hand side as they were
// loaded and x as solved. Where a condition below is not met it returns early with x unchanged, so
// the solved fluxes stand.
void ACDevSolver::WeightedFluxes(const Matrix& loaded, const Vector& rhs, Vector& x) {
    const int n = equationCount_;
    if (!network_.empty() || loaded.size() != n || rhs.size() != n || x.size() != n) return;
    Solution* potential = nullptr;
    for (Solution* s : solveList_)
        if (!s->variable().dim() && s->variable().name() == "Potential") potential = s;
    if (potential == nullptr || potential->realEqnNumbers == nullptr) return;
    IntData& psi = *potential->realEqnNumbers;
    auto real = [&](const Node& node) -> double {
        const long e = Magnitude(psi[node]);
        return e >= 1 && e <= n ? x[static_cast<int>(e - 1)] : 0.0;
    };

    // The contacts with flux unknowns, and each one's small-signal amplitude.
    std::vector<Bound*> contacts;
    std::vector<double> amplitude;
    for (Bound* b : structure_->bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        bool flux = false;
        for (Solution* s : solveList_)
            flux = flux || (!s->variable().dim() && s->BoundEqn(Solution::kBoundReal, b->number()) > 0);
        if (!flux) continue;
        double sum = 0.0;
        int count = 0;
        for (Node* node : b->nodes())
            if (node != nullptr) {
                sum += real(*node);
                ++count;
            }
        if (count == 0) return;
        contacts.push_back(b);
        // The contact's amplitude is the mean of the real part of the potential over its nodes. A
        // contact whose flux is solved but which has no nodes ends the method, as its amplitude is
        // undefined.
        amplitude.push_back(sum / count);
    }
    size_t excited = 0;
    for (size_t k = 1; k < contacts.size(); ++k)
        if (std::fabs(amplitude[k]) > std::fabs(amplitude[excited])) excited = k;
    // The empty test must come first because the others index the list. Writing the comparison as
    // a negated greater-than also rejects NaN.
    if (contacts.empty() || !(std::fabs(amplitude[excited]) > 0) || !std::isfinite(amplitude[excited])) return;
    // The method needs a single excited contact. With an amplitude of 1 there, 1e-10 on another
    // contact is already too much and the solved values are kept.
    for (size_t k = 0; k < contacts.size(); ++k)
        if (k != excited && std::fabs(amplitude[k]) > 1e-12 * std::fabs(amplitude[excited])) return;

    // Every row: the solved variable and part it conserves (-1 for the
    // rows of contact equations and anything else), and the node's weight.
    const int groups = 2 * static_cast<int>(solveList_.size());
    std::vector<int> group(static_cast<size_t>(n) + 1, -1);
    std::vector<double> weight(static_cast<size_t>(n) + 1, 0.0);
    std::vector<char> fluxRow(static_cast<size_t>(n) + 1, 0);
    // Flux rows are marked for all variables before the nodes are visited, since the loop below
    // tests whether a moved row ended at one of them.
    for (size_t i = 0; i < solveList_.size(); ++i) {
        Solution& s = *solveList_[i];
        if (s.variable().dim()) continue;
        for (Bound* b : contacts)
            for (int kind : {Solution::kBoundReal, Solution::kBoundImag}) {
                const int f = s.BoundEqn(kind, b->number());
                if (f >= 1 && f <= n) fluxRow[static_cast<size_t>(f)] = 1;
            }
    }
    for (size_t i = 0; i < solveList_.size(); ++i) {
        Solution& s = *solveList_[i];
        if (s.variable().dim()) continue;
        IntData* numbers[2] = {s.realEqnNumbers, s.imagEqnNumbers};
        if (numbers[0] == nullptr || numbers[1] == nullptr) continue;
        for (Mesh* m : structure_->meshes()) {
            if (m == nullptr || m->kind() != Mesh::kBulk) continue;
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                for (int part = 0; part < 2; ++part) {
                    const long e = Magnitude((*numbers[part])[*node]);
                    if (e < 1 || e > n) continue;
                    const long row = equationMap_[static_cast<size_t>(e)];
                    if (row == e) {
                        group[static_cast<size_t>(e)] = 2 * static_cast<int>(i) + part;
                        // Nodes above half the excited amplitude weigh 1, the rest 0. Inside
                        // either side the exchange between neighbours cancels in the sum, and what
                        // remains is the flow across the dividing surface. Dividing by the
                        // amplitude makes the test independent of its sign: -0.015 against -0.02
                        // is 0.75 and counts as 1.
                        weight[static_cast<size_t>(e)] = real(*node) / amplitude[excited] > 0.5 ? 1.0 : 0.0;
                    } else if (row < 1 || row > n || !fluxRow[static_cast<size_t>(row)]) {
                        // A row moved elsewhere than to a contact's flux.
                        return;
                    }
                }
            }
        }
    }

    // For one contact c with node weights w (flux rows: 1 for c's own, 0
    // for the others): y = sum over rows r of w_r A_r per group, and the
    // flux unknown F solves y . x = sum of w_r b_r.
    auto recompute = [&](Bound& c, bool complement) {
        std::vector<long double> y(static_cast<size_t>(groups) * (static_cast<size_t>(n) + 1), 0.0L);
        // The sum of the magnitudes that entered each entry of y.
        std::vector<long double> size(y.size(), 0.0L);
        std::vector<long double> beta(static_cast<size_t>(groups), 0.0L);
        std::vector<int> own(static_cast<size_t>(groups), 0);
        std::vector<int> flux(static_cast<size_t>(n) + 1, -1);
        for (size_t i = 0; i < solveList_.size(); ++i) {
            Solution& s = *solveList_[i];
            if (s.variable().dim()) continue;
            for (int part = 0; part < 2; ++part) {
                const int f = s.BoundEqn(part == 0 ? Solution::kBoundReal : Solution::kBoundImag, c.number());
                if (f < 1 || f > n) continue;
                // own goes from a group to its flux equation and flux goes back from the equation
                // to the group. A group without a flux unknown keeps 0 in own and is skipped at
                // the end.
                own[2 * i + static_cast<size_t>(part)] = f;
                flux[static_cast<size_t>(f)] = 2 * static_cast<int>(i) + part;
            }
        }
        auto rowWeight = [&](long r, int& g) -> double {
            const size_t k = static_cast<size_t>(r);
            // This contact's flux rows count fully. Flux rows of other contacts are in no group,
            // so they fall through to the weight 0.
            if (flux[k] >= 0) {
                g = flux[k];
                return 1.0;
            }
            g = group[k];
            if (g < 0) return 0.0;
            return complement ? 1.0 - weight[k] : weight[k];
        };
        for (long p = loaded.FirstPosition(); p < loaded.EndPosition(); ++p) {
            const long r = loaded.rowIndex(p), col = loaded.colIndex(p);
            if (r < 1 || r > n || col < 1 || col > n) continue;
            int g = -1;
            const double w = rowWeight(r, g);
            if (g < 0 || w == 0.0) continue;
            // y is one flat array with n + 1 columns per group, so the entry for group g and
            // column col lies at g (n + 1) + col.
            const size_t at = static_cast<size_t>(g) * (static_cast<size_t>(n) + 1) + static_cast<size_t>(col);
            const long double v = static_cast<long double>(w) * loaded.value(p);
            y[at] += v;
            size[at] += v < 0 ? -v : v;
        }
        // Where the weight is flat, a column's entries cancel in exact
        // arithmetic but for the node's own recombination; the diagonal
        // entry, a rounded sum of its edges' terms, leaves the rounding of
        // that sum instead (a few units in its last place). Multiplied by
        // the large small-signal densities of the neutral regions, those
        // residues would add a sum of noise that follows the last bits of
        // the steady state: an entry within a few roundings of its terms
        // is taken as zero (what it is short of lies below what the matrix
        // can hold).
        constexpr long double kRounding = 16.0L * std::numeric_limits<double>::epsilon();
        // The bar is about 3.6e-15 of the summed magnitudes: terms of +1 and -1 that leave 2e-16
        // are compared with 7.1e-15 and become zero. A true entry of ordinary size beside them is
        // far above it.
        for (size_t k = 0; k < y.size(); ++k)
            if ((y[k] < 0 ? -y[k] : y[k]) <= kRounding * size[k]) y[k] = 0.0L;
        for (long r = 1; r <= n; ++r) {
            int g = -1;
            const double w = rowWeight(r, g);
            if (g >= 0 && w != 0.0) beta[static_cast<size_t>(g)] += static_cast<long double>(w) * rhs[static_cast<int>(r - 1)];
        }
        for (int g = 0; g < groups; ++g) {
            const int f = own[static_cast<size_t>(g)];
            if (f < 1) continue;
            const long double* yg = &y[static_cast<size_t>(g) * (static_cast<size_t>(n) + 1)];
            // If the flux's own coefficient cancelled to zero, the sum does not determine it, and
            // the solved value is kept.
            if (yg[f] == 0.0L) continue;
            long double sum = beta[static_cast<size_t>(g)];
            // Moves the known unknowns to the right-hand side and solves for the flux: with beta
            // 0, coefficient 1 and other terms adding up to 3e-6, the flux is -3e-6. A result that
            // is not finite is dropped.
            for (int j = 1; j <= n; ++j)
                if (j != f) sum -= yg[j] * x[j - 1];
            const double F = static_cast<double>(sum / yg[f]);
            if (std::isfinite(F)) x[f - 1] = F;
        }
    };
    recompute(*contacts[excited], false);
    // With exactly two contacts, 1 - excited is the other index, and the nodes of weight 0 are its
    // side of the structure. With more contacts that side could not be divided among them, so
    // their solved fluxes stay.
    if (contacts.size() == 2) recompute(*contacts[1 - excited], true);
}
