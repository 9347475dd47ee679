// The process-wide registry of regions: bulk materials, interfaces between
// two materials and boundary regions, numbered in creation order in RegList.
#ifndef TERVAN_FIELDS_REGION_H
#define TERVAN_FIELDS_REGION_H

#include <string>

#include "shell/Aliases.h"
#include "shell/Container.h"

// Region kinds.
enum MaterType { kPlainRegion = 0, kBulkMaterial = 1, kInterface = 2, kBoundRegion = 3 };

class Region {
public:
    virtual ~Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // The name under which the parameter database and the printouts know it.
    virtual const std::string& pdbName() const { return name_; }
    virtual const std::string& plName() const { return name_; }
    virtual bool operator==(const Region& o) const { return type() == o.type() && number_ == o.number_; }
    // 1 when the text equals the name or one of the aliases.
    virtual int Match(const std::string& text) const { return (name_ == text || aliases_.Match(text)) ? 1 : 0; }
    virtual int type() const { return kPlainRegion; }
    int isType(int t) const { return type() == t ? 1 : 0; }
    int color() const { return color_; }
    void SetColor(int c) { color_ = c; }

    int number() const { return number_; }
    Aliases& aliases() { return aliases_; }
    const Aliases& aliases() const { return aliases_; }
    // Adds an alias unless present (TervanError beyond the limits).
    void AddAlias(const std::string& alias) { aliases_.Add(alias); }

protected:
    // Registers the new region in RegList under the next number.
    Region();
    std::string name_;

private:
    int number_;
    int color_;
    Aliases aliases_;
};

class Material : public Region {
public:
    int type() const override { return kBulkMaterial; }

private:
    friend Material* MakeMaterial(const std::string& name);
    Material() = default;
};

class Interface : public Region {
public:
    int type() const override { return kInterface; }
    Material* first() const { return first_; }
    Material* second() const { return second_; }

private:
    friend Interface* MakeInterfaceMaterial(Region* a, Region* b);
    Interface(Material* a, Material* b);
    Material* first_;
    Material* second_;
};

template <>
struct ContainerTraits<Region> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "Region"; }
};
TERVAN_CONTAINERS(Region);

// Every region, in creation order; owns them.
RegionList& RegList();

// The first bulk material whose name or alias equals the text; null if none.
Material* MatchMaterial(const std::string& name);
// The material of that name or alias, registered when absent.
Material* MakeMaterial(const std::string& name);
// The interface of two bulk materials, in either order, registered when
// absent. Throws TervanError for any other pair.
Interface* MakeInterfaceMaterial(Region* a, Region* b);

#endif
