// The solver kinds, time-discretisation states, time points, update
// reports and assembly switches live with the batches (batch/SolverTypes.h).
#ifndef TERVAN_PDE_SOLVERTYPES_H
#define TERVAN_PDE_SOLVERTYPES_H

#include "batch/SolverTypes.h"

#endif
