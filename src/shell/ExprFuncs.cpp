#include "shell/ExprFuncs.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "shell/TclInterp.h"

namespace {

using UnaryFunction = double (*)(double);

// The classification of a failed evaluation. The message is also the
// interpreter result, so that a script sees why its expression failed.
int ExprFloatError(Tcl_Interp* interp, int error, double value) {
    TclInterp_cl w(interp);
    const char* kind;
    const char* message;
    if (error == EDOM || std::isnan(value)) {
        kind = "DOMAIN";
        message = "domain error: argument not in valid range";
    } else if (error == ERANGE || std::fabs(value) > DBL_MAX) {
        if (value == 0) {
            kind = "UNDERFLOW";
            message = "floating-point value too small to represent";
        } else {
            kind = "OVERFLOW";
            message = "floating-point value too large to represent";
        }
    } else {
        w.AppendResult("unknown floating-point error, ", "errno = ", std::to_string(error));
        w.SetErrorCode({"ARITH", "UNKNOWN", "unknown floating-point error "});
        return TCL_ERROR;
    }
    w.ResetResult();
    w.AppendResult(message);
    w.SetErrorCode({"ARITH", kind, message});
    return TCL_ERROR;
}

// The common end of both evaluators, given the C library's error number
// after the computation: an underflow to zero is a result, any other error
// number is a failure. A NaN is a domain error even when the C
// library leaves errno clear (erf of NaN, arrhenius of 0 eV at -273 C):
// it is no number to hand a script.
int Finish(Tcl_Interp* interp, int error, double value) {
    if (std::isnan(value) || (error != 0 && !(error == ERANGE && value == 0)))
        return ExprFloatError(interp, error, value);
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(value));
    return TCL_OK;
}

// Reads the arguments of a function of `count` doubles into `args`.
bool ReadArgs(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], int count, double* args) {
    if (objc != count + 1) {
        const char* name = Tcl_GetString(objv[0]);
        // The message names the function as a script writes it.
        if (const char* tail = strrchr(name, ':')) name = tail + 1;
        TclInterp_cl w(interp);
        w.ResetResult();
        w.AppendResult(objc < count + 1 ? "not enough" : "too many", " arguments for math function \"", name,
                       "\"");
        w.SetErrorCode({"TCL", "WRONGARGS"});
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (Tcl_GetDoubleFromObj(interp, objv[i + 1], &args[i]) != TCL_OK) return false;
    return true;
}

// "erf", "erfc" and "sign": the client data points at the C function.
int ExprUnaryFunc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    double x;
    if (!ReadArgs(interp, objc, objv, 1, &x)) return TCL_ERROR;
    errno = 0;
    double value = (*static_cast<const UnaryFunction*>(data))(x);
    return Finish(interp, errno, value);
}

// "arrhenius": activation energy in eV, temperature in degrees Celsius.
int ExprArrhenius(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    double args[2];
    if (!ReadArgs(interp, objc, objv, 2, args)) return TCL_ERROR;
    errno = 0;
    double value = ArrheniusFactor(args[0], args[1]);
    return Finish(interp, errno, value);
}

double Erf(double x) { return std::erf(x); }
double Erfc(double x) { return std::erfc(x); }

const UnaryFunction kErf = Erf;
const UnaryFunction kErfc = Erfc;
const UnaryFunction kSign = SignOf;

}  // namespace

double SignOf(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }

double ArrheniusFactor(double ea, double celsius) {
    return std::exp(-ea / (kBoltzmannArrheniusFunction * (celsius + 273.0)));
}

extern "C" int AddMathFuncs(Tcl_Interp* interp) {
    const struct {
        const char* name;
        const UnaryFunction* function;
    } unary[] = {{"::tcl::mathfunc::erf", &kErf}, {"::tcl::mathfunc::erfc", &kErfc}, {"::tcl::mathfunc::sign", &kSign}};
    for (const auto& f : unary)
        Tcl_CreateObjCommand(interp, f.name, ExprUnaryFunc, const_cast<UnaryFunction*>(f.function), nullptr);
    Tcl_CreateObjCommand(interp, "::tcl::mathfunc::arrhenius", ExprArrhenius, nullptr, nullptr);
    return TCL_OK;
}

int Arrhenius_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl w(interp);
    if (argc != 3) {
        w.AppendResult("Arrhenius requires 2 arguments");
        return TCL_ERROR;
    }
    // Built whole: a long prefactor or energy must not cut the equation.
    w.AppendResult("(", argv[1], ")*exp(-(", argv[2], ")/((Temp+273.0)*", kBoltzmannArrText, "))");
    return TCL_OK;
}
