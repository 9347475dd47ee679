#include "pde/SolutionID.h"
