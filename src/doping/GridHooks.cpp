#include "doping/GridHooks.h"

#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"

namespace {

// A cell at most this fraction of Location::epsilon (to its dimension) in
// size has collapsed.
bool Collapsed(FieldServer& f) {
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kInterface || m->dim() != f.dimension()) continue;
        double floor = Location::epsilon;
        for (int d = 1; d < m->dim(); ++d) floor *= Location::epsilon;
        ElementIter it = m->elements();
        while (++it) {
            Element* e = it.current();
            if (e != nullptr && !(e->Size() > floor)) return true;
        }
    }
    return false;
}

}  // namespace

// Until the grid update is linked: a moved grid whose cells all stay above
// their collapse size is left as it is (the step limit keeps cells from
// shrinking past 5 % within a step); swept or squeezed cells, which the
// update would remove, are refused.
void RunGridUpdate(FieldServer& f, int mode) {
    if (!Collapsed(f)) return;
    throw TervanError(std::string(mode == 0 ? "native layer" : "diffstep") +
                          ": a moving boundary swept or squeezed a cell; removing it needs grid adaptation, "
                          "and grid adaptation is not available yet",
                      {"TERVAN", "NOTYET", "GridUpd"});
}

void RunAdapt(FieldServer&, const std::vector<RealData*>&, int) {
    throw TervanError("diffstep adapt: grid adaptation is not available yet", {"TERVAN", "NOTYET", "Adapt"});
}
