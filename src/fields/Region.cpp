/*
 * Keeps the region registry and guards the names that enter it. Constructing a Region is what
 * registers it, so the factory functions search the list and check their input before they
 * construct. RegCounter and the length of RegList must move in step, because a region's number is
 * also its position; RegionMark winds both back together.
 */
#include "fields/Region.h"

#include <cctype>

#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

int RegCounter = 0;

TervanError NameError(const std::string& message) { return TervanError(message, {"TERVAN", "REGION"}); }

TervanError UnsafeName(const std::string& name) {
    return NameError("bad region name \"" + name + "\": only letters, digits, '.', '+' and '-' are allowed");
}

// The checks of a material name, in the order the messages are given.
void CheckMaterialName(const std::string& name) {
    if (name.size() > Region::kMaxName) throw NameError("name is too long for a material");
    // SafeRegionName would refuse an underscore too; testing it first gives the more specific
    // message.
    if (name.find('_') != std::string::npos) throw NameError("underscores are not allowed in a material name");
    if (!SafeRegionName(name)) throw UnsafeName(name);
}

}  // namespace

bool SafeRegionName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        // isalnum is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '+' && c != '-') return false;
    }
    return true;
}

RegionList& RegList() {
    // Allocated on first use and never deleted, so no static destructor tears the regions down at
    // exit.
    static RegionList* list = new RegionList(10);
    return *list;
}

RegionMark::RegionMark() : count_(RegList().count()) {}

RegionMark::~RegionMark() {
    if (keep_) return;
    // With count_ 5 and regions 5 to 7 added, 7 goes first, so an interface goes before materials
    // made ahead of it.
    RegionList& list = RegList();
    while (list.count() > count_) list.subtract(list[list.count() - 1]);
    // Without this the next region would be numbered 8 at position 5, and the check in Region's
    // constructor would panic.
    RegCounter = count_;
}

// Region 17, for example, starts as "Mat17" with colour 1.
Region::Region() : number_(RegCounter), color_(RegCounter % 16) {
    name_ = "Mat" + std::to_string(number_);
    ++RegCounter;
    RegionList& list = RegList();
    list.append(this);
    for (int i = 0; i < list.count(); ++i)
        if (list[i]->number_ != i) VESK_panic("screwed!");
}

void Region::SetName(const std::string& name) {
    CheckMaterialName(name);
    name_ = name;
}

void Region::SetPlotName(const std::string& name) {
    if (name.size() > kMaxName) throw NameError("plot name is too long for a material");
    if (!SafeRegionName(name)) throw UnsafeName(name);
    name_ = name;
}

void Region::CheckName(const std::string& name) { CheckMaterialName(name); }

void Region::CheckAliasText(const std::string& alias) {
    if (!SafeRegionName(alias)) throw UnsafeName(alias);
    if (alias.size() > Aliases::kMaxLength) throw NameError("too long a name for an alias");
}

void Region::CheckAlias(const std::string& alias) const {
    CheckAliasText(alias);
    // An alias already present passes even when the table is full, since adding it again takes no
    // new slot.
    if (!aliases_.Match(alias) && aliases_.count() >= Aliases::kMaxNames)
        throw NameError("overflowed the number of aliases for materials or parameters");
}

void Region::AddAlias(const std::string& alias) {
    CheckAlias(alias);
    aliases_.Add(alias);
}

Interface::Interface(Material* a, Material* b) {
    // Ordering by name makes the result independent of argument order: "A" and "B" give "A_B"
    // either way.
    if (a->pdbName().compare(b->pdbName()) <= 0) {
        first_ = a;
        second_ = b;
    } else {
        first_ = b;
        second_ = a;
    }
    name_ = first_->pdbName() + "_" + second_->pdbName();
    out::Write("Interface Name " + name_ + "\n");
}

void Interface::SetName(const std::string&) { throw NameError("not allowed to set the name of an interface"); }

void Interface::SetPlotName(const std::string& name) {
    if (name.size() > kMaxName) throw NameError("plot name is too long for a material");
    throw NameError("not allowed to set the name of an interface");
}

Material* MatchMaterial(const std::string& name) {
    for (Region* r : RegList())
        if (r->isType(kBulkMaterial) && r->Match(name)) return static_cast<Material*>(r);
    return nullptr;
}

Material* MakeMaterial(const std::string& name) {
    if (Material* m = MatchMaterial(name)) return m;
    // Must precede the construction: a throw afterwards would leave a region with a default name
    // in the list.
    CheckMaterialName(name);
    Material* m = new Material();
    m->name_ = name;
    return m;
}

Interface* MakeInterfaceMaterial(const Region* a, const Region* b) {
    if (a == nullptr || b == nullptr || !a->isType(kBulkMaterial) || !b->isType(kBulkMaterial))
        throw NameError("We can only make an interface between two bulk materials");
    for (Region* r : RegList()) {
        if (!r->isType(kInterface)) continue;
        Interface* i = static_cast<Interface*>(r);
        // Region equality compares kind and number, so this finds the same two materials whatever
        // their current names.
        if ((*i->first() == *a && *i->second() == *b) || (*i->first() == *b && *i->second() == *a)) return i;
    }
    return new Interface(const_cast<Material*>(static_cast<const Material*>(a)),
                         const_cast<Material*>(static_cast<const Material*>(b)));
}
