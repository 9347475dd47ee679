// The command-line switches of the Triangle stand-in: the subset of
// Triangle's one-word switch string that the remeshing uses.
#ifndef TERVAN_TRIANGLE_SWITCHES_H
#define TERVAN_TRIANGLE_SWITCHES_H

#include <string>

namespace trimesh {

// What one switch word asks for. `minAngle` is in degrees (0: no quality
// refinement); `maxArea` is the global area bound (0: none).
struct Switches {
    bool poly = false;          // p: read a planar straight-line graph
    bool quality = false;       // q[angle]
    double minAngle = 0.0;
    bool areaGiven = false;     // a with or without a number
    double maxArea = 0.0;       // a<number>
    bool regionAttributes = false;  // A
    bool noBoundarySteiner = false; // Y
    bool quiet = false;         // Q
};

// The largest angle bound the refinement is guaranteed to reach.
constexpr double kMaxMinAngle = 20.7;

// Parses one switch word such as "-pq20aAQ" (the leading '-' optional).
// Throws std::runtime_error naming the switch for an unknown letter, a
// malformed or out-of-range number, or a word without 'p'.
Switches ParseSwitches(const std::string& word);

}  // namespace trimesh

#endif
