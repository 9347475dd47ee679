// The command option parser on any words: a command's options of every
// kind (reals, an integer, a text, booleans, a switch, a file) parsed from
// the input's words, split at white space, as a handler parses them.
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tcl_Interp* interp = fuzz::Interp();
    std::istringstream in(fuzz::SafeText(data, size));
    std::vector<std::string> words{"anneal"};
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    TclInterp_cl ti(interp);
    UserParamList modes(3);
    ParamParse parse(ti, "Anneal");
    UserParamList& l = parse.List();
    new UserParamFloat("time", 0.0, "anneal time in minutes", 0, l);
    new UserParamFloat("temp", 1000.0, "temperature in Celsius", 0, l);
    new UserParamFloat("t.init", 1e-3, "first time step", 0, l);
    new UserParamInt("steps", 100, "most time steps", 0, l);
    new UserParamString("movie", nullptr, "script run after every step", 0, l);
    new UserParamFile("infile", nullptr, "a file to read", 0, l);
    new UserParamBool("adapt", 0, "adapt the grid", 0, l);
    new UserParamBool("trbdf", 1, nullptr, 0, modes);
    new UserParamBool("bdf2", 0, nullptr, 0, modes);
    new UserParamSwitch("method", modes, "time integration", 0, l);
    parse.AddAllBulkMaterials(0);
    parse.Clear();
    out::Capture quiet;
    try {
        parse.Parser(static_cast<int>(argv.size()), argv.data(), "anneal");
        for (UserParam* p : l) {
            if (!p->IsSpecified()) continue;
            if (p->Type() == kParamString || p->Type() == kParamFile) (void)p->StringValue();
        }
        parse.MaterParse();
    } catch (const TervanError&) {
    }
    Tcl_ResetResult(interp);
    return 0;
}
