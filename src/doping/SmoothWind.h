// The interior motion ("wind") of the meshes around a moving boundary: for
// every mesh whose region asks for it ("Grid" "Velocity"), one linear
// system per space direction spreads the imposed boundary velocity over the
// mesh's nodes, each movable node at the mean of its neighbours' motion;
// the imposed velocity and the wind are then split so that each node moves
// in every direction by exactly one of them. Made for one smoothing pass.
#ifndef TERVAN_DOPING_SMOOTHWIND_H
#define TERVAN_DOPING_SMOOTHWIND_H

#include <memory>

class FieldServer;
class IntData;
class Iterate;
class LocationData;
class Matrix;
class Mesh;
class Node;
class Preconditioner;
class Vector;
struct Tcl_Interp;

class SmoothWind {
public:
    // interp: where the parameter database is read (not owned).
    SmoothWind(FieldServer& f, Tcl_Interp* interp);
    ~SmoothWind();
    SmoothWind(const SmoothWind&) = delete;
    SmoothWind& operator=(const SmoothWind&) = delete;

    void SetTimeStep(double h) { timeStep_ = h; }
    // The imposed velocity (not owned; FixVelocity clears the components
    // the wind takes over); null: none, and nothing is smoothed.
    void SetVelocity(LocationData* v) { velocity_ = v; }

    // Fills wind (zeroed first) from every mesh that asks for smoothing.
    void Compute(LocationData& wind);
    // Solves each direction of the mesh into data.
    void VelSmooth(Mesh& mesh, LocationData& data);
    // Keeps data's component where the node may move (clearing the imposed
    // one when useVelocity), else clears data's and keeps the imposed.
    void FixVelocity(Mesh& mesh, LocationData& data, int useVelocity);
    // 1 when the smoothed field may move the node in direction d.
    int Movable(int d, const Node& node) const;

private:
    void Solve(LocationData& data, int d, Mesh& mesh, IntData& numbers);
    // A movable node gets sum over its non-shell edges of (v_i - v_j) = 0;
    // any other node v_i = its imposed component (0 without). A direction
    // in which no node of the mesh is held gives zero (the system would be
    // singular).
    bool LoadLHS(int d, Mesh& mesh, IntData& numbers, Vector& rhs);

    FieldServer* f_;
    Tcl_Interp* interp_;
    std::unique_ptr<Matrix> matrix_;
    std::unique_ptr<Preconditioner> precond_;
    std::unique_ptr<Iterate> iterate_;
    double timeStep_ = 1.0;
    LocationData* velocity_ = nullptr;
};

#endif
