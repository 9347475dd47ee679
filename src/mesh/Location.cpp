#include "mesh/Location.h"

double Location::epsilon = 0.0;
