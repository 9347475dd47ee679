// The parameter-database reads of the remeshing: a key is read only when it
// exists; a missing key (or no interpreter) keeps the default.
#ifndef TERVAN_TOPOGRAPHY_REMESHPDB_H
#define TERVAN_TOPOGRAPHY_REMESHPDB_H

#include <string>
#include <vector>

// True and the value when the integer parameter at the path exists.
bool RemeshPdbInt(const std::vector<std::string>& path, long& out);
bool RemeshPdbBool(const std::vector<std::string>& path, bool dflt);
double RemeshPdbDouble(const std::vector<std::string>& path, double dflt);

#endif
