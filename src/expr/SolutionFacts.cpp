#include "expr/SolutionFacts.h"

#include <unordered_map>

#include "batch/SolutionID.h"

namespace {

// Variables are never deleted from the registry, so their addresses are
// stable keys.
std::unordered_map<const SolutionID*, SolutionFacts>& Table() {
    static auto* table = new std::unordered_map<const SolutionID*, SolutionFacts>();
    return *table;
}

}  // namespace

const SolutionFacts& FactsOf(const SolutionID& s) {
    static const SolutionFacts none;
    auto it = Table().find(&s);
    return it == Table().end() ? none : it->second;
}

void SetFacts(const SolutionID& s, const SolutionFacts& facts) { Table()[&s] = facts; }

const std::string& GraphicsName(const SolutionID& s) {
    const SolutionFacts& f = FactsOf(s);
    return f.plotName.empty() ? s.name() : f.plotName;
}
