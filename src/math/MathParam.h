// The process-wide table of linear-solver choices: for every kind of
// analysis and every structure dimension, the matrix format, scaling,
// preconditioner, iterative method, tolerance and iteration limit that a
// controller uses when it sets up a solve. The `math` command changes it;
// the factories turn an entry into the three objects Newton works with.
#ifndef TERVAN_MATH_MATHPARAM_H
#define TERVAN_MATH_MATHPARAM_H

#include <string>

class Matrix;
class Preconditioner;
class Iterate;

class MatrixParam {
public:
    enum Format { kTriplet = 0, kCompCol = 1, kCompRow = 2 };
    enum Precond { kUMF = 0, kILU = 1, kDiag = 2, kJacobi = 3, kBlock = 4 };
    enum Method { kPreCondOnly = 0, kBiCGStab = 1, kGMRes = 2, kBlasBiCGStab = 4 };

    int format = kCompCol;
    int scale = 0;
    int precond = kUMF;
    int method = kPreCondOnly;
    enum Ordering {
        kDefaultOrdering = -1,
        kNatural = 0,
        kNestedDissection = 1,
        kOneWayDissection = 2,
        kRcm = 3,
        kQmd = 4
    };

    // The direct solver orders with METIS for kNestedDissection and with
    // its own choice for every other value chosen. Left at the default, it
    // orders large 3D systems with METIS (DirectSolver::kMetisLimit).
    int ordering = kDefaultOrdering;
    // The structure dimension this entry serves (0: not one of the table's).
    int dimension = 0;
    double tolerance = 1e-4;
    int maxIter = 30;

    // The caller owns each new object.
    Matrix* NewMatrix() const;
    Preconditioner* NewPrecond() const;
    Iterate* NewIterate() const;

    // Empty when the preconditioner takes the matrix format, otherwise why
    // not (a set-up with this entry would be refused).
    std::string Conflict() const;
};

class MathParamClass {
public:
    enum Analysis { kDiffuse = 0, kFlow = 3, kAcDevice = 6, kDevice = 9, kLevel = 12, kSmooth = 15 };
    static constexpr int kEntries = 18;

    MatrixParam entry[kEntries];

    MathParamClass() {
        for (int i = 0; i < kEntries; ++i) entry[i].dimension = i % 3 + 1;
    }

    // The entry of an analysis (its base) at a dimension from 1 to 3.
    MatrixParam& Entry(int analysis, int dimension) { return entry[analysis + dimension - 1]; }

    // Stored options that no part of the system reads.
    int flowModel = 0;      // 1 viscoelastic, 0 viscous
    int elementType = 0;    // 0 linear, 1 quadratic
    int errorMethod = 0;    // 0 thickness, 1 velocity
    int boundaryCond = 0;   // 0 reflecting, 1 periodic, 2 curvature
    int splitve = 0, timescale = 0, pressure = 0, nonlingauss = 0, nonlinnewton = 0;
    double nonlinError = 0.0, nonlinMaxiter = 0.0, nonlinWplim = 0.0, nonlinWpdec = 0.0, nonlinWpinc = 0.0;
    int oxDiscretisation = 0;  // 0 ox.fin.vol, 1 ox.fin.ele
    double taulim = 0.0, velAcc = 0.0, maxOxstep = 0.0;
    int splitMid = 0, nlKs = 0, nlDiff = 0, nlVisc = 0;
    int timeError = 0;  // 0 milne, 1 difference, 2 expmilne
};

extern MathParamClass MathParam;

#endif
