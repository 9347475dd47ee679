/*
 * Carries out the work of the contact command on bounds that the caller has already looked up, and
 * raises each refusal as a TervanError. The queries read the contact's nodes, elements or stored
 * fluxes and leave its supply alone. The supply change works on two objects that must agree: the
 * contact, which holds the supply kind and equations, and the circuit node found by name, which
 * holds the texts and the floating potential. It therefore checks the request first, then replaces
 * or adds the node, and records the new kind last.
 */
#include "device/ContactActions.h"

#include <cmath>
#include <memory>
#include <set>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "device/Circuit.h"
#include "device/DevController.h"
#include "expr/ExprStore.h"
#include "expr/ExprTcl.h"
#include "fields/Bound.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"

namespace {

TervanError ContactError(const std::string& message) { return TervanError(message, {"TERVAN", "CONTACT"}); }

}  // namespace

std::string ContactNames(FieldServer& f) {
    std::string out;
    for (Bound* b : f.bounds())
        if (b != nullptr) out += b->name() + " ";
    return out;
}

void AddContact(FieldServer& f, const std::string& name, Region* first, Region* second, Region* inter,
                const ContactShape& shape) {
    if (second != nullptr) {
        out::Write("Contact to material " + first->pdbName() + "\n");
        out::Write("Contact Nodes on material " + (inter != nullptr ? inter->pdbName() : second->pdbName()) + "\n");
    }
    ContactBound& c = BuildContactBound(f, name, first, second != nullptr ? inter : nullptr, shape.lo, shape.hi,
                                        shape.sharingTest, shape.toInterface);
    c.SetWidth(shape.width);
    c.SetDepth(shape.depth);
}

// A null name, an unknown one and a variable with no storage on this structure all leave s null
// and end in the same error. The flux is the value already stored under the contact's number;
// nothing is solved here.
double ContactFlux(FieldServer& f, const ContactBound& c, const char* solution, int kind) {
    SolutionID* id = solution != nullptr ? MatchSolutionID(solution) : nullptr;
    Solution* s = nullptr;
    if (id != nullptr)
        for (Solution* x : Solutions(f))
            if (x != nullptr && &x->variable() == id) s = x;
    if (s == nullptr) throw ContactError("no contact solution found ");
    return s->BoundValue(kind, c.number());
}

double ContactSize(FieldServer& f, ContactBound& c) {
    // The element list is built on demand, so it must be refreshed before it is summed.
    if (c.elementsStale()) c.BuildElements();
    double sum = 0.0;
    for (Element* e : c.elements())
        if (e != nullptr) sum += e->Size();
    const double unit = simopts.lengthScale;
    if (f.dimension() == 1) sum *= unit * unit;
    if (f.dimension() == 2) sum *= unit;
    return sum;
}

// The mean is per node, not weighted by length or area: node values 1, 2 and 6 give 3 however the
// nodes are spaced.
double ContactAverage(TclInterp_cl& ti, ContactBound& c, const std::string& text) {
    const NodeSeq& nodes = c.nodes();
    Node* first = nullptr;
    for (Node* n : nodes)
        if (n != nullptr && first == nullptr) first = n;
    if (first == nullptr) throw ContactError("contact " + c.name() + " has no nodes");
    // The expression is compiled once, against the mesh of the first node that is present, and
    // then evaluated at every node. Having that node also means count is at least 1 at the
    // division.
    std::unique_ptr<PartialDiffEq> eq = CompilePlotVariable(ti, text, *first->mesh());
    double sum = 0.0;
    int count = 0;
    try {
        for (Node* n : nodes) {
            if (n == nullptr) continue;
            SelRet r = eq->Compute(*n);
            if (r.kind != 0) throw ContactError("avgval: \"" + text + "\" is not a scalar expression");
            sum += r.v[0];
            ++count;
        }
    } catch (...) {
        // The expression cache is emptied on failure as well as on success, so that no values
        // cached here outlive the call.
        GlobalExpr.ClearCache();
        throw;
    }
    GlobalExpr.ClearCache();
    return sum / count;
}

std::string ContactMaterials(const ContactBound& c) {
    std::set<std::string> names;
    for (Node* n : c.nodes()) {
        if (n == nullptr) continue;
        // A mesh point carries one node for each mesh that meets there, so going through the point
        // finds the materials on both sides of an interface. The set drops repeats and sorts.
        for (Node* o : n->point()->nodes())
            if (o != nullptr && o->mesh() != nullptr && o->mesh()->kind() == Mesh::kBulk)
                names.insert(FieldServer::RegionOf(*o->mesh()).pdbName());
    }
    std::string out;
    for (const std::string& s : names) out += s + " ";
    return out;
}

void SetContactSupply(TclInterp_cl& ti, FieldServer& f, ContactBound& c, const std::string& name,
                      const ContactSupply& s) {
    // A negative kind keeps the contact's own, so a change of text alone never counts as a change
    // of kind below.
    const int kind = s.kind >= 0 ? s.kind : c.supplyType();
    if (s.value != nullptr) {
        double v;
        std::string error;
        // The number is only a check made before anything is touched; what gets stored is the
        // text.
        if (!exprtcl::ExprDouble(ti, s.value, v, error))
            throw ContactError("contact " + name + ": the supply \"" + std::string(s.value) +
                               "\" cannot be evaluated: " + error);
        // Tcl takes "inf" (and an overflow) as a value; no solve can.
        if (!std::isfinite(v))
            throw ContactError("contact " + name + ": the supply \"" + std::string(s.value) +
                               "\" gives " + (std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf") +
                               ", not a finite number; give a finite value");
    }
    if (kind == 1) throw ContactError("only voltage supplies at contacts are supported");
    CktSol& circuit = Circuit(f);
    CktNode* node = circuit.Find(name);
    std::string texts[3];
    if (node != nullptr && kind != c.supplyType()) {
        // A new kind is a new circuit node; the device solvers' equations
        // read the old one and go with it (refused while one runs).
        if (dc != nullptr) dc->CircuitChanged("contact " + name);
        // The texts are copied before Remove deletes the node, so the new kind starts with the old
        // supply texts.
        texts[0] = node->baseText();
        texts[1] = node->realText();
        texts[2] = node->imagText();
        circuit.Remove(name);
        node = nullptr;
    }
    if (node == nullptr) {
        // A new circuit node is one more name the equations can read: a
        // set-up that failed for the want of it is built again.
        if (dc != nullptr) dc->CircuitChanged("contact " + name);
        node = &circuit.Add(std::make_unique<ContVss>(name, c));
        node->SetBase(texts[0]);
        node->SetReal(texts[1]);
        node->SetImag(texts[2]);
    }
    if (s.current != nullptr) c.SetCurEqn(s.current);
    if (s.value != nullptr) {
        const std::string text = s.value;
        // The contact keeps only the steady supply text; a small-signal text goes to the node
        // alone. When both flags are set, the real part takes it.
        if (!s.acreal && !s.acimag) c.SetSupEqn(text);
        if (s.acreal)
            node->SetReal(text);
        else if (s.acimag)
            node->SetImag(text);
        else
            node->SetBase(text);
    }
    if (kind == 2 && !node->solved()) {
        // The floating potential starts from the supply's value, if any.
        double start = 0.0;
        try {
            start = node->Value(ti, 0);
        } catch (const TervanError&) {
            start = 0.0;
        }
        // Marking the node solved keeps later calls from resetting a potential already found.
        node->SetSolved(true);
        node->SetSolvedValue(std::isfinite(start) ? start : 0.0);
    }
    // The kind is set last because the test for a new kind above compares against the old one.
    c.SetSupplyType(kind);
}
