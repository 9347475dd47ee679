// The process-wide registry of regions: bulk materials, interfaces between
// two materials and boundary regions, numbered in creation order in RegList
// (the number is the position in the list). Regions are never deleted
// during the run.
#ifndef TERVAN_FIELDS_REGION_H
#define TERVAN_FIELDS_REGION_H

#include <string>

#include "mesh/MeshRegion.h"
#include "shell/Aliases.h"
#include "shell/Container.h"

// Region kinds.
enum MaterType { kPlainRegion = 0, kBulkMaterial = 1, kInterface = 2, kBoundRegion = 3 };

// Region names and aliases reach parameter-database paths, Tcl texts and
// mesh-generator scripts: they may hold only letters, digits, '.', '+' and
// '-' (an interface joins two such names with "_"), and not be empty.
bool SafeRegionName(const std::string& name);

class Region : public MeshRegion {
public:
    // The longest name (characters).
    static constexpr size_t kMaxName = 255;

    ~Region() override = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // The name under which the parameter database and the printouts know it.
    const std::string& pdbName() const override { return name_; }
    // The plot label: the name.
    virtual const std::string& plName() const { return name_; }
    // Renames the region. Refused (TervanError, nothing changed) on an
    // interface, for a name of 256 or more characters, with "_", or with
    // characters outside the safe set.
    virtual void SetName(const std::string& name);
    // The same checks, as the plot label (which is the name).
    virtual void SetPlotName(const std::string& name);
    // Same kind and same number (numbers are unique: identity).
    virtual bool operator==(const Region& o) const { return type() == o.type() && number_ == o.number_; }
    // 1 when the text equals the name or one of the aliases.
    int Match(const std::string& text) const override { return (name_ == text || aliases_.Match(text)) ? 1 : 0; }
    virtual int type() const { return kPlainRegion; }
    int isType(int t) const { return type() == t ? 1 : 0; }
    // Plot colour, an index 0 to 15 into the colour map.
    int color() const { return color_; }
    void SetColor(int c) { color_ = c; }

    int number() const { return number_; }
    const Aliases& aliases() const { return aliases_; }
    // Adds an alias unless present; refused (TervanError, nothing changed)
    // outside the safe set, at 32 or more characters, or beyond 32 aliases.
    void AddAlias(const std::string& alias);
    // Throws what AddAlias would throw, changing nothing.
    void CheckAlias(const std::string& alias) const;
    // The checks of an alias that do not depend on a region.
    static void CheckAliasText(const std::string& alias);
    // The checks of SetName for a material or bound name, without a
    // region (TervanError with SetName's message).
    static void CheckName(const std::string& name);

protected:
    // Registers the new region in RegList under the next number, named
    // "Mat" and the number, coloured number modulo 16.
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
    // The two materials, first by name (strcmp order).
    Material* first() const { return first_; }
    Material* second() const { return second_; }
    const MeshRegion* FirstSide() const override { return first_; }
    const MeshRegion* SecondSide() const override { return second_; }

    void SetName(const std::string& name) override;
    void SetPlotName(const std::string& name) override;

private:
    friend Interface* MakeInterfaceMaterial(const Region* a, const Region* b);
    // Named "<first>_<second>"; prints "Interface Name " and the name.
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

// Registers the regions made while it lives only when Keep is called:
// otherwise its destructor deletes them again, newest first, and the next
// region takes the number the first of them had. A reader that may refuse
// its input takes one before it reads, so that a refused file leaves the
// list of materials as it was. Whatever refers to the new regions (the
// refused structure) must be gone before it ends.
class RegionMark {
public:
    RegionMark();
    ~RegionMark();
    RegionMark(const RegionMark&) = delete;
    RegionMark& operator=(const RegionMark&) = delete;
    void Keep() { keep_ = true; }

private:
    int count_;
    bool keep_ = false;
};

// The first bulk material whose name or alias equals the text exactly;
// null if none.
Material* MatchMaterial(const std::string& name);
// The material of that name or alias, registered when absent. A new name
// must pass the checks of Region::SetName (TervanError, nothing registered).
Material* MakeMaterial(const std::string& name);
// The interface of two bulk materials, in either order, registered when
// absent. Throws TervanError for any other pair.
Interface* MakeInterfaceMaterial(const Region* a, const Region* b);

#endif
