// The functions added to Tcl's expr ("erf", "erfc", "sign", "arrhenius")
// and the `Arr`/`Arrhenius` command that writes an Arrhenius term in the
// equation language.
#ifndef TERVAN_SHELL_EXPRFUNCS_H
#define TERVAN_SHELL_EXPRFUNCS_H

#include <tcl.h>

extern "C" {
// Registers the four expression functions in the interpreter.
int AddMathFuncs(Tcl_Interp* interp);
}

int Arrhenius_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
