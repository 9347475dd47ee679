/*
 * Finds solution variables by name or alias and picks the equation in force for a variable in a
 * region. Name lookups share one index, which catches up with SolList and the alias generation on
 * each call, so code that appends a variable need not notify it. Region lookups go through Entry,
 * and Find falls back to the default equation.
 */
#include "batch/SolutionID.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "fields/Region.h"

namespace {

bool SameRegion(const Region* a, const Region* b) {
    if (a == b) return true;
    return a != nullptr && b != nullptr && *a == *b;
}

}  // namespace

SolutionID::SolutionID(const std::string& name) : name_(name) {}

unsigned SolutionID::Hash() const {
    unsigned h = 0;
    // The signed char step gives the same sum whether plain char is signed or not: byte 0xE9 adds
    // -23, wrapping in unsigned arithmetic. Order does not count, so "ab" and "ba" both give 195.
    for (char c : name_) h += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c)));
    return h;
}

EqnComplex* SolutionID::Entry(const Region* region) {
    if (region == nullptr) return nullptr;
    for (EqnComplex& e : regionEqns_)
        if (SameRegion(e.region, region)) return &e;
    return nullptr;
}

EqnComplex& SolutionID::Find(const Region* region) {
    EqnComplex* e = Entry(region);
    // The kind and text in a following entry are only a snapshot, so the default itself is
    // returned and later changes to it show at once. Writing through that reference affects every
    // region that falls back to it.
    return e == nullptr || e->followsDefault ? defaultEqn_ : *e;
}

const EqnComplex& SolutionID::Find(const Region* region) const {
    return const_cast<SolutionID*>(this)->Find(region);
}

EqnComplex& SolutionID::Make(const Region* region) {
    if (EqnComplex* e = Entry(region)) return *e;
    regionEqns_.emplace_back(EqnComplex::kConstant, region);
    return regionEqns_.back();
}

EqnComplex& SolutionID::MakeFromDefault(const Region* region) {
    if (EqnComplex* e = Entry(region)) return *e;
    EqnComplex& e = Make(region);
    e.kind = defaultEqn_.kind;
    if (defaultEqn_.hasText())
        e.SetText(defaultEqn_.text());
    else
        e.SetText(nullptr);
    // The default's tree is not copied: while this flag is set, Find passes over the entry and
    // returns the default, tree included.
    e.followsDefault = true;
    return e;
}

void SolutionID::AddEqnType(EqnComplex::EqnType kind, const char* text) {
    defaultEqn_.kind = kind;
    defaultEqn_.SetText(text);
}

void SolutionID::AddEqnType(EqnComplex::EqnType kind, HeldTree tree) { defaultEqn_.Set(kind, std::move(tree)); }

void SolutionID::AddEqnType(const Region* region, EqnComplex::EqnType kind, const char* text) {
    EqnComplex& e = Make(region);
    e.kind = kind;
    e.SetText(text);
    e.followsDefault = false;
}

void SolutionID::AddEqnType(const Region* region, EqnComplex::EqnType kind, HeldTree tree) {
    EqnComplex& e = Make(region);
    e.Set(kind, std::move(tree));
    e.followsDefault = false;
}

void SolutionID::ClearEquations() {
    defaultEqn_.ClearEquation();
    for (EqnComplex& e : regionEqns_) e.ClearEquation();
}

SolutionIDList& SolList() {
    // Never deleted, so the list stays usable while other static objects are destroyed at exit.
    static SolutionIDList* list = new SolutionIDList(10);
    return *list;
}

namespace {

// The variables by name and alias, each word's in creation order: lookups
// by name take constant time however many variables (constants among
// them) a run defines. Variables are only ever appended, so new ones are
// added as they come; a new alias builds the index again.
struct NameIndex {
    int count = 0;
    long generation = -1;
    std::unordered_map<std::string, std::vector<SolutionID*>> byWord;
};

const std::vector<SolutionID*>* Matching(const std::string& word) {
    static NameIndex index;
    SolutionIDList& list = SolList();
    if (index.generation != Aliases::Generation() || index.count > list.count()) {
        index.byWord.clear();
        index.count = 0;
        index.generation = Aliases::Generation();
    }
    for (; index.count < list.count(); ++index.count) {
        SolutionID* s = list[index.count];
        index.byWord[s->name()].push_back(s);
        for (const std::string& a : s->aliases().names()) {
            std::vector<SolutionID*>& same = index.byWord[a];
            // An alias that repeats the variable's name or another of its aliases finds the
            // variable already last, so it is entered once. No list is left empty, which front and
            // back in the callers rely on.
            if (same.empty() || same.back() != s) same.push_back(s);
        }
    }
    auto it = index.byWord.find(word);
    return it == index.byWord.end() ? nullptr : &it->second;
}

}  // namespace

SolutionID* MatchSolutionID(const std::string& name) {
    const std::vector<SolutionID*>* m = Matching(name);
    return m != nullptr ? m->front() : nullptr;
}

SolutionID* LastMatchSolutionID(const std::string& name) {
    const std::vector<SolutionID*>* m = Matching(name);
    return m != nullptr ? m->back() : nullptr;
}

SolutionID& AddNewSolID(const std::string& name) {
    if (SolutionID* s = MatchSolutionID(name)) return *s;
    auto* s = new SolutionID(name);
    SolList().append(s);
    return *s;
}

void ClearAllEquations() {
    for (SolutionID* s : SolList()) s->ClearEquations();
}
