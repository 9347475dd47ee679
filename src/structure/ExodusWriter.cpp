// Exodus II meshes through netCDF's own text form: the writer puts the
// model together as CDL in a private temporary file and has `ncgen` (run
// with an argument vector, no shell) turn it into the temporary of a
// FileReplacement, which replaces the target (the file a link leads to)
// only when ncgen succeeded: a failure leaves the old file as it was. The temporary files are removed whatever happens,
// and a failing ncgen is an error. Element blocks are the bulk meshes; side sets
// (or node sets) the structure's contacts. Coordinates are in the user's
// length unit, turned as the structure's axes are: x along the depth.
// Four-node tetrahedra are "TETRA", the name every Exodus reader knows.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Element.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/ChildProcess.h"
#include "shell/Error.h"
#include "shell/FileReplacement.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/MeshFormats.h"

namespace {

TervanError ExoError(const std::string& what) { return TervanError("Exodus output: " + what, {"TERVAN", "WRITE"}); }

std::string Dim(const std::string& name, long value) {
    return "\t" + name + " = " + std::to_string(value) + " ;\n";
}

// The Exodus side of an element whose corners at positions (from 1) `at`
// form the side; 0 when they form none.
int SideOf(const std::string& type, std::vector<int> at) {
    static const std::map<std::string, std::vector<std::vector<int>>> kSides = {
        {"EDGE2", {{1}, {2}}},
        {"TRI3", {{1, 2}, {2, 3}, {3, 1}}},
        {"QUAD4", {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
        {"TETRA", {{1, 2, 4}, {2, 3, 4}, {1, 3, 4}, {1, 2, 3}}},
        {"HEX8", {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {1, 5, 8, 4}, {1, 4, 3, 2}, {5, 6, 7, 8}}},
    };
    std::sort(at.begin(), at.end());
    const auto& sides = kSides.at(type);
    for (size_t s = 0; s < sides.size(); ++s) {
        std::vector<int> want = sides[s];
        std::sort(want.begin(), want.end());
        if (want == at) return static_cast<int>(s) + 1;
    }
    return 0;
}

// The ncgen to run: the first executable on PATH, whose entries must be
// absolute (an empty or relative entry, which would name the working
// directory, is skipped), else one in a system directory.
std::string Ncgen() {
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string dir = list.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir[0] != '/') continue;
            std::string candidate = dir + "/ncgen";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    for (const char* p : {"/usr/bin/ncgen", "/bin/ncgen", "/usr/local/bin/ncgen"})
        if (access(p, X_OK) == 0) return p;
    throw ExoError("ncgen (netCDF) is not installed");
}

// Runs argv without a shell. Answers its exit status, or -1 with `why` set
// when it could not be started or its status could not be read (waitpid
// failing: something else reaped the child, and the run cannot be taken as
// a success).
int Run(const std::vector<std::string>& args, std::string& why) {
    std::string said;
    const ProgramEnd end = RunProgramCaptured(args, said);
    // ncgen's own words (such as "No space left on device") give the reason.
    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
    for (char& c : said)
        if (c == '\n') c = ' ';
    const std::string reason = said.empty() ? "" : ": " + said;
    if (!end.started || !end.waited || !WIFEXITED(end.status)) {
        why = "ncgen " + end.Describe() + reason;
        return -1;
    }
    why = "ncgen ended with status " + std::to_string(WEXITSTATUS(end.status)) + reason;
    return WEXITSTATUS(end.status);
}

// Removes the file at its path when destroyed, unless kept.
struct TemporaryFile {
    std::string path;
    bool keep = false;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!keep && !path.empty()) unlink(path.c_str());
    }
};

// Writes all of text to fd; false on a failed write.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

std::string Joined(const std::vector<long>& v, const char* end) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(v[i]);
    return s + end;
}

std::string Names(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i)
        s += "  \"" + names[i] + "\"" + (i + 1 < names.size() ? ", \n" : " ;\n\n");
    return s;
}

// The corners of an element in Exodus order: a brick lists the loop of one
// face, then the loop across from it (corners 1, 3, 5, 7 and 0, 2, 4, 6 of
// its own layout); everything else in its own order.
void Corners(const Element& e, const std::string& type, NodeSeq& nodes, std::vector<Node*>& out) {
    static const int kHex[8] = {1, 3, 5, 7, 0, 2, 4, 6};
    e.nodes(nodes);
    out.clear();
    for (int i = 0; i < nodes.count(); ++i) out.push_back(nodes[type == "HEX8" ? kHex[i] : i]);
}

struct Block {
    Mesh* mesh;
    std::string type;
    int corners;
    std::vector<Element*> elements;
};

}  // namespace

void ExoWrite(FieldServer& f, const std::string& path, bool nodeSets) {
    const int dim = f.dimension();
    std::vector<Coordinate*> points = PointList(f);
    std::unordered_map<const Coordinate*, long> number;
    for (size_t i = 0; i < points.size(); ++i) number[points[i]] = static_cast<long>(i) + 1;

    // Blocks, checked whole first.
    std::vector<Block> blocks;
    std::unordered_map<const Element*, std::pair<long, size_t>> elementNumber;  // number, block
    long total = 0;
    NodeSeq nodes(8);
    for (Mesh* m : f.bulkMeshes()) {
        Block b{m, "", 0, {}};
        ElementIter it = m->elements();
        while (++it) {
            Element* e = it.current();
            if (e == nullptr || e->dimension() != dim) continue;
            e->nodes(nodes);
            if (b.elements.empty()) {
                b.corners = nodes.count();
                b.type = dim == 1 && b.corners == 2   ? "EDGE2"
                         : dim == 2 && b.corners == 3 ? "TRI3"
                         : dim == 2 && b.corners == 4 ? "QUAD4"
                         : dim == 3 && b.corners == 4 ? "TETRA"
                         : dim == 3 && b.corners == 8 ? "HEX8"
                                                      : "";
            }
            if (b.type.empty() || nodes.count() != b.corners)
                throw ExoError("FieldServer::exo_write element unsupported: a cell of " + std::to_string(nodes.count()) +
                               " corners in " + FieldServer::RegionOf(*m).pdbName() +
                               " (each block takes one of EDGE2, TRI3, QUAD4, TETRA, HEX8)");
            b.elements.push_back(e);
            elementNumber[e] = {++total, blocks.size()};
        }
        if (b.elements.empty()) continue;
        CheckWrittenName(FieldServer::RegionOf(*m).plName(), "Exodus output");
        blocks.push_back(std::move(b));
    }
    if (blocks.empty()) throw ExoError("the structure has no cells to write");

    // Sets: the entries of every non-reflecting bound, computed before any
    // count is written.
    struct Set {
        std::string name;
        std::vector<long> first;   // elements, or nodes
        std::vector<long> second;  // sides
    };
    std::vector<Set> sets;
    ElementSeq higher;
    std::vector<Node*> corners;
    for (Bound* b : f.bounds()) {
        if (b == nullptr || b->isReflect()) continue;
        Set s;
        s.name = b->region().pdbName();
        CheckWrittenName(s.name, "Exodus output");
        if (nodeSets) {
            for (Node* n : b->nodes())
                if (n != nullptr) s.first.push_back(number.at(n->point()));
        } else {
            if (dim == 1) throw ExoError("side sets of a one-dimensional structure are not written");
            if (b->elementsStale()) b->BuildElements();
            for (Element* side : b->elements()) {
                if (side == nullptr) continue;
                side->higher(higher);
                for (Element* e : higher) {
                    auto it = elementNumber.find(e);
                    if (it == elementNumber.end()) continue;
                    const std::string& type = blocks[it->second.second].type;
                    Corners(*e, type, nodes, corners);
                    NodeSeq sideNodes(4);
                    side->nodes(sideNodes);
                    std::vector<int> at;
                    for (Node* n : sideNodes)
                        for (size_t k = 0; k < corners.size(); ++k)
                            if (corners[k] == n) at.push_back(static_cast<int>(k) + 1);
                    int number = SideOf(type, at);
                    if (number == 0) continue;
                    s.first.push_back(it->second.first);
                    s.second.push_back(number);
                    break;
                }
            }
        }
        if (!s.first.empty()) sets.push_back(std::move(s));
    }

    const char* ns = nodeSets ? "ns" : "ss";
    const std::string sets_dim = nodeSets ? "num_node_sets" : "num_side_sets";
    std::string t = "netcdf {\ndimensions:\n\ttime_step = UNLIMITED ;\n";
    t += Dim("four", 4) + Dim("len_name", 256) + Dim("num_dim", dim) + Dim("num_nodes", static_cast<long>(points.size())) +
         Dim("num_elem", total) + Dim("num_el_blk", static_cast<long>(blocks.size()));
    for (size_t k = 0; k < blocks.size(); ++k) {
        t += Dim("num_el_in_blk" + std::to_string(k + 1), static_cast<long>(blocks[k].elements.size()));
        t += Dim("num_nod_per_el" + std::to_string(k + 1), blocks[k].corners);
    }
    for (size_t k = 0; k < sets.size(); ++k)
        t += Dim((nodeSets ? "num_nod_ns" : "num_side_ss") + std::to_string(k + 1), static_cast<long>(sets[k].first.size()));
    if (!sets.empty()) t += Dim(sets_dim, static_cast<long>(sets.size()));
    t += "// global attributes:\n\t\t:api_version = 8.23f ;\n\t\t:version = 8.23f ;\n"
         "\t\t:floating_point_word_size = 8 ;\n\t\t:file_size = 1 ;\n\t\t:maximum_name_length = 32 ;\n"
         "\t\t:int64_status = 0 ;\n\t\t:title = \"\" ;\n";
    t += "variables:\n\tdouble time_whole(time_step) ;\n\tint eb_status(num_el_blk) ;\n\tint eb_prop1(num_el_blk) ;\n"
         "\t\teb_prop1:name = \"ID\" ;\n";
    if (!sets.empty())
        t += std::string("\tint ") + ns + "_status(" + sets_dim + ") ;\n\tint " + ns + "_prop1(" + sets_dim +
             ") ;\n\t\t" + ns + "_prop1:name = \"ID\" ;\n";
    t += "\tdouble coordx(num_nodes) ;\n";
    if (dim >= 2) t += "\tdouble coordy(num_nodes) ;\n";
    if (dim == 3) t += "\tdouble coordz(num_nodes) ;\n";
    t += "\tchar eb_names(num_el_blk, len_name) ;\n\t\teb_names:_FillValue = \"\" ;\n";
    if (!sets.empty())
        t += std::string("\tchar ") + ns + "_names(" + sets_dim + ", len_name) ;\n\t\t" + ns + "_names:_FillValue = \"\" ;\n";
    t += "\tchar coor_names(num_dim, len_name) ;\n\t\tcoor_names:_FillValue = \"\" ;\n";
    for (size_t k = 0; k < blocks.size(); ++k) {
        std::string n = std::to_string(k + 1);
        t += "\tint connect" + n + "(num_el_in_blk" + n + ", num_nod_per_el" + n + ") ;\n\t\tconnect" + n +
             ":elem_type = \"" + blocks[k].type + "\" ;\n";
    }
    for (size_t k = 0; k < sets.size(); ++k) {
        std::string n = std::to_string(k + 1);
        if (nodeSets)
            t += "\tint node_ns" + n + "(num_nod_ns" + n + ") ;\n";
        else
            t += "\tint elem_ss" + n + "(num_side_ss" + n + ") ;\n\tint side_ss" + n + "(num_side_ss" + n + ") ;\n";
    }
    t += "data:\n\n";
    std::vector<long> ones(blocks.size(), 1), ids;
    for (size_t k = 0; k < blocks.size(); ++k) ids.push_back(static_cast<long>(k) + 1);
    t += " eb_status = " + Joined(ones, ";\n\n") + " eb_prop1 = " + Joined(ids, ";\n\n");
    if (!sets.empty()) {
        std::vector<long> sOnes(sets.size(), 1), sIds;
        for (size_t k = 0; k < sets.size(); ++k) sIds.push_back(static_cast<long>(k) + 1);
        t += std::string(" ") + ns + "_status = " + Joined(sOnes, ";\n\n") + " " + ns + "_prop1 = " + Joined(sIds, ";\n\n");
    }
    const double s = 1.0 / simopts.lengthScale;
    auto coords = [&](const char* name, auto value) {
        t += std::string(" ") + name + " = ";
        for (size_t i = 0; i < points.size(); ++i) t += (i > 0 ? ", " : "") + Num(value(*points[i]));
        t += " ;\n\n";
    };
    if (dim == 1) {
        coords("coordx", [&](const Coordinate& c) { return s * c.x(); });
    } else {
        coords("coordx", [&](const Coordinate& c) { return s * c.y(); });
        coords("coordy", [&](const Coordinate& c) { return -s * c.x(); });
        if (dim == 3) coords("coordz", [&](const Coordinate& c) { return s * c.z(); });
    }
    std::vector<std::string> names;
    for (const Block& b : blocks) names.push_back(FieldServer::RegionOf(*b.mesh).plName());
    t += " eb_names = \n" + Names(names);
    if (!sets.empty()) {
        names.clear();
        for (const Set& set : sets) names.push_back(set.name);
        t += std::string(" ") + ns + "_names = \n" + Names(names);
    }
    names.assign({"x", "y", "z"});
    names.resize(static_cast<size_t>(dim));
    t += " coor_names = \n" + Names(names);
    for (size_t k = 0; k < blocks.size(); ++k) {
        t += " connect" + std::to_string(k + 1) + " = \n";
        const std::vector<Element*>& els = blocks[k].elements;
        for (size_t i = 0; i < els.size(); ++i) {
            Corners(*els[i], blocks[k].type, nodes, corners);
            t += "  ";
            for (size_t j = 0; j < corners.size(); ++j)
                t += (j > 0 ? ", " : "") + std::to_string(number.at(corners[j]->point()));
            t += i + 1 < els.size() ? ", \n" : " ;\n\n";
        }
    }
    for (size_t k = 0; k < sets.size(); ++k) {
        std::string n = std::to_string(k + 1);
        if (nodeSets) {
            t += " node_ns" + n + " = " + Joined(sets[k].first, " ;\n\n");
        } else {
            t += " elem_ss" + n + " = " + Joined(sets[k].first, " ;\n\n");
            t += " side_ss" + n + " = " + Joined(sets[k].second, " ;\n\n");
        }
    }
    t += "}";

    const std::string ncgen = Ncgen();
    auto fail = [&path](const std::string& why) {
        return TervanError("Could not open file " + path + " (" + why + ")", {"TERVAN", "WRITE", path});
    };
    // The target is replaced only by a whole new file: ncgen writes the
    // temporary of the replacement, renamed over the target on success.
    // Anything there that is not a regular file (a device, a FIFO, a
    // directory) is refused before anything runs; a file in a directory
    // that takes no new file is written directly.
    FileReplacement output(path);
    if (int e = output.Begin()) throw fail(std::strerror(e));
    struct stat target;
    if (output.direct() && (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)))
        throw fail("not a regular file");

    const char* tmp = std::getenv("TMPDIR");
    TemporaryFile cdl;
    cdl.path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tervan-exo-XXXXXX.cdl";
    int fd = mkstemps(cdl.path.data(), 4);
    if (fd < 0) {
        cdl.path.clear();
        throw ExoError("could not make a temporary file for the CDL text");
    }
    bool written = WriteAll(fd, t);
    if (close(fd) != 0 || !written) throw ExoError("could not write the CDL text");

    out::Write("ncgen -o " + path + " " + cdl.path + "\n");
    std::string why;
    int status = Run({ncgen, "-o", output.path(), cdl.path}, why);
    if (status != 0) throw fail(why);
    if (int e = output.Commit()) throw fail(std::strerror(e));
}
