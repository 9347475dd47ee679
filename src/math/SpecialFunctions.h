// Scalar forms of the device-physics functions of the equation language
// (the element-wise forms are members of Vector): Fermi-Dirac integrals,
// normal deviates, and the adaptive trapezoidal rule of the tunnelling
// current.
#ifndef TERVAN_MATH_SPECIALFUNCTIONS_H
#define TERVAN_MATH_SPECIALFUNCTIONS_H

#include <functional>

// Fermi-Dirac integrals of order 1/2, -1/2 and 3/2 of the reduced Fermi
// level y (piecewise fits; f12(0) = 0.765147).
double f12(double y);
double fn12(double y);
double f32(double y);

// A normal deviate with mean 0 and standard deviation sigma (0 gives 0, a
// negative sigma a negated deviate). One process-wide generator, seeded
// once from the random device, serves every call.
double randn(double sigma);

// The adaptive trapezoidal integral of f from a to b: the step is halved
// until the estimate changes by at most tol relative. Throws NumericalError
// after 27 halvings; std::bad_function_call for an empty f.
double trapezoidal(const std::function<double(double)>& f, double a, double b, double tol);

// The superconductor count (x the energy over the gap, t the gap over the
// thermal energy), its derivative in x and the companion of the tunnelling
// current. Throw TervanError for a t that is not a number.
double fsc(double x, double t);
double d1fsc(double x, double t);
double d2fsc(double x, double t);

// The quasiparticle tunnelling current between two superconductors of gaps
// delta1, delta2 at thermal voltages vt1, vt2 and bias v. Throws TervanError
// when a temperature exceeds its critical one (3.5 vt > delta).
double tsc(double v, double delta1, double delta2, double vt1, double vt2);

#endif
