// The registry of solution variables: every named quantity of the user's
// equation system (a species that may be implanted, a scalar or vector
// field solved by a PDE, a circuit unknown, a named constant made by
// `term`) with its aliases, how and whether it is solved, its flags and its
// equations, in creation order in SolList. The registry lives for the whole
// run, independent of any structure; the values of a variable on a
// structure are its Solution (Solution.h).
//
// The equations of a variable are one default entry and any number of
// per-region entries (EqnComplex): a kind (constant, pde, linear), a text
// and, while solvers exist, the parsed tree. Parsing belongs to the
// expression library above this one, so a tree is held here as a shared
// handle whose release the layer that parsed it supplies.
#ifndef TERVAN_BATCH_SOLUTIONID_H
#define TERVAN_BATCH_SOLUTIONID_H

#include <deque>
#include <memory>
#include <string>

#include "shell/Aliases.h"
#include "shell/Container.h"

class Expr;
class Region;

// A held reference to a parsed expression tree; its deleter (set by whoever
// made the handle) drops the reference.
using HeldTree = std::shared_ptr<Expr>;

// One equation of a variable.
class EqnComplex {
public:
    // constant: the text stands for the variable wherever it is used (no
    // unknown in that region); pde: an unknown whose equation the solver
    // reads from the parameter database; linear: handled as pde, told apart
    // only by the `solution` command's status.
    enum EqnType : int { kConstant = 0, kPDE = 1, kLinear = 2 };

    EqnComplex() = default;
    EqnComplex(EqnType k, const Region* r) : kind(k), region(r) {}

    bool hasText() const { return hasText_; }
    const std::string& text() const { return text_; }
    // A copy of the text; null forgets it.
    void SetText(const char* t) {
        hasText_ = t != nullptr;
        text_ = t != nullptr ? t : "";
    }
    void SetText(const std::string& t) { SetText(t.c_str()); }

    // The cached tree, or null.
    const HeldTree& tree() const { return tree_; }
    // Sets the kind and caches the tree (replacing an earlier one).
    void Set(EqnType k, HeldTree t) {
        kind = k;
        tree_ = std::move(t);
    }
    void SetTree(HeldTree t) { tree_ = std::move(t); }
    // Releases the cached tree, so that the next use parses the text again.
    void ClearEquation() { tree_.reset(); }

    EqnType kind = kPDE;
    // The region the entry belongs to (not owned); null for the default.
    const Region* region = nullptr;
    // A per-region entry made by copying the default (the first use of a
    // constant variable in a region) follows the default, text and kind,
    // until the region's own entry is set explicitly.
    bool followsDefault = false;

private:
    bool hasText_ = false;
    std::string text_;
    HeldTree tree_;
};

class SolutionID {
public:
    // Solve modes.
    enum SolveMode : int { kNeverSolved = 0, kSolvedIfPresent = 1, kAlwaysSolved = 2 };

    // A variable of that name: solve mode 0, kind pde everywhere, only
    // takeDeriv set, no aliases, no plot name.
    explicit SolutionID(const std::string& name);
    virtual ~SolutionID() = default;
    SolutionID(const SolutionID&) = delete;
    SolutionID& operator=(const SolutionID&) = delete;

    // Names only (byte order for <).
    bool operator==(const SolutionID& o) const { return name_ == o.name_; }
    bool operator!=(const SolutionID& o) const { return name_ != o.name_; }
    bool operator<(const SolutionID& o) const { return name_ < o.name_; }
    // 1 when the text equals the variable's name or one of its aliases.
    int Match(const std::string& name) const { return (name_ == name || aliases_.Match(name)) ? 1 : 0; }
    // Sum of the name's characters, each a signed byte.
    unsigned Hash() const;

    const std::string& name() const { return name_; }
    Aliases& aliases() { return aliases_; }
    const Aliases& aliases() const { return aliases_; }
    // The name used on graphics; empty when none was set.
    const std::string& plotName() const { return plotName_; }
    void SetPlotName(const std::string& n) { plotName_ = n; }

    // Flags. damp: default of the per-material "Damp"; negative: negative
    // values allowed (new storage starts at 0, else 1); continuous: one
    // equation per point across interfaces; dim: a vector variable;
    // circuit: stored as the circuit solution; implantable: offered as an
    // implant species; takeDeriv: derivatives are taken through the value
    // of the variable where it is a constant.
    bool damp() const { return damp_; }
    bool negative() const { return negative_; }
    bool continuous() const { return continuous_; }
    bool dim() const { return dim_; }
    bool circuit() const { return circuit_; }
    bool implantable() const { return implantable_; }
    bool takeDeriv() const { return takeDeriv_; }
    void SetDamp(bool on) { damp_ = on; }
    void SetNegative(bool on) { negative_ = on; }
    void SetContinuous(bool on) { continuous_ = on; }
    void SetDim(bool on) { dim_ = on; }
    void SetCircuit(bool on) { circuit_ = on; }
    void SetImplantable(bool on) { implantable_ = on; }
    void SetTakeDeriv(bool on) { takeDeriv_ = on; }
    // Atomic mass for implantation; 0 when never given.
    int atomicMass() const { return atomicMass_; }
    void SetAtomicMass(int m) { atomicMass_ = m; }

    int solveMode() const { return solveMode_; }
    // Mode 0 or 2; drops the field list.
    void SetSolveMode(int mode) {
        solveMode_ = mode;
        hasPresentList_ = false;
        presentList_.clear();
    }
    // Mode 1 with the Tcl list of field names whose presence decides.
    void SetSolveIfPresent(const std::string& fields) {
        solveMode_ = kSolvedIfPresent;
        hasPresentList_ = true;
        presentList_ = fields;
    }
    // The field list of mode 1; without one, the variable's own name.
    bool hasPresentList() const { return hasPresentList_; }
    const std::string& presentList() const { return hasPresentList_ ? presentList_ : name_; }

    // The default equation and the per-region entries, in the order their
    // regions were first added. Entries never move, so references to them
    // stay valid while the variable lives.
    EqnComplex& defaultEqn() { return defaultEqn_; }
    const EqnComplex& defaultEqn() const { return defaultEqn_; }
    std::deque<EqnComplex>& regionEqns() { return regionEqns_; }
    const std::deque<EqnComplex>& regionEqns() const { return regionEqns_; }

    // The equation in force in the region: the region's own entry, or the
    // default when the region has none or its entry follows the default.
    // Null region: the default.
    EqnComplex& Find(const Region* region);
    const EqnComplex& Find(const Region* region) const;
    // The region's own entry, or null.
    EqnComplex* Entry(const Region* region);
    // The region's own entry, made (kind constant, no text, no tree) and
    // appended when missing.
    EqnComplex& Make(const Region* region);
    // The region's entry made as a copy of the default (kind and text),
    // marked as following the default; an existing entry is returned as
    // it is.
    EqnComplex& MakeFromDefault(const Region* region);
    // The default's kind and text (null: none). The cached tree stays.
    void AddEqnType(EqnComplex::EqnType kind, const char* text);
    // The default's kind and tree.
    void AddEqnType(EqnComplex::EqnType kind, HeldTree tree);
    // The region's own entry (made when missing) gets the kind and the text
    // (null: none) and stops following the default. The cached tree stays.
    void AddEqnType(const Region* region, EqnComplex::EqnType kind, const char* text);
    // The region's own entry gets the kind and the tree.
    void AddEqnType(const Region* region, EqnComplex::EqnType kind, HeldTree tree);
    // Releases every cached tree (default and per-region).
    void ClearEquations();

private:
    std::string name_;
    std::string plotName_;
    bool damp_ = false;
    bool negative_ = false;
    bool continuous_ = false;
    bool dim_ = false;
    bool circuit_ = false;
    bool implantable_ = false;
    bool takeDeriv_ = true;
    int atomicMass_ = 0;
    Aliases aliases_;
    int solveMode_ = kNeverSolved;
    bool hasPresentList_ = false;
    std::string presentList_;
    EqnComplex defaultEqn_{EqnComplex::kPDE, nullptr};
    std::deque<EqnComplex> regionEqns_;
};

template <>
struct ContainerTraits<SolutionID> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "SolutionID"; }
};
TERVAN_CONTAINERS(SolutionID);

// Every solution variable, in creation order; owns them. Variables are never
// removed, so their addresses are stable for the whole run.
SolutionIDList& SolList();

// The first variable, in creation order, whose name or one of whose aliases
// equals the text exactly (per variable the name before its aliases); null
// if none.
SolutionID* MatchSolutionID(const std::string& name);
// The last such variable in creation order; null if none.
SolutionID* LastMatchSolutionID(const std::string& name);

// The variable of that name or alias, made and appended to the registry
// when there is none.
SolutionID& AddNewSolID(const std::string& name);

// Releases the cached trees of every variable (the clean-up between solver
// set-ups).
void ClearAllEquations();

#endif
