// The functions added to Tcl's expr ("erf", "erfc", "sign", "arrhenius")
// and the `Arr`/`Arrhenius` command that writes an Arrhenius term in the
// equation language.
#ifndef TERVAN_SHELL_EXPRFUNCS_H
#define TERVAN_SHELL_EXPRFUNCS_H

#include <tcl.h>

extern "C" {
// Defines ::tcl::mathfunc::erf, erfc, sign and arrhenius in the
// interpreter. Every argument is read as a double (integers convert), every
// result is a double; a floating-point failure is an error with a code of
// the "ARITH" family. Returns TCL_OK.
int AddMathFuncs(Tcl_Interp* interp);
}

// 1 for x > 0, -1 for x < 0, else 0 (both zeros and NaN).
double SignOf(double x);

// The two Boltzmann constants, in eV/K. They differ on purpose and stay
// so: the expr function "arrhenius" has always used the first and the
// equation text of `Arr` the second, and scripts, parameter files and
// their stored results rely on each as it stands. The two give exponents
// that differ by about 0.06 %; a script should compute a rate one way only.
constexpr double kBoltzmannArrheniusFunction = 8.612e-5;
// As written into the equation text, digit for digit.
constexpr const char* kBoltzmannArrText = "8.617383e-05";

// exp(-ea / (k * (celsius + 273))) with k = kBoltzmannArrheniusFunction.
double ArrheniusFactor(double ea, double celsius);

// `Arr` and `Arrhenius`: with a prefactor and an activation energy, the
// result is the equation text
// "(prefactor)*exp(-(energy)/((Temp+273.0)*8.617383e-05))" (the constant
// kBoltzmannArrText), the words inserted as written.
int Arrhenius_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
