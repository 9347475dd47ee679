// Option parsing throughput: one command of ten options of mixed kinds
// (reals, an integer, a text, booleans and a switch), declared, reset and
// parsed per iteration as a command handler does it.
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

struct Interp {
    Interp() : ti(Tcl_CreateInterp(), 1) { Tcl_SetVar(ti.interp(), "T", "1000", 0); }
    TclInterp_cl ti;
};

Interp& Shared() {
    static Interp* i = new Interp();
    return *i;
}

// Declares the command's options as a handler would, then parses.
int RunCommand(TclInterp_cl& ti, const std::vector<const char*>& argv) {
    UserParamList modes(3);
    ParamParse parse(ti, "Anneal");
    UserParamList& l = parse.List();
    new UserParamFloat("time", 0.0, "anneal time in minutes", 0, l);
    new UserParamFloat("temp", 1000.0, "temperature in Celsius", 0, l);
    new UserParamFloat("t.init", 1e-3, "first time step", 0, l);
    new UserParamFloat("pressure", 1.0, "ambient pressure", 0, l);
    new UserParamFloat("damp", 1.0, "Newton damping", 0, l);
    new UserParamInt("steps", 100, "most time steps", 0, l);
    new UserParamString("movie", nullptr, "script run after every step", 0, l);
    new UserParamBool("adapt", 0, "adapt the grid", 0, l);
    new UserParamBool("dryO2", 0, "dry oxygen ambient", 0, l);
    new UserParamBool("trbdf", 1, nullptr, 0, modes);
    new UserParamBool("bdf2", 0, nullptr, 0, modes);
    new UserParamBool("tr", 0, nullptr, 0, modes);
    new UserParamSwitch("method", modes, "time integration", 0, l);
    parse.Clear();
    return parse.Parser(static_cast<int>(argv.size()), argv.data(), "anneal");
}

void Run(benchmark::State& state, const std::vector<const char*>& argv) {
    TclInterp_cl& ti = Shared().ti;
    for (auto _ : state) {
        int code = RunCommand(ti, argv);
        if (code != 0) {
            state.SkipWithError(ti.Result().c_str());
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}

// Plain numbers: converted without the expression evaluator.
void BM_PlainNumbers(benchmark::State& state) {
    Run(state, {"anneal", "time=30", "temp=1050", "t.init=1e-3", "pressure", "=", "1.5", "damp=0.5", "steps=40",
                "movie=plot", "adapt", "dryO2", "bdf2"});
}
BENCHMARK(BM_PlainNumbers);

// The same values as expressions and variables: each goes through Tcl.
void BM_Expressions(benchmark::State& state) {
    Run(state, {"anneal", "time=15*2", "temp=$T+50", "t.init=1.0/1000", "pressure", "=", "3/2.0", "damp=1-0.5",
                "steps=4*10", "movie=plot", "adapt", "dryO2", "bdf2"});
}
BENCHMARK(BM_Expressions);

// The plain numbers forced through the evaluator, to show what the direct
// conversion saves.
void BM_PlainNumbersThroughTcl(benchmark::State& state) {
    Run(state, {"anneal", "time=(30)", "temp=(1050)", "t.init=(1e-3)", "pressure", "=", "(1.5)", "damp=(0.5)",
                "steps=(40)", "movie=plot", "adapt", "dryO2", "bdf2"});
}
BENCHMARK(BM_PlainNumbersThroughTcl);

// Declaring and resetting only: the cost of the option objects.
void BM_DeclareOnly(benchmark::State& state) { Run(state, {"anneal"}); }
BENCHMARK(BM_DeclareOnly);

}  // namespace

BENCHMARK_MAIN();
