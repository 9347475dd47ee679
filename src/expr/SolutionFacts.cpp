#include "expr/SolutionFacts.h"

#include "batch/SolutionID.h"

SolutionFacts FactsOf(const SolutionID& s) {
    SolutionFacts f;
    f.dim = s.dim();
    f.takederiv = s.takeDeriv();
    f.plotName = s.plotName();
    return f;
}

// Variables are owned by the registry, which hands them out mutable; the
// const here is the reader's view only.
void SetFacts(const SolutionID& s, const SolutionFacts& facts) {
    auto& v = const_cast<SolutionID&>(s);
    v.SetDim(facts.dim);
    v.SetTakeDeriv(facts.takederiv);
    v.SetPlotName(facts.plotName);
}

const std::string& GraphicsName(const SolutionID& s) { return s.plotName().empty() ? s.name() : s.plotName(); }
