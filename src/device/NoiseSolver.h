// Impedance-field data of a noise analysis: from the adjoint small-signal
// solution of every solution variable (its "<name>Real" and "<name>Imag"
// fields) the scalar Green's functions "Gr_<name>", "Gi_<name>" and their
// spatial gradients, the vector Green's functions "vGr_<name>",
// "vGi_<name>" (node vector fields). The noise sums themselves are not
// computed.
//
// Gradients are taken at the free nodes only: a node that sits on the
// coordinate of any node of any bound of the structure is a boundary node
// and keeps its value. In 2D the gradient of each free face (one touching
// no boundary node) is the least-squares plane through its vertices (the
// linear interpolant on a triangle) and a free node takes the mean over its
// free faces; in 1D a free node takes the slope of the parabola through
// itself and its two nearest free neighbours; in 3D the vector fields stay
// as they are.
//
// Ownership: the named fields belong to the structure; in 1D and 3D they
// stay after the solver is gone, in 2D its destructor removes them with
// the flag and face-gradient fields, which are the solver's in every
// dimension. No user code runs while it lives.
#ifndef TERVAN_DEVICE_NOISESOLVER_H
#define TERVAN_DEVICE_NOISESOLVER_H

#include <map>
#include <string>

class Bound;
class FieldServer;
class IntData;
class LocationData;
class RealData;

class NoiseSolver {
public:
    // Flags the boundary nodes (and in 2D the boundary faces) of f.
    explicit NoiseSolver(FieldServer& f);
    ~NoiseSolver();
    NoiseSolver(const NoiseSolver&) = delete;
    NoiseSolver& operator=(const NoiseSolver&) = delete;

    // The noise contact's name (kept for the noise sums).
    std::string contact;

    // "Gr_<name>" and "Gi_<name>" of every scalar solution variable of the
    // structure (circuit and vector variables skipped): made as copies of
    // "<name>Real" and "<name>Imag", or overwritten with their values.
    // Refused (TervanError, "No Real Green's function ready!" or "No Imag
    // Green's function ready!") when a source field is missing; the fields
    // made before the refusal stay.
    void Init_sGreen();
    // Writes re and im into "Gr_<name>" and "Gi_<name>" at every node of
    // bound b (after Init_sGreen; an unknown name is ignored). A contact
    // node's own unknown is its boundary condition's: the Green's function
    // there is that of the contact's flux equation, which takes in the
    // equations of its nodes.
    void SetAtBound(const std::string& name, const Bound& b, double re, double im);
    // "vGr_<name>" and "vGi_<name>" (made zero when missing), filled with
    // the gradients of the scalar Green's functions in 1D and 2D.
    void Init_vGreen();
    // The noise sums: not computed.
    void NoiseCalc() {}
    void NumberNoise() {}
    void VelocityNoise() {}

    // Gradient of a node field on every free face (2D).
    void FGradient(LocationData& out, const RealData& in);
    // Mean of a face field over the free faces of every free node.
    void FAverage(LocationData& out, const LocationData& in);
    // d/dx of a node field at every free node (1D).
    void NAverage(LocationData& out, const RealData& in);

    // 1 on the boundary nodes (of every mesh).
    const IntData& boundaryNodes() const { return *nodeFlags_; }

private:
    FieldServer& f_;
    IntData* nodeFlags_ = nullptr;
    IntData* faceFlags_ = nullptr;
    std::map<std::string, RealData*> greenReal_, greenImag_;
    std::map<std::string, LocationData*> faceReal_, faceImag_;
    std::map<std::string, LocationData*> vecReal_, vecImag_;
};

#endif
