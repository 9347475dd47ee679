/*
 * Keeps one circuit of named nodes per structure, made on first request through Circuit. Names are
 * unique within a circuit. A node's removal is announced to GlobalExpr while the node still
 * exists, and the installed hooks tie lookup and lifetime to the structure.
 */
#include "device/Circuit.h"

#include <map>

#include "batch/Solution.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "fields/Bound.h"
#include "fields/FieldServer.h"

bool ContVss::isNetwork() const { return contact_->supplyType() == 2; }
bool ContVss::isContactVoltage() const { return contact_->supplyType() == 0; }
bool ContVss::isContactCurrent() const { return contact_->supplyType() == 1; }

CktNode* CktSol::Find(const std::string& name) const {
    for (const auto& n : nodes_)
        if (n->name() == name) return n.get();
    return nullptr;
}

CktNode& CktSol::Add(std::unique_ptr<CktNode> node) {
    // A node of the same name is destroyed first, so references to it end here.
    Remove(node->name());
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

CktSol::~CktSol() {
    for (const auto& n : nodes_) GlobalExpr.ForgetCircuitNode(*n);
}

int CktSol::Remove(const std::string& name) {
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
        if ((*it)->name() == name) {
            // This must precede the erase, which destroys the node.
            GlobalExpr.ForgetCircuitNode(**it);
            nodes_.erase(it);
            return 1;
        }
    return 0;
}

namespace {

std::map<const FieldServer*, CktSol>& Circuits() {
    static std::map<const FieldServer*, CktSol> circuits;
    return circuits;
}

}  // namespace

CktSol& Circuit(FieldServer& f) {
    InstallCircuitHooks();
    // The storage list tells when the structure is cleared or deleted; make
    // it now so that the circuit is dropped with the structure.
    (void)Solutions(f);
    return Circuits()[&f];
}

void InstallCircuitHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    HostHooks().findCircuitNode = [](FieldServer& f, const std::string& name) -> CktNode* {
        // Looking up with find avoids creating an empty circuit for a structure without one.
        auto it = Circuits().find(&f);
        return it == Circuits().end() ? nullptr : it->second.Find(name);
    };
    auto previous = solutionsDropped;
    // The earlier hook is kept and called after the erase, which runs the CktSol destructor; the
    // installed flag stops the chain from growing.
    solutionsDropped = [previous](FieldServer& f) {
        Circuits().erase(&f);
        if (previous) previous(f);
    };
}
