#include "expr/ConstantValues.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprTcl.h"
#include "shell/Error.h"

namespace constants {

namespace {

struct Key {
    const SolutionID* variable;
    const Region* region;
    ExprParseType purpose;
    const void* structure;
    bool operator<(const Key& o) const {
        return std::tie(variable, region, purpose, structure) <
               std::tie(o.variable, o.region, o.purpose, o.structure);
    }
};

// The state of the parse in progress. Parsing is single-threaded; a Tcl
// part can start another parse inside this one, which Forget() keeps
// apart.
struct State {
    // Variables whose values are being parsed, outermost first.
    std::vector<const SolutionID*> inlining;
    // Parsed values, each held here once.
    std::map<Key, Expr*> shared;
    // Set while the host parses a value: the next ParseScope is that parse.
    bool valueParse = false;
    int depth = 0;
    long parses = 0;
};

State& Current() {
    static State state;
    return state;
}

}  // namespace

void Forget() {
    // Taken out first: releasing a node can run nothing that parses, but
    // the map must be whole while it is walked.
    std::map<Key, Expr*> gone;
    gone.swap(Current().shared);
    for (auto& entry : gone) entry.second->Deref();
}

ParseScope::ParseScope() {
    State& st = Current();
    if (!st.valueParse) Forget();
    st.valueParse = false;
    ++st.depth;
}

ParseScope::~ParseScope() {
    State& st = Current();
    if (--st.depth == 0) Forget();
}

long ValueParses() { return Current().parses; }

int Value(TclInterp_cl& interp, ExprHost& host, const SolutionID& s, ExprParseType purpose,
          const Region& region, Expr*& value) {
    value = nullptr;
    State& st = Current();
    const Key key{&s, &region, purpose, host.Structure()};
    auto found = st.shared.find(key);
    if (found != st.shared.end()) {
        value = found->second->Duplicate();
        return 1;
    }
    if (std::find(st.inlining.begin(), st.inlining.end(), &s) != st.inlining.end()) {
        exprtcl::Append(interp, "Recursive definition of the constant solution " + s.name());
        return -1;
    }
    // Each value nests a parse inside the one that names it: a long chain
    // of constants is as deep as a tree of as many levels. Thrown, so that
    // the message is not wrapped once per level on the way out.
    if (st.inlining.size() >= static_cast<size_t>(kMaxConstantDepth))
        throw TervanError("expression nested too deeply: the value of " + st.inlining.front()->name() +
                               " names constants more than " + std::to_string(kMaxConstantDepth) + " levels deep",
                          {"TERVAN", "EXPRESSION"});
    st.inlining.push_back(&s);
    st.valueParse = true;
    int k;
    try {
        k = host.ConstantValue(interp, s, purpose, region, value);
    } catch (...) {
        st.valueParse = false;
        st.inlining.pop_back();
        throw;
    }
    st.valueParse = false;
    st.inlining.pop_back();
    if (k == 0) return 0;
    if (value == nullptr) return -1;
    ++st.parses;
    value->SetLabel(&s);
    // A Tcl part of the value ran user code, which forgot what was shared
    // before; what it gave stays valid for the rest of this parse.
    st.shared.emplace(key, value->Duplicate());
    return 1;
}

}  // namespace constants
