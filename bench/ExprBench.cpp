// Parse-and-simplify cost of generated equations: sums of N distinct terms
// in three solution variables, each term a coefficient times powers of the
// three (c*u^a*v^b*w^c, signs alternating). Every iteration parses the text
// into a fresh tree and releases it. The time should grow near-linearly
// with N (the reported complexity fit).
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <map>
#include <string>

#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/Region.h"
#include "shell/TclInterp.h"

namespace {

class BenchHost : public ExprHost {
public:
    FieldServer* Structure() override { return reinterpret_cast<FieldServer*>(&identity_); }
    int Dimension() override { return 2; }
    const RealData* FindRealField(const std::string&) override { return nullptr; }
    CktNode* FindCircuitNode(const std::string&) override { return nullptr; }
    Solution* EnsureStorage(const SolutionID& s) override { return reinterpret_cast<Solution*>(&storage_[&s]); }
    int ConstantValue(TclInterp_cl&, const SolutionID&, ExprParseType, const Region&, Expr*& value) override {
        value = nullptr;
        return 0;
    }

private:
    char identity_ = 0;
    std::map<const SolutionID*, char> storage_;
};

struct Setting {
    Setting() : interp(Tcl_CreateInterp(), 1), region(MakeMaterial("Silicon")) {
        for (const char* n : {"u", "v", "w"})
            if (MatchSolutionID(n) == nullptr) SolList().append(new SolutionID(n));
    }
    TclInterp_cl interp;
    BenchHost host;
    Material* region;
};

Setting& Shared() {
    static Setting* s = new Setting();
    return *s;
}

std::string Equation(int terms) {
    std::string text;
    for (int i = 0; i < terms; ++i) {
        int a = i % 17 + 1, b = (i / 17) % 17 + 1, c = i / 289 + 1;
        if (i > 0) text += i % 2 ? " - " : " + ";
        text += std::to_string(1.5 + 0.25 * (i % 7)) + "*u^" + std::to_string(a) + "*v^" +
                std::to_string(b) + "*w^" + std::to_string(c);
    }
    return text;
}

void BM_ParseSum(benchmark::State& state) {
    Setting& s = Shared();
    const std::string text = Equation(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Expr* e = ParseEqn(s.interp, s.host, text, kParseCommand, *s.region);
        if (e == nullptr) {
            state.SkipWithError(s.interp.Result().c_str());
            break;
        }
        e->Deref();
    }
    state.SetComplexityN(state.range(0));
    state.counters["terms"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParseSum)->Arg(100)->Arg(1000)->Arg(5000)->Complexity()->Unit(benchmark::kMillisecond);

// Long chains of one operator, 10^3 to 10^6 entries: an argument list
// "u, v, w, u, ...", the same entries as a function's arguments (refused
// for their number once the list is built, which is what is timed) and, as
// the peer that was already linear, the sum "u + v + w + u ...". Time per
// entry ("per_term") should stay flat.
std::string Chain(int n, const char* op, const char* head, const char* tail) {
    const char* const names[] = {"u", "v", "w"};
    std::string text = head;
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += op;
        text += names[i % 3];
    }
    return text + tail;
}

void RunChain(benchmark::State& state, const std::string& text, bool refused) {
    Setting& s = Shared();
    for (auto _ : state) {
        Expr* e = ParseEqn(s.interp, s.host, text, kParseCommand, *s.region);
        if ((e == nullptr) != refused) {
            state.SkipWithError(s.interp.Result().c_str());
            break;
        }
        s.interp.ResetResult();
        if (e != nullptr) e->Deref();
    }
    double n = static_cast<double>(state.range(0));
    state.SetComplexityN(state.range(0));
    state.counters["per_term"] =
        benchmark::Counter(n * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CommaList(benchmark::State& state) {
    RunChain(state, Chain(static_cast<int>(state.range(0)), ",", "", ""), false);
}
void BM_FunctionArguments(benchmark::State& state) {
    RunChain(state, Chain(static_cast<int>(state.range(0)), ",", "exp(", ")"), true);
}
void BM_SumPeer(benchmark::State& state) {
    RunChain(state, Chain(static_cast<int>(state.range(0)), "+", "", ""), false);
}
BENCHMARK(BM_CommaList)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunctionArguments)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumPeer)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
