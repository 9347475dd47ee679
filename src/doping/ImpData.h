// The implant tables: per implanted species and atomic-mass key, the profile
// model and moment file recorded for each material, and one minimum
// concentration. They live for the whole run. IMPLOC is the implant data
// directory, refreshed from the Tcl variable "ImplantDataDir" by every
// `implant` command.
#ifndef TERVAN_DOPING_IMPDATA_H
#define TERVAN_DOPING_IMPDATA_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Material;
class SolutionID;

// The profile model recorded for a material; 0 is treated as Pearson.
enum ImpModelType { kImpNone = 0, kImpGaussian = 1, kImpPearson = 2, kImpTasch = 3, kImpDualPearson = 4 };

class ImpData {
public:
    static constexpr int kMaxMaterials = 512;

    ImpData(SolutionID* species, int massKey) : species_(species), massKey_(massKey) {}

    // Records the model for the material (appended when new). A 513th
    // material is refused with TervanError, the table unchanged.
    void AddModel(const Material* m, int model);
    // Stores the moment-file name for the material; a material not yet in
    // the table is appended with model 0.
    void AddFile(const Material* m, const std::string& file);
    // The recorded model (0 for a material not in the table).
    int GetModel(const Material* m) const;
    // The file name, or none.
    std::optional<std::string> GetFile(const Material* m) const;
    // The material's index (the last one holding it), -1 when absent.
    int FindMatch(const Material* m) const;

    SolutionID* species() const { return species_; }
    int massKey() const { return massKey_; }
    double minConc() const { return minConc_; }
    void SetMinConc(double c) { minConc_ = c; }
    int count() const { return static_cast<int>(materials_.size()); }

private:
    void CheckRoom() const;

    std::vector<const Material*> materials_;
    std::vector<std::optional<std::string>> files_;
    std::vector<int> models_;
    SolutionID* species_;
    int massKey_;
    double minConc_ = 1e10;
};

// The table of the species and mass key, made (count 0, min.conc 1e10) and
// appended to the global list when there is none.
ImpData& MakeImpData(SolutionID* species, int massKey);
// Every table made so far (owning), in order.
std::vector<std::unique_ptr<ImpData>>& ImpDataList();

// The implant data directory; an unset "ImplantDataDir" reads as "".
std::string& IMPLOC();

#endif
