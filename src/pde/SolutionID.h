// The registry of solution variables: every named variable with its aliases
// and flags, in creation order in SolList.
#ifndef TERVAN_PDE_SOLUTIONID_H
#define TERVAN_PDE_SOLUTIONID_H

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

private:
    std::string name_;
    Aliases aliases_;
    bool implantable_ = false;
};

template <>
struct ContainerTraits<SolutionID> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "SolutionID"; }
};
TERVAN_CONTAINERS(SolutionID);

// Every solution variable, in creation order; owns them. Defined here so
// that the layers below the solver (the expression leaves, the option
// parser's choices) can read the registry without linking to the solver.
inline SolutionIDList& SolList() {
    static SolutionIDList* list = new SolutionIDList(2);
    return *list;
}

// The variable whose name or alias equals the text exactly; null if none.
inline SolutionID* MatchSolutionID(const std::string& name) {
    for (SolutionID* s : SolList())
        if (s->Match(name)) return s;
    return nullptr;
}

// The variable of that name or alias, made and appended to the registry
// when there is none.
inline SolutionID& AddNewSolID(const std::string& name) {
    if (SolutionID* s = MatchSolutionID(name)) return *s;
    auto* s = new SolutionID(name);
    SolList().append(s);
    return *s;
}

#endif
