// One etch step on the current structure: the velocity model chosen and
// set up, the level-set box sized around the exposed surface, the level set
// advanced over the etch time and the etched region rebuilt (in one
// dimension the column is etched directly). The `etch` command checks its
// words, fills an EtchStep and runs it.
#ifndef TERVAN_TOPOGRAPHY_ETCHSTEP_H
#define TERVAN_TOPOGRAPHY_ETCHSTEP_H

#include <optional>

class FieldServer;
class Machine;
class Material;
class SurfaceMask;

// The speed model that moves the level set.
enum class EtchModel { kMachine, kCmp, kIsotropic, kAnisotropic, kPlasma };

// What an etch step does. Lengths are in the length scale's units
// (simopts.lengthScale cm each), times in minutes, rates in length-scale
// units per minute. The pointers are not owned.
struct EtchStep {
    const Material* material = nullptr;  // the etched material
    EtchModel model = EtchModel::kIsotropic;
    // kMachine: the etch machine, whose largest rate sizes the step; it
    // holds isotropic and anisotropic rates only.
    Machine* machine = nullptr;
    // kMachine, kAnisotropic and kPlasma: the mask, or null for none.
    SurfaceMask* mask = nullptr;
    double rate = 0.1;
    double time = 1.0;
    double spacing = 0.01;  // the largest level-set grid spacing; positive
    // kIsotropic: the degree of anisotropy as given (clamped into [0, 1]
    // and announced), none for isotropic.
    std::optional<double> anisotropy;
    double pressure = 18000.0;  // kCmp: Pa at the pad
    double padSpeed = 0.6;      // kCmp: m/s
    double voltage = 5.0;       // kPlasma: the electrode potential
    double ionRatio = 0.01;     // kPlasma: the ion to neutral flux ratio
    // The multi-material internal etch: the meshes edited in place, no
    // remeshing (the structure put back when it fails part way).
    bool internal = false;
};

// Runs the step on f, the current structure, which the caller holds. In
// one dimension the column loses rate * time of the material. Otherwise the
// level set over the exposed surface moves for the time and the structure
// is rebuilt along its zero contour; nothing happens for a zero depth, and
// the total time is printed ("Total Etch Time"). TervanError (TERVAN ETCH)
// when the remeshing can rebuild no region the surface crosses, and the
// refusals of the exposed surface, the level grid and the remeshing; a
// refused step leaves the structure as it was.
void RunEtch(FieldServer& f, const EtchStep& step);

#endif
