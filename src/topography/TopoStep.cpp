/*
 * Shared groundwork for topography steps: finding a structure that may be changed, parsing the
 * step's words, reading settings ahead, and turning rate and time into a depth. A step such as
 * strip parses first, then takes the structure, holds it and reads its settings before it edits a
 * mesh, because those reads can run user Tcl. Refusals raised here are thrown as TervanError,
 * while parse failures come back as Tcl codes. The structure comes from the global fs, and lengths
 * are scaled by simopts.lengthScale.
 */
#include "topography/TopoStep.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "adapt/GridUpdate.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/LevelSet.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

void PrepareAdapt(FieldServer& f) {
    for (Mesh* m : f.meshes())
        if (m != nullptr) m->InitAdapt(tcl_interp);
}

void StepGridUpdate(FieldServer& f) { f.GridUpd(0); }

void ReadStepSettings(PdbReadAhead& ahead, FieldServer& f, const Material* m) {
    PrepareAdapt(f);
    std::vector<std::string> added;
    // A material about to be deposited may have no mesh yet for PrepareAdapt to visit, so its
    // settings are read by name and the name is passed on to the grid update's reads.
    if (m != nullptr) {
        Mesh::ReadAdaptSettings(tcl_interp, m->pdbName());
        added.push_back(m->pdbName());
    }
    ReadGridUpdateSettings(f, 0, added);
    // Comes last, after the reads whose values it is to keep.
    ahead.Freeze();
}

double UserCpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    // The microseconds are added as a fraction: 2 s and 500000 us give 2.5. System time is not
    // counted.
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

FieldServer& StepStructure(const std::string& command) {
    // A refused command reads nothing of a structure another run holds:
    // even counting its nodes compacts the lists that run may be walking.
    if (fs != nullptr) StructureHold::Refuse(fs, command);
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError(command + ": No Grid Defined", {"TERVAN", "TOPOGRAPHY"});
    return *fs;
}

ElementSeq ExposedSurface(FieldServer& f, const std::string& command) {
    ElementSeq out(100);
    // The cast gives null both for an absent gas mesh and for one of another type, so either case
    // ends in the error for an empty surface.
    auto* gas = dynamic_cast<GasMesh*>(f.gasMesh());
    if (gas != nullptr) gas->SurfaceElements(out);
    if (out.count() == 0) {
        throw TervanError(command + ": the structure " + f.name() + " has no exposed surface",
                          {"TERVAN", "TOPOGRAPHY"});
    }
    return out;
}

void SurfaceBox(const ElementSeq& surface, Location& lo, Location& hi) {
    // The box starts inside out, so the first node sets both corners. With no elements it stays
    // that way, lo at +infinity and hi at -infinity.
    const double inf = std::numeric_limits<double>::infinity();
    lo = Location(inf, inf, inf);
    hi = Location(-inf, -inf, -inf);
    for (Element* e : surface) {
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes) {
            const Location p = n->position();
            lo = Location(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Location(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    }
}

const Material* StepMaterial(ParamParse& parse) {
    if (!parse.MatSpecified()) return nullptr;
    Region* r = parse.MaterParse();
    // The type test is what makes the downcast below valid.
    if (r == nullptr || !r->isType(kBulkMaterial)) return nullptr;
    return static_cast<const Material*>(r);
}

std::string StepNumber(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

UserParamSwitch* StepSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help) {
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    return new UserParamSwitch(name, bag, help, 0, parse.List());
}

int ParseStep(ParamParse& parse, int argc, const char* argv[], const char* command, const Material*& m,
              const char* missing) {
    parse.Clear();
    int code = parse.Parser(argc, argv, command);
    if (code == 1) parse.RefuseAbsentMaterial(argc, argv, command, "TOPOGRAPHY");
    if (code != 0) return code;
    // m is written only once parsing has succeeded; on a parser error the caller's value stays as
    // it was.
    m = StepMaterial(parse);
    if (m == nullptr) {
        parse.Interp().AppendResult(missing);
        return TCL_ERROR;
    }
    parse.Interp().ResetResult();
    return 0;
}

double AnnounceAnisotropy(double given) {
    const double a = std::clamp(given, 0.0, 1.0);
    out::Write("Setting Degree of Anisotropy to " + StepNumber(a) + "\n");
    return a;
}

double StepAnisotropy(const UserParam& af, double dflt) {
    // The default is returned as it is, neither clamped nor announced.
    if (!af.IsSpecified()) return dflt;
    return AnnounceAnisotropy(af.FloatValue());
}

// Only the address of speed is stored, so it must outlive this object. The destructor sets the
// pointer to null and does not restore an earlier model.
AttachedSpeed::AttachedSpeed(LevelSet& level, VelocityLevel& speed) : level_(level) { level.speed = &speed; }
AttachedSpeed::~AttachedSpeed() { level_.speed = nullptr; }

double StepDepth(const std::string& command, double rate, double time, bool levelSet) {
    std::string code = command;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto refuse = [&](const std::string& why) { throw TervanError(command + ": " + why, {"TERVAN", code}); };
    const double scale = simopts.lengthScale;
    const double depth = rate * time * scale;
    // NaN needs its own test, since it compares false with everything. Minus infinity passes here
    // and is refused as negative below; a depth of exactly 0 is accepted.
    if (std::isnan(depth) || depth == std::numeric_limits<double>::infinity()) refuse("rate times time must be finite");
    if (depth < 0.0) refuse("rate times time must not be negative");
    // The level set's grid spacing follows a thin step's depth down: a
    // depth below the tolerance would ask for a grid of that spacing and
    // move no point.
    if (levelSet && depth > 0.0 && depth < Location::epsilon)
        refuse("rate times time (" + StepNumber(depth / scale) + " um) is below the structure's tolerance (" +
               StepNumber(Location::epsilon / scale) +
               " um), too little to move the surface; give a longer time or a higher rate");
    return depth;
}

void StepRefuse(const std::string& command, const std::string& message) {
    throw TervanError(command + ": " + message, {"TERVAN", "TOPOGRAPHY"});
}

