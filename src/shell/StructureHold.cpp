/*
 * Keeps a process-wide list of holds and stamps each with the number of the command run that took
 * it. Run gives a command a fresh number, or lets it continue the running one when Composed has
 * marked that call, and Refuse throws only for holds with another number. Run and Composed objects
 * put back what they changed when destroyed, so they have to be destroyed in reverse order of
 * creation.
 */
#include "shell/StructureHold.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/Error.h"

namespace {

// The guards in force, innermost last.
std::vector<StructureHold*>& Active() {
    static std::vector<StructureHold*> active;
    return active;
}

// The running command run (0 outside any) and the last number given.
unsigned long currentRun = 0;
unsigned long lastRun = 0;

// The call a composing run has marked: the command's name and the run
// that makes it.
bool pending = false;
std::string pendingCommand;
unsigned long pendingRun = 0;

TervanError Refusal(const std::string& command, const std::string& holder, const std::string& name) {
    return TervanError(command + ": refused while " + holder + " holds the structure " + name,
                       {"TERVAN", "HELD", holder});
}

}  // namespace

StructureHold::StructureHold(const void* structure, std::string name, std::string holder)
    : structure_(nullptr), holder_(std::move(holder)) {
    Take(structure, std::move(name));
}

StructureHold::~StructureHold() { Release(); }

void StructureHold::Release() {
    if (!active_) return;
    std::vector<StructureHold*>& a = Active();
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    active_ = false;
}

void StructureHold::Take(const void* structure, std::string name) {
    // Letting go first keeps this guard's own hold out of the holder check; when the check throws,
    // the guard is left holding nothing.
    Release();
    for (StructureHold* h : Active())
        if (h->holder_ == holder_) throw Refusal(holder_, h->holder_, h->name_);
    structure_ = structure;
    name_ = std::move(name);
    run_ = currentRun;
    Active().push_back(this);
    active_ = true;
}

void StructureHold::Refuse(const void* structure, const std::string& command) {
    if (structure == nullptr) return;
    const std::vector<StructureHold*>& a = Active();
    // Walks from the innermost hold, so the error names the latest one that refuses.
    for (auto it = a.rbegin(); it != a.rend(); ++it)
        if ((*it)->structure_ == structure && (*it)->run_ != currentRun)
            throw Refusal(command, (*it)->holder_, (*it)->name_);
}

bool StructureHold::Held(const void* structure) {
    for (StructureHold* h : Active())
        if (h->structure_ == structure) return true;
    return false;
}

int StructureHold::Count() { return static_cast<int>(Active().size()); }

void StructureHold::Move(const void* from, const void* to, const std::string& name) {
    if (from == nullptr || from == to) return;
    for (StructureHold* h : Active()) {
        if (h->structure_ != from || h->run_ != currentRun) continue;
        h->structure_ = to;
        h->name_ = name;
    }
}

StructureHold::Run::Run(const char* command) : outer_(currentRun) {
    // With run 3 the latest and "diffuse" marked by it, Run("diffuse") started in run 3 keeps
    // number 3 and uses up the mark. A trace started first gets 4, and a diffuse inside it gets 5,
    // since the mark names run 3.
    if (pending && pendingRun == currentRun && command != nullptr && pendingCommand == command) {
        pending = false;
        return;
    }
    currentRun = ++lastRun;
}

StructureHold::Composed::Composed(std::string command)
    : command_(std::move(command)), run_(currentRun), outerPending_(pending), outerCommand_(pendingCommand),
      outerRun_(pendingRun) {
    pending = true;
    pendingCommand = command_;
    pendingRun = run_;
}

StructureHold::Composed::~Composed() {
    pending = outerPending_;
    pendingCommand = outerCommand_;
    pendingRun = outerRun_;
}

StructureHold::Run::~Run() { currentRun = outer_; }
