// The circuit of a structure as far as contacts take part in it: one node
// per contact supply (ContVss), named after its contact, whose kind is the
// contact's supply type. Expressions of the equation language read a node
// by its name; a voltage node's value is its supply text evaluated by Tcl.
//
// Ownership: the nodes of a structure are kept here, keyed on the
// structure, and dropped with its solution storages (when the structure is
// cleared or deleted). A node refers to its contact without owning it.
#ifndef TERVAN_DEVICE_CIRCUIT_H
#define TERVAN_DEVICE_CIRCUIT_H

#include <memory>
#include <string>
#include <vector>

#include "expr/CktNode.h"

class ContactBound;
class FieldServer;

class ContVss : public CktNode {
public:
    ContVss(const std::string& name, ContactBound& contact) : CktNode(name), contact_(&contact) {}
    ContactBound& contact() const { return *contact_; }
    bool isNetwork() const;
    bool isContactVoltage() const;
    bool isContactCurrent() const;

private:
    ContactBound* contact_;
};

class CktSol {
public:
    CktSol() = default;
    // The nodes' expression leaves are forgotten with them.
    ~CktSol();
    CktSol(const CktSol&) = delete;
    CktSol& operator=(const CktSol&) = delete;

    CktNode* Find(const std::string& name) const;
    // Takes the node; one of the same name is replaced.
    CktNode& Add(std::unique_ptr<CktNode> node);
    // Takes out (and deletes) the node of that name, forgetting the
    // expression leaves that read it; 0 when there was none. Whoever holds
    // parsed equations naming it (the device solvers) drops them first.
    int Remove(const std::string& name);
    const std::vector<std::unique_ptr<CktNode>>& nodes() const { return nodes_; }

private:
    std::vector<std::unique_ptr<CktNode>> nodes_;
};

// The circuit of f, made empty on first use.
CktSol& Circuit(FieldServer& f);
// Installs the circuit lookup of the expression host and the clean-up with
// the structure's storages (idempotent).
void InstallCircuitHooks();

#endif
