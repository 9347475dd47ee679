// Writing the structure file, and the record helpers that the node-data
// file shares; replacing a structure by one that was read.
#include "structure/StructureFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/InputFile.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"

namespace {

// Text is collected and handed to the stream in pieces of about this size.
const size_t kChunk = 1 << 16;

void Flush(std::string& text, std::ostream& out, bool always) {
    if (always || text.size() >= kChunk) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    }
}

void AppendInt(std::string& out, long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

int PointNumber(const Node& n) { return n.point()->ListIndex(); }

// A "B" block per bound that is not a reflecting side: its name, its
// material (the contacted one, else that of its first node's mesh) and a
// point number per node. A bound with neither nodes nor material has
// nothing to keep.
void WriteContacts(FieldServer& f, std::string& text) {
    for (Bound* b : f.bounds()) {
        if (b->isReflect()) continue;
        const NodeSeq& nodes = b->nodes();
        const Region* material = nullptr;
        if (b->isContact()) material = static_cast<ContactBound*>(b)->ContactTo();
        if (material == nullptr && nodes.count() > 0) material = &FieldServer::RegionOf(*nodes[0]->mesh());
        if (material == nullptr) continue;
        text += "B ";
        text += b->name();
        text += ' ';
        text += material->plName();
        text += '\n';
        for (Node* n : nodes) {
            text += "n ";
            AppendInt(text, PointNumber(*n));
            text += '\n';
        }
    }
}

}  // namespace

// As "%g" writes it, with `digits` significant digits.
void AppendNumber(std::string& out, double v, int digits) {
    if (digits == kExactDigits) {
        AppendHexNumber(out, v);
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    out.append(buf, r.ptr);
}

void AppendHexNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        AppendExactNumber(out, v);
        return;
    }
    // Read off the bits: the sign, "0x1." (or "0x0." below the normal
    // range) and the fraction's hexadecimal digits without trailing zeros,
    // then the binary exponent in decimal.
    static const char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    char buf[40];
    char* at = buf;
    if ((bits >> 63) != 0) *at++ = '-';
    *at++ = '0';
    *at++ = 'x';
    int exponent = 0;
    if (biased == 0 && fraction == 0) {
        *at++ = '0';
    } else {
        *at++ = biased == 0 ? '0' : '1';
        exponent = biased == 0 ? -1022 : biased - 1023;
        if (fraction != 0) {
            int count = 13;
            while ((fraction & 0xf) == 0) {
                fraction >>= 4;
                --count;
            }
            *at++ = '.';
            for (int i = 0; i < count; ++i) at[i] = kDigits[(fraction >> (4 * (count - 1 - i))) & 0xf];
            at += count;
        }
    }
    *at++ = 'p';
    *at++ = exponent < 0 ? '-' : '+';
    auto r = std::to_chars(at, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
    out.append(buf, r.ptr);
}

void AppendExactNumber(std::string& out, double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    out.append(buf, r.ptr);
}

std::vector<BaseData*> StoredFields(const FieldServer& f, int type) {
    std::vector<BaseData*> out;
    for (BaseData* d : f.fields())
        if (d->Store(type) && (d->Type() == FieldServer::kRealData || d->Type() == FieldServer::kVectorData)) {
            // A name the file cannot carry would make it unreadable.
            CheckFieldName(d->name(), "writing the fields");
            out.push_back(d);
        }
    return out;
}

void WriteSolutions(std::string& out, const std::vector<BaseData*>& fields, int type) {
    static const char* const kKey[4] = {"s ", "se ", "sf ", "sv "};
    out += kKey[type];
    for (const BaseData* d : fields) {
        if (d->Type() == FieldServer::kVectorData) out += '$';
        out += d->name();
        out += ' ';
    }
    out += '\n';
}

// Zero and values below 1e-99 are written as they are.
void WriteData(std::string& out, const std::vector<BaseData*>& fields, const Element& e, int digits) {
    for (const BaseData* d : fields) {
        if (d->Type() == FieldServer::kRealData) {
            out += ' ';
            AppendNumber(out, (*static_cast<const RealData*>(d))[e], digits);
        } else {
            const Location& v = (*static_cast<const LocationData*>(d))[e];
            for (double c : {v.x, v.y, v.z}) {
                out += ' ';
                AppendNumber(out, c, digits);
            }
        }
    }
}

void WriteMesh(Mesh& m, std::ostream& out, bool nodesOnly, const std::vector<BaseData*> fields[4], int digits) {
    std::string text;
    if (m.kind() != Mesh::kInterface) {
        const Region& r = FieldServer::RegionOf(m);
        text += "r ";
        AppendInt(text, r.number());
        text += ' ';
        text += r.pdbName();
        text += ' ';
        AppendInt(text, m.regular);
        text += '\n';
    }
    for (Node* n : m.Nodes()) {
        text += "n ";
        AppendInt(text, PointNumber(*n));
        WriteData(text, fields[Element::kNode], *n, digits);
        text += '\n';
        Flush(text, out, false);
    }
    if (!nodesOnly) {
        for (Edge* e : m.Edges()) {
            if (m.dim() == 2 && e->HasMark(Element::kOnBoundary)) continue;
            text += "e ";
            AppendInt(text, PointNumber(*e->head()));
            text += ' ';
            AppendInt(text, PointNumber(*e->tail()));
            WriteData(text, fields[Element::kEdge], *e, digits);
            text += '\n';
            Flush(text, out, false);
        }
        for (Face* f : m.Faces()) {
            const OEdge* loop = f->LoopData();
            text += 'f';
            AppendInt(text, f->LoopCount());
            for (int i = 0; i < f->LoopCount(); ++i) {
                text += ' ';
                AppendInt(text, PointNumber(*loop[i].Start()));
            }
            WriteData(text, fields[Element::kFace], *f, digits);
            text += '\n';
            Flush(text, out, false);
        }
        for (Volume* v : m.Volumes()) {
            Face* const* faces = v->FaceData();
            text += 'v';
            AppendInt(text, v->FaceCount());
            for (int i = 0; i < v->FaceCount(); ++i) {
                text += ' ';
                AppendInt(text, faces[i]->ListIndex());
            }
            WriteData(text, fields[Element::kVolume], *v, digits);
            text += '\n';
            Flush(text, out, false);
        }
    }
    Flush(text, out, true);
}

void WriteStructure(FieldServer& f, std::ostream& out, int digits) {
    // The file's cells are the structure's as they stand: the reader keeps
    // them (a layer glued to an older one of its material keeps the older
    // cells, which the Delaunay pass would otherwise flip on reading).
    std::string text = std::string(kCellsAsWritten) + "\n";
    CoordinateList& points = f.coordinates();
    points.compact();
    // Points are written exactly: rounded, a thin layer (a native oxide a
    // few tolerances thick) or the middle node of a five-node face would
    // come back flat or off its side, and the reader would refuse the file.
    // A copy for this program alone (kExactDigits) writes them in
    // hexadecimal, as its values.
    auto coordinate = digits == kExactDigits ? AppendHexNumber : AppendExactNumber;
    for (Coordinate* c : points) {
        text += "c ";
        coordinate(text, c->x());
        text += ' ';
        coordinate(text, c->y());
        text += ' ';
        coordinate(text, c->z());
        text += '\n';
        Flush(text, out, false);
    }
    std::vector<BaseData*> fields[4];
    for (int t = 0; t < 4; ++t) {
        fields[t] = StoredFields(f, t);
        WriteSolutions(text, fields[t], t);
    }
    Flush(text, out, true);

    // The position of each region mesh among the region blocks, by mesh
    // number, for the interface records.
    std::vector<int> block(static_cast<size_t>(f.meshCounter()), -1);
    int blocks = 0;
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kInterface) continue;
        block[static_cast<size_t>(m->Index())] = blocks++;
        WriteMesh(*m, out, false, fields, digits);
    }
    for (Mesh* m : f.OrderedMeshes()) {
        if (m->kind() != Mesh::kInterface) continue;
        auto* im = static_cast<InterfaceMesh*>(m);
        if (im->side1() == nullptr || im->side2() == nullptr) {
            PrintError("Warning: the interface mesh " + FieldServer::RegionOf(*m).pdbName() +
                       " has lost a region mesh and is not written");
            continue;
        }
        const Region& r = FieldServer::RegionOf(*m);
        text += "i ";
        AppendInt(text, r.number());
        text += ' ';
        text += r.pdbName();
        text += ' ';
        AppendInt(text, block[static_cast<size_t>(im->side1()->Index())]);
        text += ' ';
        AppendInt(text, block[static_cast<size_t>(im->side2()->Index())]);
        text += '\n';
        Flush(text, out, true);
        WriteMesh(*m, out, false, fields, digits);
    }
    WriteContacts(f, text);
    Flush(text, out, true);
    out.flush();
    if (!out) throw TervanError("writing the structure failed", {"TERVAN", "WRITE"});
}

namespace {

// A stream buffer that appends what is written to a string, and one that
// reads a string in place: a structure text is neither copied nor moved
// again as it grows.
class AppendBuf : public std::streambuf {
public:
    explicit AppendBuf(std::string& s) : s_(s) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) s_.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* p, std::streamsize n) override {
        s_.append(p, static_cast<size_t>(n));
        return n;
    }

private:
    std::string& s_;
};

class ViewBuf : public std::streambuf {
public:
    explicit ViewBuf(const std::string& s) {
        char* p = const_cast<char*>(s.data());
        setg(p, p, p + s.size());
    }
};

}  // namespace

std::string StructureText(FieldServer& f, int digits) {
    std::string text;
    AppendBuf buf(text);
    std::ostream out(&buf);
    // The text grows in memory: a failed append is the memory running out
    // (rethrown as it is), not a write that failed.
    out.exceptions(std::ios::badbit);
    WriteStructure(f, out, digits);
    return text;
}

std::unique_ptr<FieldServer> ReadStructureText(const std::string& text, const std::string& source,
                                               const FieldServer& like) {
    ViewBuf buf(text);
    std::istream in(&buf);
    return ReadStructure(in, source, like);
}

void CheckStructureText(const std::string& text, const std::string& source, const FieldServer& like) {
    RegionMark regions;
    out::Capture quiet;
    ReadStructureText(text, source, like);
}

FieldServer& ReadStructureFile(FieldServer& old, const std::string& path, int cylindrical) {
    CheckInputFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    // Materials the file names are kept only when the read succeeds.
    RegionMark regions;
    std::unique_ptr<FieldServer> fresh = ReadStructure(in, path, old);
    if (cylindrical >= 0) fresh->SetCylindrical(cylindrical);
    fresh->Compute(1);
    regions.Keep();
    SimulatorSpecificClear();
    FieldServer& installed = InstallStructure(old, std::move(fresh));
    // A contact record holds the name and the material only: whatever the
    // structure that was written had set on its contacts is not in the
    // file, whichever structure the file is read into.
    const std::string unit = simopts.unitName;
    for (Bound* b : installed.bounds())
        if (b != nullptr && b->isContact())
            out::Write("Contact " + b->name() + ": width 1 " + unit + ", depth 1 " + unit +
                       " and no supply, the defaults (a structure file does not hold them): give them again with "
                       "contact name=" + b->name() + " width= depth= supply=\n");
    return installed;
}

FieldServer& InstallStructure(FieldServer& old, std::unique_ptr<FieldServer> fresh) {
    if (fslist == nullptr || !fslist->Contains(&old))
        throw TervanError("the structure " + old.name() + " is not in the structure list", {"TERVAN", "FS"});
    // Commands refuse before they start; this catches any that does not.
    // The running command's own holds follow the structure to its successor.
    StructureHold::Refuse(&old, "replacing the structure");
    bool current = ::fs == &old;
    FieldServer* installed = fresh.release();
    fslist->append(installed, &old);
    // Emptying first removes old's plot copy from the list.
    old.clear();
    fslist->subtract(&old);
    if (current) ::fs = installed;
    StructureHold::Move(&old, installed, installed->name());
    installed->SetStale();
    return *installed;
}
