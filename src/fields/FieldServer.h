// One simulated structure: its points and region meshes (MeshHost), the
// named data fields whose values follow the elements, the four value-slot
// managers, the reflecting sides, the saved node positions of a moving-grid
// step, an oct tree built on demand and a plot copy. `fs` is the current
// structure and `fslist` the list that owns every structure.
//
// Ownership: fslist owns every structure, plot copies included. A structure
// knows its plot copy and a plot copy its owner; deleting either unlinks
// the other, and the delete hooks let the layers above (the device
// controller) drop what points at a structure being deleted, and delete
// what belongs to it (its plot copy, its level structures). Deleting the
// current structure leaves `fs` null.
#ifndef TERVAN_FIELDS_FIELDSERVER_H
#define TERVAN_FIELDS_FIELDSERVER_H

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fields/BaseData.h"
#include "fields/BoundList.h"
#include "mesh/MeshHost.h"
#include "shell/Container.h"

class DataManager;
class Interface;
class IntData;
class LocationData;
class Material;
class Node;
class OctTree;
class RealData;
class Region;

class FieldServer : public MeshHost {
public:
    // Field lookups by kind: any, real, integer, vector (boolean fields are
    // found with kAnyData only).
    enum DataType { kAnyData = 0, kRealData = 1, kIntData = 2, kVectorData = 3 };

    // An empty structure bearing the name (dimension 1, no meshes, no
    // fields); resets Location::epsilon to 1e-8 times the length scale for
    // every structure, unless a KeepTolerance lives. It does not enter
    // fslist by itself.
    explicit FieldServer(const std::string& name);

    // While one lives, a new structure leaves Location::epsilon as it is:
    // whoever makes a structure while another is current (a reader's
    // structure that replaces it once complete, `fs add`, a plot copy)
    // makes it under one, so that the tolerance the current structure works
    // with does not change. It only holds the constructor back:
    // SetMinGridSp (and `options`, through it) still set the tolerance for
    // the whole process. Guards nest.
    class KeepTolerance {
    public:
        KeepTolerance() { ++keepTolerance_; }
        ~KeepTolerance() { --keepTolerance_; }
        KeepTolerance(const KeepTolerance&) = delete;
        KeepTolerance& operator=(const KeepTolerance&) = delete;
    };
    ~FieldServer() override;

    // Same object or same name.
    bool operator==(const FieldServer& o) const { return this == &o || name_ == o.name_; }

    const std::string& name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    int cylindrical() const override { return cylindrical_; }
    void SetCylindrical(int c) { cylindrical_ = c; }

    // Empties the structure in place (bounds included); the name,
    // dimension, quad flag and reflecting sides stay. The plot copy leaves fslist.
    void clear();
    // Deletes every data field (the saved locations with them).
    void cleardata();
    // Empties the gas mesh; the structure must have one.
    void cleargas();

    // Mesh factories: one new mesh of the kind, numbered and in its set.
    Mesh& MakeBulk(const Material& m);
    Mesh& MakeBulkAni(const Material& m);
    Mesh& MakeGas(const Material& m);
    Mesh& MakeInvis(const Material& m);
    Mesh& MakeInterface(const Interface& i);
    // The region of a mesh.
    static Region& RegionOf(const Mesh& m);
    // The regions of the structure's meshes, each once, in mesh order: the
    // bulk meshes only, or every mesh of the structure's dimension.
    std::vector<Region*> MeshRegions(bool bulkOnly) const;

    // The data fields in creation order (owning).
    BaseDataList& fields() { return fields_; }
    const BaseDataList& fields() const { return fields_; }
    // The earliest field of the kind (kAnyData: any) bearing the name.
    BaseData* BaseFindMatch(const std::string& name, DataType type) const;
    RealData* RealFindMatch(const std::string& name) const;
    IntData* IntFindMatch(const std::string& name) const;
    LocationData* VectorFindMatch(const std::string& name) const;
    // Takes the field out of the field list and deletes it.
    void DataDelete(BaseData& d);
    // The name index, kept by the fields themselves: d took its name, or
    // is about to drop or change it.
    void FieldNamed(BaseData& d);
    void FieldUnnamed(BaseData& d);
    long NextFieldSerial() { return ++fieldSerial_; }
    DataManager& dataManager(int type) const { return *managers_[type]; }
    // Empty when every element of every mesh (shells included) holds a
    // slot of its own; otherwise a description of the first fault.
    std::string SlotFault();

    // Total nodes, edges, faces of all meshes.
    int MaxNodes();
    int MaxEdges();
    int MaxFaces();

    // Numbers every mesh's nodes, runs the Delaunay pass (when installed)
    // and rebuilds every mesh's boundary; 1 when the pass changed a mesh.
    int Compute(int);
    // The Delaunay pass of one mesh, installed by the adaptation library;
    // returns non-zero when it changed the mesh.
    static std::function<int(Mesh&)> voronoi;

    // The repair pass that ends every change of the structure's topology:
    // bottom flags, interface meshes and boundary shells dropped, every
    // cell of the bulk, gas and excluded meshes reduced to a valid shape
    // through one work queue; bulk meshes that neither reach the largest x
    // nor touch another bulk or tensor-product mesh through a shared side
    // given to the gas mesh (without a gas mesh they stay, with a printed
    // line); the gas-kind mesh with the smallest top made the gas mesh;
    // meshes of one region that share a side merged (and the pass begun
    // again) until none do (meshes meeting at a corner only stay apart);
    // then the interfaces, reflecting sides and
    // geometry rebuilt. Its body belongs to the mesh adaptation library
    // (src/adapt), which must be linked.
    void CleanandRepair();
    // Splits every bulk mesh into its connected pieces (Mesh::Split), the
    // pieces split off included; at most 1000 rounds. Also in src/adapt.
    void MeshSplit();
    // The grid update after a step moved nodes (positions stored before
    // with StoreLocations): squeezed cells removed from the consumed meshes
    // (growthRole 1), then from the growing and inert ones (0 and 3, fewest
    // nodes first), then, with addGrid, grid added into growing meshes;
    // bracketed by the repair pass. Settings that cannot drive it are
    // refused (TervanError) before anything changes. Also in src/adapt.
    void GridUpd(int addGrid);

    // The bounding box is MeshHost::BoundingBox. Recomputes the reflecting
    // sides and builds the reflecting boundary of every flagged side
    // (MakeReflectBound, ReflectBound::Build); the one of a side no longer
    // flagged is emptied. Marks the element lists of every bound stale,
    // since the topology may have changed.
    void BuildReflectInfo();
    void BuildReflect() { BuildReflectInfo(); }

    // The bounds (contacts and reflecting boundaries) in the order they were
    // added; a bound's position is its number. Owning.
    BoundList& bounds() { return bounds_; }
    const BoundList& bounds() const { return bounds_; }
    int boundCount() const { return bounds_.count(); }
    // Prints "Current Number of Boundaries = <count before>. Adding New
    // Boundary: <name>", appends the bound (taking ownership) and numbers
    // every bound by its position.
    void AddBound(Bound& b);
    // What a layer above keeps on the structure (the solver's storage of
    // solution variables, whose values live in this structure's fields).
    // Owned by the structure; deleted by clear() and with the structure,
    // before the fields go; told of every data field about to be deleted,
    // so that it never keeps a pointer to one.
    class Attachment {
    public:
        virtual ~Attachment() = default;
        virtual void FieldGone(const BaseData& d) = 0;
    };
    Attachment* solutionStore() const { return solutionStore_.get(); }
    // Takes ownership; replaces (deletes) an earlier one.
    void SetSolutionStore(std::unique_ptr<Attachment> a) { solutionStore_ = std::move(a); }

    // Sets Location::epsilon to d / 100 and returns it.
    static double SetMinGridSp(double d);

    // Saves every node's position in the saved-locations field (made on
    // first use).
    void StoreLocations();
    // Moves every point by its velocity (the first node's value in vel)
    // times dt, after checking that every node on a point has the same
    // velocity (TervanError "unequal velocity at triple point", nothing
    // moved); drops the oct tree.
    void UpdateLocations(const LocationData& vel, double dt);
    // Moves every node's point back to its saved position (after
    // StoreLocations).
    void RestoreLocations();
    LocationData* savedLocations() const { return saved_; }

    // The oct tree, rebuilt first when stale or absent. It is stale when
    // SetStale was called or when any mesh's layout changed since it was
    // built (an element made or deleted, a node moved): a tree never hands
    // out an element that was deleted, whoever changed the mesh.
    OctTree& GetOctTree();
    OctTree& BuildOctTree() { return GetOctTree(); }
    void DestroyOctTree();
    // Raised by mesh changes; GetOctTree and the plot builder clear them.
    // treeStale also tells a change of a mesh's layout since the tree was
    // built.
    int treeStale() const;
    int plotStale() const { return plotStale_; }
    void SetStale() { treeStale_ = plotStale_ = 1; }
    void ClearPlotStale() { plotStale_ = 0; }

    // The region number or name of the material at a point: the element
    // found there, else the gas material; -1 and "" ("no material") when
    // there is neither.
    int MatIDNum(const Location& p);
    int MatIDNum(const Node& n);
    std::string MaterName(const Location& p);
    std::string MaterName(const Node& n);
    // MaterName of every point. Without a current oct tree the points are
    // looked up in a tree of only the elements whose boxes meet the points'
    // bounding box (grown on each axis by a hundredth of its extent, at
    // least a thousandth of the structure's), made
    // and dropped here (a check of a surface's points in a large structure
    // then costs about what the cells near them cost). A point in or on an
    // element gets the same name either way: the first element holding it
    // answers, and it is in the smaller tree too.
    std::vector<std::string> MaterNames(const LocationSeq& points);

    // Comparison, interpolation and digest. They read values through the
    // oct tree: the value "at a node" is the one that the element found at
    // the node's point (any mesh) interpolates there from its corners. Only
    // stored real fields take part, and of those only named ones defined on
    // nodes. Points, meshes, nodes and fields are paired by position.
    //
    // 1 when other has as many points, summed point displacements within
    // 0.005 of this structure's box diagonal (beyond it prints "Grid too
    // different, tolerance of 5e-3 exceeded " and the ratio, and answers 0)
    // and stored values whose summed differences stay below 1e-10; else 0.
    int Compare(FieldServer* other);
    // For every stored real field of source, in field order: prints
    // "Interpolating Data from field " and the name, and sets the first real
    // field of that name of this structure (made on nodes when missing,
    // extended to nodes when it lacks them) at every node to source's value
    // at the node's point (0 outside source).
    void InterpolateFrom(FieldServer* source);
    // The MD5 digest (32 lower-case hexadecimal digits) of "( x, y, z )" for
    // every point and then, field by field, of the values at every node of
    // every mesh, numbers written as "%g" writes them: a node of a mesh of
    // the structure's dimension gives its own value, a node of a lower mesh
    // that of the node on its point of the first such mesh by region name
    // (none where there is no such node). The digest does not depend on
    // the order in which cells were made.
    std::string md5_hash();
    // The meshes in the order a structure file and the digest take them:
    // the other meshes in list order, then the interface meshes by name
    // and by their sides' places among those. The list's own order of the
    // interfaces follows the history of the repairs (a refinement remakes
    // them), which a structure read back does not share.
    std::vector<Mesh*> OrderedMeshes();

    // The plot copy (made or rebuilt through makePlot when there is none or
    // the structure changed since); null when no builder is installed.
    FieldServer* FSPlot();
    FieldServer* plotCopy() const { return plotCopy_; }
    FieldServer* plotOwner() const { return plotOwner_; }
    // Links copy as this structure's plot copy (copy stays in fslist).
    void SetPlotCopy(FieldServer* copy);
    static std::function<FieldServer*(FieldServer&)> makePlot;

    // Run at the start of every structure's destruction.
    using DeleteHook = std::function<void(FieldServer&)>;
    static void AddDeleteHook(DeleteHook hook);

    void DataAllocate(Element& e) override;
    void DataDestroy(Element& e) override;
    void DataCopy(Element& to, const Element& from) override;
    // Every real and vector field defined on nodes (FieldServerRefine.cpp).
    void DataInterpolate(Node& to, const NodeSeq& from, const double* w) override;
    void DataAverage(Node& a, Node& b, double wa, double wb) override;
    const MeshRegion& InterfaceRegion(const MeshRegion& a, const MeshRegion& b) override;

protected:
    void MeshAdded(Mesh& m) override;
    // Drops the slot managers of the deleted mesh (they refer to it) and
    // marks the oct tree and plot copy stale.
    void MeshRemoved(int index) override;

private:
    Mesh& Added(Mesh& m);
    void ForgetPlotLinks();

    // The number of KeepTolerance guards alive.
    static int keepTolerance_;

    std::string name_;
    std::unique_ptr<Attachment> solutionStore_;
    // Before the meshes: bounds go first, releasing their nodes.
    BoundList bounds_;
    // The named fields by name, each name's in creation order (fields are
    // only ever appended to the list, so this is their order there too).
    // Before the list: the fields leave it as they are deleted.
    std::unordered_map<std::string, std::vector<BaseData*>> fieldNames_;
    long fieldSerial_ = 0;
    BaseDataList fields_;
    std::unique_ptr<DataManager> managers_[4];
    int cylindrical_ = 0;
    LocationData* saved_ = nullptr;
    OctTree* octTree_ = nullptr;
    int treeStale_ = 1;
    // The newest layout stamp of the meshes when the tree was built.
    unsigned long treeLayout_ = 0;
    unsigned long NewestLayout() const;
    int plotStale_ = 1;
    FieldServer* plotCopy_ = nullptr;
    FieldServer* plotOwner_ = nullptr;
};

template <>
struct ContainerTraits<FieldServer> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "FieldServer"; }
};
TERVAN_CONTAINERS(FieldServer);

// The length of the common prefix of two texts.
int MatchLength(const char* a, const char* b);

// The current structure and the list of every structure (owning); both set
// at start-up.
extern FieldServer* fs;
extern FieldServerList* fslist;

// The current structure for a command that needs one built: TervanError
// "<command>: no structure: run init first" (code TERVAN NOSTRUCTURE) when
// there is no current structure or it holds no node yet.
FieldServer& BuiltStructure(const std::string& command);

#endif
