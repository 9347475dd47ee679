// Building the block mesh into the current structure.
#include <sstream>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshShapes.h"
#include "structure/MixedMesh.h"

// The layout is checked, so the triangles are not expected to be refused;
// should one be, what this call made is taken back before the error goes
// on, and the structure is as it was.
void BuildBlockStructure(const BlockMeshLayout& layout) {
    if (fs == nullptr) throw TervanError("mesh finish: there is no current structure", {"TERVAN", "FS"});
    FieldServer& f = *fs;
    int firstPoint = f.coordinates().Length();
    int oldDimension = f.dimension();
    std::vector<Coordinate*> points;
    std::vector<Mesh*> made;
    try {
        points.reserve(layout.points.size());
        for (const Location& p : layout.points) points.push_back(new Coordinate(f, p));
        for (const BlockMeshLayout::Block& b : layout.blocks) {
            Mesh& m = f.MakeBulk(*b.material);
            made.push_back(&m);
            m.SetDim(layout.dimension);
            f.SetDimension(layout.dimension);
            for (const auto& t : b.triangles) {
                Node& p0 = MeshShapes::NodeOn(m, *points[t[0]]);
                Node& p1 = MeshShapes::NodeOn(m, *points[t[1]]);
                Node& p2 = MeshShapes::NodeOn(m, *points[t[2]]);
                new Tri(m, p0, p1, p2);
            }
        }
    } catch (...) {
        // Deleting a mesh also removes the new points its nodes were the
        // last on; the rest of the new points follow.
        for (auto it = made.rbegin(); it != made.rend(); ++it) f.MeshDelete(**it);
        CoordinateList& all = f.coordinates();
        all.compact();
        for (int i = all.count() - 1; i >= firstPoint; --i)
            if (all[i] != nullptr) f.CoordDelete(*all[i]);
        all.compact();
        f.SetDimension(oldDimension);
        throw;
    }
    long volumes = 0;
    for (Mesh* m : f.meshes()) volumes += m->Volumes().count();
    std::ostringstream os;
    os << "Points: " << f.coordinates().Length() << "\nNodes: " << f.MaxNodes() << "\nEdges: " << f.MaxEdges()
       << "\nFaces: " << f.MaxFaces() << "\nVolumes: " << volumes << "\n";
    out::Write(os.str());
}
