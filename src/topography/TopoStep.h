// What every topography step shares: the grid-adaptation settings read
// before a step, the grid update after a one-dimensional change, the
// process's CPU clock, the exposed surface of the current structure and the
// checks a step makes before it builds any level structure.
#ifndef TERVAN_TOPOGRAPHY_TOPOSTEP_H
#define TERVAN_TOPOGRAPHY_TOPOSTEP_H

#include <string>

#include "mesh/Location.h"
#include "mesh/MeshContainers.h"
#include "shell/UserParam.h"

class FieldServer;
class LevelSet;
class Material;
class ParamParse;
class Region;

// Reads the grid-adaptation settings of every mesh of the structure before
// a step changes it.
void PrepareAdapt(FieldServer& f);

// Updates the grid of moved boundaries after a step edited meshes in place
// (repair, grid removal per mesh, repair).
void StepGridUpdate(FieldServer& f);

// User CPU seconds of the process.
double UserCpuSeconds();

// The current structure; TervanError "<command>: No Grid Defined" when
// there is none or it has no nodes.
FieldServer& StepStructure(const std::string& command);

// The gas mesh's surface elements of the structure. TervanError naming the
// command when the structure has no gas mesh or no exposed surface.
ElementSeq ExposedSurface(FieldServer& f, const std::string& command);

// Smallest and largest corner of the nodes of the elements.
void SurfaceBox(const ElementSeq& surface, Location& lo, Location& hi);

// The bulk material chosen among the command's material switch, or null.
const Material* StepMaterial(ParamParse& parse);

// Parses the words of a step that grows a chosen material: the parser's
// code, or 1 with "A material must be specified" in the result when none
// is chosen; otherwise 0 with the result reset and m := the material.
int ParseGrowthStep(ParamParse& parse, int argc, const char* argv[], const char* command, const Material*& m);

// The number in the stream's default form (six significant digits).
std::string StepNumber(double v);

// A switch of the choices (which it does not own) added to the parser.
UserParamSwitch* StepSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help);

// TervanError "<command>: <message>" of a topography step's refusal.
[[noreturn]] void StepRefuse(const std::string& command, const std::string& message);

// Takes the speed model off the level set when the step ends, however it
// ends.
class SpeedDetach {
public:
    explicit SpeedDetach(LevelSet& level) : level_(level) {}
    ~SpeedDetach();
    SpeedDetach(const SpeedDetach&) = delete;
    SpeedDetach& operator=(const SpeedDetach&) = delete;

private:
    LevelSet& level_;
};

#endif
