// Small shared vocabulary of the equation language: node kinds, function
// codes, component modifiers, the purpose of a parse and the simulation
// variables.
#ifndef TERVAN_EXPR_EXPRTYPES_H
#define TERVAN_EXPR_EXPRTYPES_H

// The kind of an expression node (`Expr::type()`), which is also the index
// of its typed store in the expression store.
enum ExprType : int {
    kConstExpr = 0,
    kSimExpr = 1,
    kDataField = 2,
    kSolExpr = 3,
    kPlaceExpr = 4,
    kSumExpr = 5,
    kPrdExpr = 6,
    kFuncExpr = 7,
    kPowExpr = 8,
    kRelExpr = 9,
    kComExpr = 10,
    kIFTExpr = 11,
    kTensor = 12,
    kCktExpr = 13,
};
constexpr int kExprTypeCount = 14;

// Function codes of the equation language, 0 to 39.
enum FnType : int {
    kFnLog = 0,
    kFnExp = 1,
    kFnSqrt = 2,
    kFnLog10 = 3,
    kFnErf = 4,
    kFnErfc = 5,
    kFnAbs = 6,
    kFnSign = 7,
    kFnGrad = 8,
    kFnDdt = 9,
    kFnSgrad = 10,
    kFnDot = 11,
    kFnMagGrad = 12,
    kFnGradX = 13,
    kFnGradY = 14,
    kFnGradZ = 15,
    kFnMaterial = 16,
    kFnElastic = 17,
    kFnStrain = 18,
    kFnVector = 19,
    kFnF12 = 20,
    kFnF32 = 21,
    kFnFn12 = 22,
    kFnFsc = 23,
    kFnD1fsc = 24,
    kFnD2fsc = 25,
    kFnTsc = 26,
    kFnDtsc = 27,
    kFnRandn = 28,
    kFnSin = 29,
    kFnCos = 30,
    kFnTan = 31,
    kFnAsin = 32,
    kFnAcos = 33,
    kFnAtan = 34,
    kFnDelta = 35,
    kFnTensor = 36,
    kFnSTensor = 37,
    kFnVelocity = 38,
    kFnQuad = 39,
};
constexpr int kFnCount = 40;

// The component or part a leaf or function reads: vector components,
// small-signal parts, the side of an interface, tensor components.
enum ExprModifier : int {
    kModNone = 0,
    kModX = 1,
    kModY = 2,
    kModZ = 3,
    kModReal = 4,
    kModImag = 5,
    kModRegion = 6,
    kModXX = 7,
    kModYY = 8,
    kModZZ = 9,
    kModXY = 10,
    kModXZ = 11,
    kModYZ = 12,
};

// What a parse is for: 0 the PDE set-up, 1 commands and plots, 2 the check
// of a `solution` value.
enum ExprParseType : int { kParsePDE = 0, kParseCommand = 1, kParseCheck = 2 };

// The simulation variables a `SimExpr` reads.
enum SimType : int { kSimTime = 0, kSimTemp = 1 };

#endif
