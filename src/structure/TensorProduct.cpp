#include "structure/TensorProduct.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Location.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/Dvpram.h"

TensorProduct TensorInit;

namespace {

// One direction's expansion, computed before anything is stored.
struct LinePlan {
    std::vector<double> coords;
    std::vector<int> index;    // per line
    std::vector<double> used;  // per line: the positive spacing used
};

LinePlan PlanLines(const DataLineList& lines) {
    LinePlan plan;
    int m = lines.count();
    if (m < 2) {
        plan.coords.push_back(0.0);
        if (m == 1) {
            plan.index.push_back(0);
            plan.used.push_back(std::fabs(lines[0]->request));
        }
        return plan;
    }

    // A line without a spacing takes the shorter of its two intervals; a
    // given spacing is negative here and never capped.
    std::vector<double> sp(m);
    for (int i = 0; i < m; ++i) sp[i] = lines[i]->request;
    for (int i = 1; i < m; ++i) {
        double d = std::fabs(lines[i - 1]->location - lines[i]->location);
        if (sp[i] > d) sp[i] = d;
        if (sp[i - 1] > d) sp[i - 1] = d;
    }
    for (double& s : sp) s = std::fabs(s);

    // Count first, so the grid's size is checked before it is made.
    struct Interval {
        int n;
        double ratio, first;
    };
    std::vector<Interval> parts(m);
    long long total = 1;
    for (int i = 1; i < m; ++i) {
        double length = lines[i]->location - lines[i - 1]->location;
        Interval& p = parts[i];
        p.n = 0;
        p.ratio = 1.0;
        p.first = 1.0;
        dvpram(sp[i - 1], sp[i], length, p.n, p.ratio, p.first);
        total += p.n + 1LL;
    }
    if (total > INT_MAX) throw TervanError("too many grid points in one direction", {"TERVAN", "GRID", "SIZE"});

    plan.coords.reserve(static_cast<size_t>(total));
    plan.coords.push_back(lines[0]->location);
    plan.index.push_back(0);
    for (int i = 1; i < m; ++i) {
        double start = lines[i - 1]->location;
        double length = lines[i]->location - start;
        // Each point is placed from the interval's start, not by summing the
        // steps, so rounding does not accumulate: the middle of an interval
        // symmetric about 0 is exactly 0.
        const Interval& part = parts[i];
        const int n = part.n;
        for (int k = 1; k <= n; ++k) {
            double fraction = part.ratio == 1.0
                                  ? static_cast<double>(k) / (n + 1)
                                  : part.first * (std::pow(part.ratio, k) - 1.0) / (part.ratio - 1.0);
            plan.coords.push_back(start + length * fraction);
        }
        // The line itself, not the accumulated sum, closes the interval.
        plan.coords.push_back(lines[i]->location);
        plan.index.push_back(static_cast<int>(plan.coords.size()) - 1);
    }
    plan.used = sp;
    return plan;
}

void Commit(int quiet, const LinePlan& plan, DataLineList& lines, VectorDynamic& coords) {
    int size = static_cast<int>(plan.coords.size());
    coords.ReSize(size);
    for (int i = 0; i < size; ++i) coords[i] = plan.coords[i];
    for (int i = 0; i < lines.count(); ++i) {
        lines[i]->index = plan.index[i];
        lines[i]->spacing = plan.used[i];
    }
    if (quiet || lines.count() < 2) return;
    std::ostringstream os;
    for (int i = lines[0]->index; i <= lines[lines.count() - 1]->index; ++i) os << i << '\t' << coords[i] << '\n';
    out::Write(os.str());
}

// The first line carrying the tag, or null.
const DataLine* LineOfTag(const DataLineList& lines, const std::string& tag) {
    for (const DataLine* l : lines)
        if (l->tag && *l->tag == tag) return l;
    return nullptr;
}

// What a refused init keeps, said after the dropped regions.
const char* const kPendingNote =
    "The lines and the other regions stay pending until an init builds (nothing else clears them): enter only the "
    "missing line and the dropped region; a pending tag keeps its first location";

const char* const kTagMessage[6] = {"Xlo tag not found ", "Xhi tag not found ", "Ylo tag not found ",
                                    "Yhi tag not found ", "Zlo tag not found ", "Zhi tag not found "};

}  // namespace

TensorProduct::TensorProduct() {
    x = 0.0;
    y = 0.0;
    z = 0.0;
}

bool TensorProduct::AddLine(Direction d, double location, double spacing, std::optional<std::string> tag) {
    if (!std::isfinite(location)) throw TervanError("line: the location must be a finite number", {"TERVAN", "LINE"});
    if (!std::isfinite(spacing)) throw TervanError("line: the spacing must be a finite number", {"TERVAN", "LINE"});
    if (std::fabs(location) > Location::kMaxCoordinate) {
        std::ostringstream msg;
        msg << "line: the location " << location / simopts.lengthScale << " " << simopts.unitName
            << " lies beyond 1e10 cm, farther than any structure reaches";
        throw TervanError(msg.str(), {"TERVAN", "LINE"});
    }
    DataLineList& lines = Lines(d);
    if (lines.count() > 0) {
        double last = lines[lines.count() - 1]->location;
        if (location < last) {
            PrintError("This line is not in increasing order.\nIt will be ignored.\n");
            return false;
        }
        if (location - last <= Location::epsilon) {
            static const char* const kAxis[3] = {"x", "y", "z"};
            std::ostringstream msg;
            msg << "line: location " << location / simopts.lengthScale << " repeats that of the last " << kAxis[d]
                << " line, which would give cells of zero length";
            throw TervanError(msg.str(), {"TERVAN", "LINE"});
        }
    }
    // The first line of a tag is the one regions and init use: a pending
    // tag given again elsewhere (a block entered anew after a refused init)
    // keeps its first location, and the user is told so.
    if (tag)
        if (const DataLine* first = LineOfTag(lines, *tag))
            if (std::fabs(first->location - location) > Location::epsilon) {
                static const char* const kAxis[3] = {"x", "y", "z"};
                std::ostringstream msg;
                msg << "line: tag " << *tag << " is already on the pending " << kAxis[d] << " line at "
                    << first->location / simopts.lengthScale << "; that location stands for " << *tag
                    << ", not " << location / simopts.lengthScale << " (the first line of a tag is used)\n";
                PrintError(msg.str());
            }
    lines.append(new DataLine(location, spacing, std::move(tag)));
    return true;
}

int TensorProduct::TagMap(const DataLineList& lines, const char* tag) {
    if (tag == nullptr) return -1;
    const DataLine* l = LineOfTag(lines, tag);
    return l != nullptr ? l->index : -2;
}

void TensorProduct::LineExpand(int quiet, DataLineList& lines, VectorDynamic& coords) {
    Commit(quiet, PlanLines(lines), lines, coords);
}

namespace {

// The planned expansion of the three directions and the point counts.
struct GridPlan {
    LinePlan px, py, pz;
    long long cx, cy, cz;
};

// The message of the region's last missing tag (in side order), or empty.
std::string MissingTag(const TensorProduct& tp, const UserReg& r) {
    std::string message;
    for (int s = 0; s < 6; ++s) {
        const DataLineList& lines = s < 2 ? tp.xLines : s < 4 ? tp.yLines : tp.zLines;
        if (r.tag[s] && LineOfTag(lines, *r.tag[s]) == nullptr) message = kTagMessage[s] + *r.tag[s];
    }
    return message;
}

GridPlan PlanGrid(const TensorProduct& tp) {
    // Every check comes before anything is stored.
    for (const UserReg* r : tp.regions) {
        std::string message = MissingTag(tp, *r);
        if (!message.empty()) throw TervanError(message, {"TERVAN", "INIT", "TAG"});
    }
    GridPlan g;
    g.px = PlanLines(tp.xLines);
    g.py = PlanLines(tp.yLines);
    g.pz = PlanLines(tp.zLines);
    auto count = [](const LinePlan& p, const DataLineList& lines) {
        return lines.count() == 0 ? 1LL : p.index.back() + 1LL;
    };
    g.cx = count(g.px, tp.xLines);
    g.cy = count(g.py, tp.yLines);
    g.cz = count(g.pz, tp.zLines);
    // Room for the gas line that the builder adds in x.
    if ((g.cx + 1) * g.cy * g.cz > INT_MAX) throw TervanError("too many grid points", {"TERVAN", "GRID", "SIZE"});
    return g;
}

}  // namespace

void TensorProduct::DropUntagged() {
    std::string message;
    for (int i = 0; i < regions.count();) {
        UserReg* r = regions[i];
        std::string missing = MissingTag(*this, *r);
        if (missing.empty()) {
            ++i;
            continue;
        }
        // Material names are typed in any case; the message speaks as the
        // user would type it.
        std::string name = r->material->pdbName();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!message.empty()) message += '\n';
        message += missing + ": the " + name + " region was dropped, enter it again";
        regions.subtract(r);
    }
    // The lines and the other regions are kept for the next init; only a
    // successful init consumes them, and a tag given again keeps its first
    // location.
    if (!message.empty())
        throw TervanError(message + "\n" + kPendingNote,
                          {"TERVAN", "INIT", "TAG"});
}

std::array<long long, 3> TensorProduct::Check() const {
    GridPlan g = PlanGrid(*this);
    return {g.cx, g.cy, g.cz};
}

void TensorProduct::Expand(int quiet) {
    GridPlan g = PlanGrid(*this);
    const LinePlan &px = g.px, &py = g.py, &pz = g.pz;
    long long cx = g.cx, cy = g.cy, cz = g.cz;

    Commit(quiet, px, xLines, x);
    Commit(quiet, py, yLines, y);
    Commit(quiet, pz, zLines, z);
    nx = static_cast<int>(cx);
    ny = static_cast<int>(cy);
    nz = static_cast<int>(cz);

    for (UserReg* r : regions) {
        for (int s = 0; s < 6; ++s) {
            const DataLineList& lines = s < 2 ? xLines : s < 4 ? yLines : zLines;
            int at = TagMap(lines, r->tag[s] ? r->tag[s]->c_str() : nullptr);
            bool high = s % 2 == 1;
            r->bound[s] = at < 0 ? (high ? 1 : 0) : at + (high ? 1 : 0);
        }
    }
    if (fs != nullptr) fs->SetDimension(Dimension());
}

void TensorProduct::clear() {
    xLines.clear();
    yLines.clear();
    zLines.clear();
    regions.clear();
}

int TensorProduct::Dimension() const {
    if (zLines.count() > 0) return 3;
    if (yLines.count() > 0) return 2;
    return 1;
}
