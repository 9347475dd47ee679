// The material selectors of the option parser: switches `mater` and
// `mater2` over the materials of the region registry or of the current
// structure, and the reading of the chosen material or interface.
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"

namespace {

const char* const kChoiceHelp = "a material";
const char* const kSwitchHelp = "material specification";

// Each region once, in order (region equality).
std::vector<Region*> Distinct(const std::vector<Region*>& regions) {
    std::vector<Region*> kept;
    for (Region* r : regions) {
        if (r == nullptr) continue;
        bool seen = false;
        for (Region* k : kept)
            if (*k == *r) seen = true;
        if (!seen) kept.push_back(r);
    }
    return kept;
}

std::vector<Region*> RegistryBulkMaterials() {
    std::vector<Region*> bulk;
    for (Region* r : RegList())
        if (r->isType(kBulkMaterial)) bulk.push_back(r);
    return bulk;
}

std::vector<Region*> CurrentRegions(bool bulkOnly) {
    if (fs == nullptr) return {};
    return Distinct(fs->MeshRegions(bulkOnly));
}

// The choice names of the regions: each name followed by its aliases, each
// behind the prefix.
std::vector<std::string> ChoiceNames(const std::vector<Region*>& regions, const std::string& prefix) {
    std::vector<std::string> names;
    for (Region* r : regions) {
        names.push_back(prefix + r->pdbName());
        for (const std::string& a : r->aliases().names()) names.push_back(prefix + a);
    }
    return names;
}

void AddSwitches(ParamParse& parse, const std::vector<Region*>& regions, int dialog, bool second) {
    parse.AddChoiceSwitch(ChoiceList::kMater, ChoiceNames(regions, ""), kChoiceHelp, 1, "mater", kSwitchHelp, dialog);
    if (second)
        parse.AddChoiceSwitch(ChoiceList::kMater2, ChoiceNames(regions, "/"), kChoiceHelp, 1, "mater2", kSwitchHelp,
                              dialog);
    parse.SetSecondMaterial(second ? 1 : 0);
}

// The material named by the chosen choice of the switch, without the
// leading "/" of a `mater2` choice; null when none is chosen.
Material* ChosenMaterial(const ParamParse& parse, const char* switchName, bool slash) {
    UserParam* c = parse.ChosenChoice(switchName);
    if (c == nullptr) return nullptr;
    const std::string& name = c->Name();
    return MatchMaterial(slash && !name.empty() && name[0] == '/' ? name.substr(1) : name);
}

}  // namespace

void ParamParse::AddAllBulkMaterials(int dialog) { AddSwitches(*this, RegistryBulkMaterials(), dialog, false); }

void ParamParse::AddAllMaterials(int dialog) { AddSwitches(*this, RegistryBulkMaterials(), dialog, true); }

void ParamParse::AddCurrentBulkMaterials(int dialog) { AddSwitches(*this, CurrentRegions(true), dialog, false); }

void ParamParse::AddCurrentMaterials(int dialog) { AddSwitches(*this, CurrentRegions(false), dialog, true); }

void ParamParse::RefuseAbsentMaterial(int argc, const char* argv[], const char* command, const char* code) {
    if (fs == nullptr) return;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i] != nullptr ? argv[i] : "";
        if (word.empty() || word.find('=') != std::string::npos || word[0] == '!' || word[0] == '^') continue;
        if (FindParam(List(), word) != nullptr) continue;
        // The material switches take names and aliases whatever their case.
        const Region* named = nullptr;
        for (Region* r : RegList()) {
            if (r == nullptr || !r->isType(kBulkMaterial)) continue;
            bool same = PerfectMatch(r->pdbName(), word, 1) != 0;
            for (const std::string& a : r->aliases().names()) same = same || PerfectMatch(a, word, 1) != 0;
            if (same) named = r;
        }
        // The gas is no material a command can name.
        if (named == nullptr || named->pdbName() == "Gas" ||
            (fs->gasMesh() != nullptr && FieldServer::RegionOf(*fs->gasMesh()) == *named))
            continue;
        std::string held;
        for (Region* r : fs->MeshRegions(true)) {
            if (r == nullptr || !r->isType(kBulkMaterial) || held.find(" " + r->pdbName() + ",") != std::string::npos)
                continue;
            held += " " + r->pdbName() + ",";
        }
        // No material at all: no structure to speak of yet.
        if (held.empty()) return;
        held.pop_back();
        throw TervanError(std::string(command) + ": the structure holds no " + named->pdbName() + " (it holds" + held +
                              ")",
                          {"TERVAN", code});
    }
}

int ParamParse::MatSpecified() {
    UserParam* sw = Declared("mater");
    return sw != nullptr ? sw->IsSpecified() : 0;
}

Region* ParamParse::MaterParse() {
    Material* first = ChosenMaterial(*this, "mater", false);
    if (first == nullptr) return nullptr;
    if (SecondMaterial()) {
        if (Material* second = ChosenMaterial(*this, "mater2", true)) return MakeInterfaceMaterial(first, second);
    }
    return first;
}

void ParamParse::MaterParse(Region*& first, Region*& second, Region*& interface) {
    first = ChosenMaterial(*this, "mater", false);
    second = SecondMaterial() ? ChosenMaterial(*this, "mater2", true) : nullptr;
    interface = (first != nullptr && second != nullptr) ? MakeInterfaceMaterial(first, second) : nullptr;
}
