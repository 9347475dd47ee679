// The level-set function of one surface on the level-set grid and the
// machinery that moves it: first-order upwind (Godunov) Hamiltonians,
// explicit time steps, the extension of the surface speed off the front by
// fast marching (which also re-distances the function), advancing to an end
// time, signed-distance initialisation from a structure's surface, and the
// curvature it leaves behind.
//
// Sign: phi < 0 in material, > 0 in the gas above; a speed F > 0 moves the
// surface into the gas (growth), F < 0 into the material. x is the depth.
#ifndef TERVAN_LEVELSET_LEVELSET_H
#define TERVAN_LEVELSET_LEVELSET_H

#include <vector>

#include "levelset/LevelGrid.h"
#include "shell/Shell.h"
#include "mesh/Location.h"
#include "mesh/MeshContainers.h"

class Edge;
class FieldServer;
class IntData;
class LevelSet;
class Node;
class RealData;
class VelocityLevel;

// The binary min-heap of grid nodes keyed by a field ("Test"), with the
// slot of every node held in a back-pointer field.
class LevelHeap {
public:
    explicit LevelHeap(AniMesh& grid);
    ~LevelHeap();
    LevelHeap(const LevelHeap&) = delete;
    LevelHeap& operator=(const LevelHeap&) = delete;

    void SetKey(RealData& key);
    void Clear() { count_ = 0; }
    int count() const { return count_; }
    // By grid index.
    void Add(long n);
    long PopHead();
    void Update(long n);
    void UpHeap(int i);
    void DownHeap(int i);
    void Swap(int a, int b);
    // Node forms.
    void Add(const Node& n);
    Node* PopHeadNode();
    void Update(const Node& n);

private:
    double Key(long n) const { return key_[n]; }
    Node* NodeOf(long i) const;
    void Check(int i) const {
        if (backv_[heap_[static_cast<size_t>(i)]] != i) VESK_panic("Heap failure of back pts");
    }

    AniMesh* grid_;
    std::vector<int> slots_;
    IntData* back_;
    IntView backv_;
    RealView key_;
    StructureWatch watch_;
    std::vector<long> heap_;
    int count_ = 0;
};

// Gradient (and value) of the interpolant of a grid field on the cell whose
// lowest corner is `corner`, at p: bilinear on one z plane, else trilinear.
Location Grad2D(AniMesh& g, RealData& f, const Node& corner, const Location& p, double& value);
Location Grad3D(AniMesh& g, RealData& f, const Node& corner, const Location& p, double& value);
Location Grad(AniMesh& g, RealData& f, const Node& corner, const Location& p, double& value);
// The cell found by AniMesh::Find; p must lie inside the grid.
Location Grad(AniMesh& g, RealData& f, const Location& p, double& value);
double Grad(AniMesh& g, RealData& f, const Node& corner, const Location& p);
// The value at p; +infinity outside the grid.
double Grad(AniMesh& g, RealData& f, const Location& p);

class LevelSet {
public:
    LevelSet(AniMesh& grid, RealData& values, int i);
    virtual ~LevelSet();
    LevelSet(const LevelSet&) = delete;
    LevelSet& operator=(const LevelSet&) = delete;

    virtual void NodeHamiltonian(const Node& n);
    virtual void NeighHam(const Node& n, Location& back, Location& fwd);

    // One explicit step of every grid node. A value that would stop being
    // finite refuses the step (LevelSetError naming the time, nothing
    // changed).
    void DoStep(double dt);
    // From time 0 to `end`: extension, step size 0.5*h/(factor*max|F|),
    // steps, contour plots, final re-distancing over the whole grid.
    void AdvanceTo(double end, int = 0);
    // Extension speed and signed distance within the band; the largest
    // speed magnitude. No front (the surface left the grid): LevelSetError.
    double ExtVelocity(double band);
    double SignedExtVelocity(double sign, double band);
    void FMUpdate(const Node& n);
    double UpdateEdge(const Node& n, const Node* m, double& d, double& v, double& t, int& count);

    void Initialize(double, double, int) {}
    double GetHam(const Node& n) const;
    void SetCurvature(const Node& n, double c);
    void ClearCurvatureData();
    void ReportTime();
    void ExportData(int k);
    void CheckNormal(AniMesh& g);
    // Signed distance of every grid node to the surface elements of s
    // (edges in 2D, triangles in 3D).
    void InitializeLevel(FieldServer& s, ElementSeq& surface);

    // Curvature of the level line through n; the field "Curvature" along
    // ix = nx/2, iz = 0.
    double GetCurvature(const Node& n) const;
    RealData* GetCurvature() const;

    // Plots the zero contour (resampled to about half its points) in the
    // colour.
    void PlotZero(int color) const;

    double band = 1e-5;
    double speedFactor = 1.0;
    int hamOnly = 0;
    double timeStep = 0.0;
    double time = 0.0;
    VelocityLevel* speed = nullptr;
    // Forgets the node rates read from the speed model; a run starts and
    // ends with this, since the materials under the grid may change
    // between runs.
    void ClearRates();

    AniMesh& grid() const { return *grid_; }
    RealData& values() const { return *values_; }
    RealData& vel() const { return *vel_; }
    RealData& ham() const { return *ham_; }
    RealData& kurv() const { return *kurv_; }
    FieldServer* levelStructure() const { return lvl_; }
    const std::vector<Node*>& frontNodes() const { return frontNodes_; }
    const LocationSeq& frontPoints() const { return frontPoints_; }
    // The grid index of a node and the node of an index.
    long Index(const Node& n) const;
    Node* NodeAt(long i) const { return nodes_[static_cast<size_t>(i)]; }
    long nodeCount() const { return static_cast<long>(nodes_.size()); }
    const std::vector<int>& slots() const { return slots_; }

protected:
    // Refuses work once the level structure is gone.
    void CheckAlive() const;
    void Neighbours(long i, long nb[6]) const;
    // The grid point of an index.
    Location PositionAt(long i) const {
        long ix = i % nx_, iy = (i / nx_) % ny_, iz = i / (static_cast<long>(nx_) * ny_);
        return Location(xs_[static_cast<size_t>(ix)], ys_[static_cast<size_t>(iy)], zs_[static_cast<size_t>(iz)]);
    }
    void FMUpdateAt(long i);
    // Raises the new distance of gas points on etched edges that the front
    // reaches from two or more axes through materials etched at different
    // rates, so that a crossing stays in place.
    void KeepCrossings();
    // Points next to the front keep their value rescaled by the gradient.
    void KeepFirstLayer();
    // Points within two cells of the front keep the values of the step
    // (their marched distance is dropped) where every point within three
    // cells is etched at one rate.
    void KeepNearFront();
    // Whether the speed model gives every grid point within `reach` of the
    // front one and the same material rate (false for models without
    // rates).
    bool UniformRates(double reach);
    double UpdateEdgeAt(long in, long im, double& d, double& v, double& t, int& count);
    double UpdateEdgeAt(long in, long im, const Location& pn, const Location& pm, double& d, double& v, double& t,
                        int& count);
    void Differences(long i, const RealView& phi, Location& back, Location& fwd) const;
    void EnoDifferences(long i, const RealView& phi, Location& back, Location& fwd) const;
    // True where the speed model gives grid point i and one of its axis
    // neighbours different material rates.
    bool MixedRates(long i);
    // Whether point m's material rate differs from own (by more than 1e-6 relative).
    bool RateDiffers(long m, double own);
    // The speed model's material rate at grid point i (false when it has
    // none), read once per run: it looks up the materials around the point.
    bool NodeRate(long i, double& v);
    double CurvatureAt(long i, const RealView& phi) const;

    AniMesh* grid_;
    RealData* values_;
    RealData* vel_;
    RealData* tvel_;
    RealData* ham_;
    RealData* curv_;
    RealData* kurv_;
    RealData* test_;
    FieldServer* lvl_;
    std::vector<Node*> frontNodes_;
    LocationSeq frontPoints_;
    int integer_;
    IntData* states_;
    LevelHeap* heap_;
    double extTime_ = 0, prepTime_ = 0, updTime_ = 0;
    double curBand_ = 0;
    StructureWatch* watch_ = nullptr;
    // The values are the signed distance that InitializeLevel measured,
    // not yet advanced.
    bool measured_ = false;

    int nx_, ny_, nz_;
    std::vector<double> xs_, ys_, zs_;
    std::vector<Node*> nodes_;
    // NodeRate's store: per grid point 0 not read yet, 1 a rate, 2 none;
    // kept for the speed model it was read from.
    std::vector<double> rates_;
    std::vector<signed char> rateState_;
    const VelocityLevel* ratesOf_ = nullptr;
    std::vector<int> slots_;
    // Views valid while the grid stands.
    RealView phi_, velv_, hamv_, kurvv_, testv_;
    IntView statev_;
};

// Signed distance from g to the edge segment (second member); negative on
// the side n points to. The first member is not used.
std::pair<double, double> Edge2Pt_optimized(const Edge& e, const Location& n, const Location& g);
std::pair<double, double> Edge2Pt(const Edge& e, const Location& n, const Location& g);

#endif
