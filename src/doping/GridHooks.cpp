#include "doping/GridHooks.h"

#include <algorithm>

#include "adapt/Adaptation.h"
#include "adapt/ErrorEstimate.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

void RunGridUpdate(FieldServer& f, int mode) { f.GridUpd(mode); }

int RunAdapt(TclInterp_cl* ti, FieldServer& f, const std::vector<RealData*>& fields,
             const std::vector<Mesh*>& meshes, int method, bool refineOnly, const std::vector<Mesh*>& beside,
             std::string* held) {
    return RunAdaptation(f, {"TERVAN", "DIFFSTEP", "ADAPT"}, [&] {
        RealData& error = AdaptField(f, "Error");
        RealData& errdose = AdaptField(f, "ErrDose");
        ComputeError(ti, f, fields, error, errdose);
        // A mesh adapted for its interface with another keeps what it is
        // given: its rows at the interface hold the layer that the exchange
        // piles up, which stays as long as the anneal. It is refined by its
        // own estimate in the look-ahead at the anneal's start (where an
        // implant's peak in a screen oxide, arsenic's, is as much of the
        // profile as the silicon's part), and later only in the cells at
        // that interface (an edge with an end on it): refined everywhere
        // without removal, a profile that varies along the interface (under
        // a window's edge) would be split step after step.
        for (Mesh* m : refineOnly ? std::vector<Mesh*>() : beside) {
            auto onInterface = [m](const Node& n) {
                if (!n.HasMark(Element::kOnBoundary) || n.point() == nullptr) return false;
                for (Node* o : n.point()->nodes())
                    if (o != &n && o->mesh() != nullptr && o->mesh() != m && o->mesh()->kind() == Mesh::kBulk &&
                        o->mesh()->dim() == m->dim())
                        return true;
                return false;
            };
            const double none = m->AdaptPreset();
            for (Edge* e : m->Edges())
                if (!onInterface(*e->head()) && !onInterface(*e->tail())) error[*e] = std::min(error[*e], none);
        }
        int changes = 0;
        for (Mesh* m : meshes) {
            const bool only = refineOnly || std::find(beside.begin(), beside.end(), m) != beside.end();
            changes += only ? ImpAdaptNode(error, errdose, *m) : DiffAdaptNode(error, errdose, *m, method);
        }
        return changes;
    }, held);
}
