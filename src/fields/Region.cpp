#include "fields/Region.h"

#include "shell/Error.h"
#include "shell/Output.h"

namespace {
int RegCounter = 0;
}

RegionList& RegList() {
    static RegionList* list = new RegionList(10);
    return *list;
}

Region::Region() : number_(RegCounter), color_(RegCounter % 16) {
    name_ = "Mat" + std::to_string(number_);
    ++RegCounter;
    RegList().append(this);
}

Interface::Interface(Material* a, Material* b) {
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

Material* MatchMaterial(const std::string& name) {
    for (Region* r : RegList())
        if (r->isType(kBulkMaterial) && r->Match(name)) return static_cast<Material*>(r);
    return nullptr;
}

Material* MakeMaterial(const std::string& name) {
    if (Material* m = MatchMaterial(name)) return m;
    if (name.size() >= 256) throw TervanError("name is too long for a material");
    if (name.find('_') != std::string::npos) throw TervanError("underscores are not allowed in a material name");
    Material* m = new Material();
    m->name_ = name;
    return m;
}

Interface* MakeInterfaceMaterial(Region* a, Region* b) {
    if (a == nullptr || b == nullptr || !a->isType(kBulkMaterial) || !b->isType(kBulkMaterial))
        throw TervanError("We can only make an interface between two bulk materials");
    for (Region* r : RegList()) {
        if (!r->isType(kInterface)) continue;
        Interface* i = static_cast<Interface*>(r);
        if ((*i->first() == *a && *i->second() == *b) || (*i->first() == *b && *i->second() == *a)) return i;
    }
    return new Interface(static_cast<Material*>(a), static_cast<Material*>(b));
}
