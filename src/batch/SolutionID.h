// The registry of solution variables: every named variable with its aliases
// and flags, in creation order in SolList.
#ifndef TERVAN_BATCH_SOLUTIONID_H
#define TERVAN_BATCH_SOLUTIONID_H

#include <string>

#include "shell/Aliases.h"
#include "shell/Container.h"

class SolutionID {
public:
    explicit SolutionID(const std::string& name) : name_(name) {}
    virtual ~SolutionID() = default;
    SolutionID(const SolutionID&) = delete;
    SolutionID& operator=(const SolutionID&) = delete;

    // Same name.
    bool operator==(const SolutionID& o) const { return name_ == o.name_; }
    // 1 when the name equals the variable's name or one of its aliases.
    int Match(const std::string& name) const { return (name_ == name || aliases_.Match(name)) ? 1 : 0; }

    const std::string& name() const { return name_; }
    Aliases& aliases() { return aliases_; }
    const Aliases& aliases() const { return aliases_; }
    bool implantable() const { return implantable_; }
    void SetImplantable(bool on) { implantable_ = on; }
    // Atomic mass for implantation (the `solution` option `atm`); 0 until
    // given.
    int atomicMass() const { return atomicMass_; }
    void SetAtomicMass(int m) { atomicMass_ = m; }

private:
    std::string name_;
    Aliases aliases_;
    bool implantable_ = false;
    int atomicMass_ = 0;
};

template <>
struct ContainerTraits<SolutionID> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "SolutionID"; }
};
TERVAN_CONTAINERS(SolutionID);

// Every solution variable, in creation order; owns them. The commands of
// the solver fill it; the expression leaves and the option parser's
// choices read it.
SolutionIDList& SolList();

// The variable whose name or alias equals the text exactly; null if none.
SolutionID* MatchSolutionID(const std::string& name);

// The variable of that name or alias, made and appended to the registry
// when there is none.
SolutionID& AddNewSolID(const std::string& name);

#endif
