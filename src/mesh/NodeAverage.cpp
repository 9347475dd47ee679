// The smoothing target of a node.
#include <cmath>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Node.h"

Location Node::Average() const {
    const Location& here = *point_;
    if (point_->nodes().count() > 3) return here;
    bool border = HasMark(kOnBoundary);
    if (border && SurfaceAngleMax() > M_PI / 1800.0) return here;
    Location sum;
    int count = 0;
    for (const OEdge& o : edgeList()) {
        // A boundary node follows its boundary neighbours alone, so inner ones cannot pull it off
        // the surface.
        if (border && !o.edge->HasMark(kOnBoundary)) continue;
        Node* far = o.edge->Other(*this);
        if (far == nullptr) continue;
        sum += *far->point();
        ++count;
    }
    if (count == 0) return here;
    // With far ends at x = 1 and 4 and the node at 2, the mean is 2.5 and the move 0.5.
    Location move = sum / count - here;
    ReflectMask(move);
    return here + move;
}
