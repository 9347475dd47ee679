// TDR structure files, read through the installation's extraction
// procedures ("TDR_..."): every attribute, vertex, element corner and value
// comes from calling one of them with list words (Tcl_EvalObjv), so that a
// file name is never part of a script. Everything is read and checked into a
// new structure; material regions become bulk meshes, contacts contacts,
// and datasets on material regions real node fields. The procedures are
// Tcl and may run any command, so the draft is made first and the
// structure it replaces is looked up only afterwards.
#include <algorithm>
#include <cmath>
#include <sstream>

#include <tcl.h>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/InputFile.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

// Refuses more regions than this, and implausible counts.
const long kMaxRegions = 1024;
const long kMaxCount = 100000000;

// Wraps the interpreter for one file. A call leaves its answer in the interpreter's result, and it
// must be read before the next call overwrites it. The interpreter is held by reference and must
// outlive this object.
class Extract {
public:
    Extract(TclInterp_cl& ti, const std::string& path) : ti_(ti), path_(path) {}

    // Calls the procedure; on failure a TervanError with its message and
    // `what`.
    void Call(const std::vector<std::string>& words, const std::string& what) {
        if (ti_.EvalObjv(words) == TCL_OK) return;
        // The procedures' own refusals name the file already.
        std::string message = ti_.Result();
        ti_.ResetResult();
        // A message shorter than the path simply compares unequal and gets the prefix: "no such
        // region" for a.tdr becomes "a.tdr: no such region".
        if (message.compare(0, path_.size(), path_) != 0) message = path_ + ": " + message;
        throw TervanError(message + "\n" + what, {"TERVAN", "READ", path_});
    }
    long Int(const std::vector<std::string>& words, const std::string& what) {
        Call(words, what);
        Tcl_WideInt v = 0;
        // With a null interpreter Tcl writes no error message of its own, so the result still
        // holds the offending text that Fail quotes.
        if (Tcl_GetWideIntFromObj(nullptr, Tcl_GetObjResult(ti_.interp()), &v) != TCL_OK)
            Fail(what + ": \"" + ti_.Result() + "\" is not a whole number");
        return static_cast<long>(v);
    }
    double Real(const std::vector<std::string>& words, const std::string& what) {
        Call(words, what);
        double v = 0;
        if (Tcl_GetDoubleFromObj(nullptr, Tcl_GetObjResult(ti_.interp()), &v) != TCL_OK || !std::isfinite(v))
            Fail(what + ": \"" + ti_.Result() + "\" is not a number");
        return v;
    }
    long IntAttribute(const std::string& attribute) {
        return Int({"TDR_AttributeValue", path_, attribute}, "invalid tdr file it does not have " + attribute);
    }
    std::string StrAttribute(const std::string& attribute) {
        Call({"TDR_AttributeValue", path_, attribute}, "invalid tdr file it does not have " + attribute);
        return ti_.Result();
    }
    // Counts size vectors and bound loops, so a negative or oversized one is refused before use;
    // zero passes.
    long Count(const std::string& attribute, long most) {
        long v = IntAttribute(attribute);
        if (v < 0 || v > most) Fail("the " + attribute + " is " + std::to_string(v));
        return v;
    }
    [[noreturn]] void Fail(const std::string& what) {
        ti_.ResetResult();
        throw TervanError(path_ + ": " + what, {"TERVAN", "READ", path_});
    }
    TclInterp_cl& interp() { return ti_; }

private:
    TclInterp_cl& ti_;
    std::string path_;
};

}  // namespace

// Reads in a fixed order: counts, vertices, regions, then datasets, whose values need the vertex
// lists gathered from the regions. Failures leave by exception, and `text` is assigned only after
// CheckDraft has returned, so a failed read leaves the caller's text as it was.
MeshDraft TdrDraft(TclInterp_cl& ti, const std::string& path, std::string& text) {
    CheckInputFile(path);
    Extract x(ti, path);
    MeshDraft d;
    const long dim = x.IntAttribute("dimension");
    if (dim < 1 || dim > 3) x.Fail("a dimension of " + std::to_string(dim));
    d.dim = static_cast<int>(dim);
    const long regions = x.Count("number of regions", kMaxRegions);
    const long vertices = x.Count("number of vertices", kMaxCount);
    std::ostringstream report;
    report << "Dimension " << dim << "\nNumber of Regions " << regions << "\nNumber of Vertices " << vertices << "\n";

    // The TDR_ExtractVertex calls below name an index but no file, so they depend on this call
    // having come first. The element and value lists work the same way.
    x.Call({"TDR_ExtractVertexList", path}, "error on building a vertex list from file " + path);
    for (long i = 0; i < vertices; ++i) {
        x.Call({"TDR_ExtractVertex", std::to_string(i)}, "error on extracting vertex " + std::to_string(i));
        Tcl_Obj* list = Tcl_GetObjResult(ti.interp());
        int n = 0;
        Tcl_Obj** items = nullptr;
        // items points into the interpreter's result and is used up before the next call. A list
        // longer than dim is accepted and its tail ignored.
        if (Tcl_ListObjGetElements(nullptr, list, &n, &items) != TCL_OK || n < dim)
            x.Fail("vertex " + std::to_string(i) + ": \"" + ti.Result() + "\" is not a list of " +
                   std::to_string(dim) + " coordinates");
        // Axes beyond dim stay 0: in two dimensions the list "1.5 2" gives the point (1.5, 2, 0).
        double c[3] = {0.0, 0.0, 0.0};
        for (long k = 0; k < dim; ++k)
            if (Tcl_GetDoubleFromObj(nullptr, items[k], &c[k]) != TCL_OK || !std::isfinite(c[k]))
                x.Fail("vertex " + std::to_string(i) + ": \"" + ti.Result() + "\" is not a list of numbers");
        // One point per vertex in file order, so file vertex numbers index d.points directly.
        d.points.emplace_back(c[0], c[1], c[2]);
    }
    report << "Created " << vertices << " new coordinates\n";

    // Maps a region number in the file to its index in d.regions and in used, which grow together;
    // -1 marks regions that are no material. File types 1, 0, 2, 0 give -1, 0, -1, 1.
    std::vector<int> regionOf(static_cast<size_t>(regions), -1);
    std::vector<std::vector<int>> used;
    for (long r = 0; r < regions; ++r) {
        const std::string at = "region_" + std::to_string(r);
        const long type = x.IntAttribute(at + "/type");
        const long elements = x.Count(at + "/elements_0/number of elements", kMaxCount);
        const std::string name = x.StrAttribute(at + (type == 0 ? "/material" : "/name"));
        report << "Number of Elements " << elements << " in ";
        if (type != 0 && type != 1) {
            report << (type == 2 ? "Interface " : "Region of type " + std::to_string(type) + " ") << name << "\n";
            continue;
        }
        report << (type == 0 ? "Material " : "Contact ") << name << "\n";
        x.Call({"TDR_ElementList", path, std::to_string(r)}, "error on building an element list from file " + path);
        // Elements are simplices: in three dimensions a material has tetrahedra of 4 corners and a
        // contact triangles of 3, in two dimensions 3 and 2.
        const long corners = type == 0 ? dim + 1 : dim;
        std::vector<int> c(static_cast<size_t>(corners));
        auto corner = [&](long e, long p) {
            // The procedure takes the corner count less one, the element from 0 and the corner
            // from 1: the corners of a region's first tetrahedron are asked for as 3 0 1 to 3 0 4.
            long v = x.Int({"TDR_ElementExtract", std::to_string(corners - 1), std::to_string(e), std::to_string(p)},
                           "error in node of element read (region " + std::to_string(r) + ", element " +
                               std::to_string(e) + ")");
            if (v < 0 || v >= vertices)
                x.Fail("region " + std::to_string(r) + " element " + std::to_string(e) + ": vertex index " +
                       std::to_string(v) + " out of range 0 to " + std::to_string(vertices - 1));
            return static_cast<int>(v);
        };
        if (type == 0) {
            DraftRegion region;
            region.name = name;
            Material* gas = MatchMaterial("Gas");
            Material* m = MatchMaterial(name);
            region.gas = gas != nullptr && m != nullptr && *m == *gas;
            std::vector<int> points;
            for (long e = 0; e < elements; ++e) {
                for (long p = 0; p < corners; ++p) c[static_cast<size_t>(p)] = corner(e, p + 1);
                region.Add(c.data(), static_cast<int>(corners), static_cast<size_t>(-1));
                points.insert(points.end(), c.begin(), c.end());
            }
            // unique drops only adjacent duplicates, so the sort must come first: triangles 0 1 2
            // and 2 1 3 leave 0 1 2 3. The ascending order also decides which vertex each dataset
            // value goes to.
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
            regionOf[static_cast<size_t>(r)] = static_cast<int>(d.regions.size());
            d.regions.push_back(std::move(region));
            used.push_back(std::move(points));
        } else {
            DraftContact contact;
            contact.name = name;
            contact.per = static_cast<int>(dim);
            for (long e = 0; e < elements; ++e) {
                for (long p = 0; p < corners; ++p) contact.corners.push_back(corner(e, p + 1));
                contact.lines.push_back(-1);
            }
            d.contacts.push_back(std::move(contact));
        }
    }

    const long datasets = x.Count("state_0/number of datasets", kMaxCount);
    report << "Number of DataSets " << datasets << "\n";
    for (long k = 0; k < datasets; ++k) {
        const std::string at = "state_0/dataset_" + std::to_string(k);
        const long region = x.IntAttribute(at + "/region");
        // The range test has to come first, as region indexes regionOf. Datasets on contacts,
        // interfaces and other types are passed over.
        if (region < 0 || region >= regions || regionOf[static_cast<size_t>(region)] < 0) continue;
        const std::string name = x.StrAttribute(at + "/name");
        const long count = x.Count(at + "/number of values", kMaxCount);
        report << "Region ID " << region << " data name " << name << " with " << count << " values \n";
        const std::vector<int>& points = used[static_cast<size_t>(regionOf[static_cast<size_t>(region)])];
        // Only a dataset with one value per distinct vertex of its region is kept: a region of 4
        // vertices takes 4 values, and a dataset with 2 is listed in the report but not read.
        if (count != static_cast<long>(points.size())) continue;
        try {
            Region::CheckName(name);
        } catch (const TervanError& e) {
            x.Fail("the dataset name \"" + name + "\": " + e.what());
        }
        x.Call({"TDR_ValueList", path, std::to_string(k)}, "error on building a value list from file " + path);
        DraftField field;
        field.name = name;
        field.region = regionOf[static_cast<size_t>(region)];
        field.points = points;
        // Value v belongs to points[v], so the values are taken to come in ascending order of
        // vertex number.
        for (long v = 0; v < count; ++v)
            field.values.push_back(x.Real({"TDR_ValueExtract", std::to_string(v)}, "error in value of read " + name));
        d.fields.push_back(std::move(field));
    }
    // Clears the last extracted value, which would otherwise remain as the interpreter's result.
    ti.ResetResult();
    CheckDraft(d, TextFile("", path));
    text = report.str();
    return d;
}
