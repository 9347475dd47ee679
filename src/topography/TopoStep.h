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
class TclInterp_cl;
class VelocityLevel;
class ParamParse;
class PdbReadAhead;
class Region;

// Reads the grid-adaptation settings of every mesh of the structure before
// a step changes it.
void PrepareAdapt(FieldServer& f);

// Updates the grid of moved boundaries after a step edited meshes in place
// (repair, grid removal per mesh, repair).
void StepGridUpdate(FieldServer& f);

// Reads, through the parameter procedures, every setting the step and the
// grid update after it read (with a new layer's of the material m, if
// given), then keeps them in `ahead`: while it lives, what follows runs no
// user code for those settings. Called before anything changes.
void ReadStepSettings(PdbReadAhead& ahead, FieldServer& f, const Material* m);

// User CPU seconds of the process.
double UserCpuSeconds();

// The current structure; TervanError "<command>: No Grid Defined" when
// there is none or it has no nodes, and the refusal of StructureHold when
// another command holds it. A step holds the structure it gets from here
// for the whole command: the settings it reads run user Tcl.
FieldServer& StepStructure(const std::string& command);

// The gas mesh's surface elements of the structure. TervanError naming the
// command when the structure has no gas mesh or no exposed surface.
ElementSeq ExposedSurface(FieldServer& f, const std::string& command);

// Smallest and largest corner of the nodes of the elements.
void SurfaceBox(const ElementSeq& surface, Location& lo, Location& hi);

// The bulk material chosen among the command's material switch, or null.
const Material* StepMaterial(ParamParse& parse);

// Parses a step's words. 0 with the material in m; otherwise the code to
// return: the parser's, or TCL_ERROR with "A material must be specified"
// (the text `missing`) in the result.
int ParseStep(ParamParse& parse, int argc, const char* argv[], const char* command, const Material*& m,
              const char* missing = "A material must be specified");

// The degree of anisotropy given, clamped into [0, 1] and announced on
// standard output.
double AnnounceAnisotropy(double given);

// The degree of anisotropy `af` gives, clamped into [0, 1], announced on
// standard output; `dflt` when it is not given.
double StepAnisotropy(const UserParam& af, double dflt);

// The level set's speed model for the life of the object (not owned).
class AttachedSpeed {
public:
    AttachedSpeed(LevelSet& level, VelocityLevel& speed);
    ~AttachedSpeed();
    AttachedSpeed(const AttachedSpeed&) = delete;
    AttachedSpeed& operator=(const AttachedSpeed&) = delete;

private:
    LevelSet& level_;
};


// The number in the stream's default form (six significant digits).
std::string StepNumber(double v);

// A switch of the choices (which it does not own) added to the parser.
UserParamSwitch* StepSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help);

// The depth (cm) of a step that moves the surface at `rate` (the length
// unit per minute) for `time` minutes: rate * time * the length scale.
// TervanError (TERVAN <COMMAND>) "<command>: rate times time must be
// finite" or "... must not be negative"; on a level-set road (`levelSet`),
// a depth above 0 that is below the structure's tolerance, which would
// move no point, is refused too, saying to give a longer time or a higher
// rate.
double StepDepth(const std::string& command, double rate, double time, bool levelSet);

// TervanError "<command>: <message>" of a topography step's refusal.
[[noreturn]] void StepRefuse(const std::string& command, const std::string& message);


#endif
