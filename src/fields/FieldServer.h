// One simulated structure: its coordinates, region meshes, data fields,
// boundaries and solution storage. `fs` is the current structure and
// `fslist` the list of all structures.
#ifndef TERVAN_FIELDS_FIELDSERVER_H
#define TERVAN_FIELDS_FIELDSERVER_H

#include <string>
#include <vector>

#include "shell/Container.h"

class Region;

class FieldServer {
public:
    // An empty structure bearing the name; resets Location::epsilon to
    // 1e-8 times the length scale for every structure.
    explicit FieldServer(const std::string& name);
    virtual ~FieldServer();
    FieldServer(const FieldServer&) = delete;
    FieldServer& operator=(const FieldServer&) = delete;

    // Same object or same name.
    bool operator==(const FieldServer& o) const { return this == &o || name_ == o.name_; }

    const std::string& name() const { return name_; }
    int dimension() const { return dimension_; }

    // The regions of the structure's meshes, each once, in mesh order: the
    // bulk meshes only, or every mesh of the structure's dimension.
    std::vector<Region*> MeshRegions(bool bulkOnly) const;

    // Sets Location::epsilon to d / 100 and returns it.
    static double SetMinGridSp(double d);

private:
    std::string name_;
    int dimension_ = 1;
};

template <>
struct ContainerTraits<FieldServer> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "FieldServer"; }
};
TERVAN_CONTAINERS(FieldServer);

// The current structure and the list of every structure (owning); both set
// at start-up.
extern FieldServer* fs;
extern FieldServerList* fslist;

#endif
