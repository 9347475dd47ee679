/*
 * Keeps, for each species and mass key, three parallel lists in which one index stands for one
 * material: the material itself, its model and its moment file. Both add methods look the material
 * up first and append to all three lists together, so the indexes stay aligned and no material is
 * entered twice.
 */
#include "doping/ImpData.h"

#include "batch/SolutionID.h"
#include "shell/Error.h"

void ImpData::CheckRoom() const {
    if (count() >= kMaxMaterials)
        throw TervanError("Overflowed data table size in ImpData - too many materials", {"TERVAN", "IMPLANT"});
}

int ImpData::FindMatch(const Material* m) const {
    for (int i = count() - 1; i >= 0; --i)
        if (materials_[i] == m) return i;
    return -1;
}

void ImpData::AddModel(const Material* m, int model) {
    int i = FindMatch(m);
    if (i >= 0) {
        models_[i] = model;
        return;
    }
    // Checked before the first push_back, so a full table throws with the three lists still of
    // equal length.
    CheckRoom();
    materials_.push_back(m);
    files_.emplace_back();
    models_.push_back(model);
}

void ImpData::AddFile(const Material* m, const std::string& file) {
    int i = FindMatch(m);
    if (i < 0) {
        CheckRoom();
        materials_.push_back(m);
        files_.emplace_back();
        models_.push_back(kImpNone);
        i = count() - 1;
    }
    files_[i] = file;
}

int ImpData::GetModel(const Material* m) const {
    int i = FindMatch(m);
    return i < 0 ? kImpNone : models_[i];
}

std::optional<std::string> ImpData::GetFile(const Material* m) const {
    int i = FindMatch(m);
    if (i < 0) return std::nullopt;
    return files_[i];
}

std::vector<std::unique_ptr<ImpData>>& ImpDataList() {
    static std::vector<std::unique_ptr<ImpData>> list;
    return list;
}

// Species match by pointer or by value. The list holds unique_ptrs, so references returned earlier
// stay valid when it grows.
ImpData& MakeImpData(SolutionID* species, int massKey) {
    for (auto& t : ImpDataList())
        if (t->massKey() == massKey && (t->species() == species ||
                                        (t->species() != nullptr && species != nullptr && *t->species() == *species)))
            return *t;
    ImpDataList().push_back(std::make_unique<ImpData>(species, massKey));
    return *ImpDataList().back();
}

std::string& IMPLOC() {
    static std::string dir;
    return dir;
}
