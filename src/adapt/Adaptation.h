// Error-driven adaptation of a structure: the entries that refine and
// coarsen meshes by the "Error" and "ErrDose" fields (the anneals, the
// device controller and `vesk_grid regrid` call them), and the regrid
// request itself.
#ifndef TERVAN_ADAPT_ADAPTATION_H
#define TERVAN_ADAPT_ADAPTATION_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/Error.h"

class FieldServer;
class Mesh;
class Region;
class RealData;
class TclInterp_cl;

// One adaptation of a mesh of its structure's dimension whose adaptation
// is on: refinement, then coarsening when `remove` is not 0, then the
// structure's Compute(0). Other meshes are left alone. Returns the number
// of refinements plus removals.
int AdaptNode(Mesh& m, RealData& error, RealData& errdose, int remove);
// AdaptNode with removal (the anneals' adaptation); the int has no effect.
int DiffAdaptNode(RealData& error, RealData& errdose, Mesh& m, int);
// AdaptNode without removal.
int ImpAdaptNode(RealData& error, RealData& errdose, Mesh& m);

// An adaptation that failed part way: the error's message, and the
// structure as it was before the adaptation began, in the structure file's
// form at full precision, for PutBack once nothing points into the
// structure any more.
class AdaptFailed : public TervanError {
public:
    AdaptFailed(const std::string& message, std::string before, std::vector<std::string> code)
        : TervanError(message, std::move(code)), before_(std::move(before)) {}
    const std::string& before() const { return before_; }

private:
    std::string before_;
};

// An adaptation that stopped before it changed anything: the grid is as
// it was. what() is the whole message ("the grid adaptation did not
// start: <reason>; the grid is as it was"); reason() the part between, for
// a caller that says itself what the structure holds.
class AdaptNotStarted : public TervanError {
public:
    AdaptNotStarted(const std::string& reason, bool memory, std::vector<std::string> code)
        : TervanError("the grid adaptation did not start: " + reason + "; the grid is as it was", std::move(code)),
          reason_(reason),
          memory_(memory) {}
    const std::string& reason() const { return reason_; }
    // Whether it stopped for want of memory.
    bool memory() const { return memory_; }

private:
    std::string reason_;
    bool memory_;
};

// Runs `change`, which adapts structure f, and returns what it returns.
// The structure is written at full precision first; when there is no
// memory for that text, AdaptNotStarted with `code` leaves f as it was. When the change throws anything, AdaptFailed
// is thrown with its message ("out of memory" for std::bad_alloc), that
// text and `code`, f left as the change left it. The text is moved, never
// copied, so that a failure for want of memory can still be reported.
// With `held`, several adaptations put back as one: an empty *held takes
// the text written here when the change succeeds, and a *held that holds a
// text is what a failure puts back (moved into the AdaptFailed), no new
// text being written.
int RunAdaptation(FieldServer& f, std::vector<std::string> code, const std::function<int()>& change,
                  std::string* held = nullptr);

// Puts f back as failed.before() holds it: the failed structure is emptied
// first (so that reading the text needs no more memory than the failed
// step had), the text read into a new structure with f's name, quad and
// cylindrical flags, its geometry computed, and the new structure installed
// in f's place (InstallStructure; the running command's holds follow it).
// Whoever points into f drops that first. Returns the new structure. When
// the text cannot be read (out of memory) f is left empty and TervanError
// says so.
FieldServer& PutBack(FieldServer& f, const AdaptFailed& failed);

// The regrid request of a structure: the fields "Error" and "ErrDose"
// (made when missing), ComputeError with the given node fields, then
// AdaptNode on every mesh (of `mat` only when it is not null), then the
// repair pass. Refused before anything changes (TervanError) when `mat`
// names a tensor-product region ("can't refine anisotropic mesh") or a
// field is missing or not defined on nodes. A failure after the first
// change throws AdaptFailed with the structure's text from before. Returns
// the number of changes.
int RegridCmd(TclInterp_cl* ti, FieldServer& f, const Region* mat, const std::vector<RealData*>& fields, int remove);

// Refuses (TervanError "<command>: <region> Grid <key> must be ...") the
// adaptation settings of a region of the structure that are present but not
// numbers or out of range: levels and lengths must not be below 0, ErrorAdd
// must be above 0 and not below ErrorDel. Nothing without an interpreter.
void CheckAdaptSettings(TclInterp_cl* ti, FieldServer& f, const std::string& command);

// Installs the device controller's regridding (DevController::Adapt goes
// through it). A regrid that fails part way calls its `release`, puts the
// structure back (PutBack) and throws TervanError saying so.
void InstallDeviceRegrid();

#endif
