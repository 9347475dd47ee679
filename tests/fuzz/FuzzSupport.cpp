/*
 * Builds the state the fuzz targets share: one interpreter with a small two-material structure,
 * that structure as text, and a filter for input bytes. Both the interpreter and the text are made
 * on first use and kept for the life of the process, so later inputs pay nothing for them.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/Startup.h"
#include "fields/FieldServer.h"
#include "shell/Shell.h"
#include "structure/StructureFile.h"

namespace fuzz {

namespace {

void Die(const std::string& what, Tcl_Interp* interp) {
    std::fprintf(stderr, "fuzz set-up: %s: %s\n", what.c_str(), interp != nullptr ? Tcl_GetStringResult(interp) : "");
    std::exit(2);
}

// Oxide fills x from 0 to 1 and silicon x from 1 to 2, meeting at the line tagged m.
const char kBuild[] =
    "line x loc=0 spac=0.5 tag=a; line x loc=1 spac=0.5 tag=m; line x loc=2 spac=0.5 tag=b;"
    "line y loc=0 spac=0.5 tag=l; line y loc=1 spac=0.5 tag=r;"
    "region oxide xlo=a xhi=m ylo=l yhi=r; region silicon xlo=m xhi=b ylo=l yhi=r; init quiet;"
    "select z=x*x+y name=Doping store; select z=1e15 name=Boron store";

}  // namespace

Tcl_Interp* Interp() {
    static Tcl_Interp* interp = nullptr;
    if (interp != nullptr) return interp;
    NOPLOT = true;
    Tcl_FindExecutable("tervan");
    interp = Tcl_CreateInterp();
    if (InitZOLK(interp) != TCL_OK) Die("start-up", interp);
    if (Tcl_Eval(interp, kBuild) != TCL_OK) Die("building the structure", interp);
    return interp;
}

const std::string& SmallStructure() {
    static std::string text;
    if (!text.empty()) return text;
    // The structure has to be built before fs is written out.
    Interp();
    std::ostringstream out;
    WriteStructure(*fs, out);
    text = out.str();
    return text;
}

std::string SafeText(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[') c = '(';
        // The test is against the output, not the input, so a run of any length shrinks to one:
        // "a***b" gives "a*b".
        if (c == '*' && !out.empty() && out.back() == '*') continue;
        out += c;
    }
    return out;
}

}  // namespace fuzz
