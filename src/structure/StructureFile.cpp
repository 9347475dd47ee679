// Writing the structure file, and the record helpers that the node-data
// file shares; replacing a structure by one that was read.
#include "structure/StructureFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/FiniteValues.h"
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

// The most characters a number takes: a hexadecimal double
// ("-0x1.fffffffffffffp-1022"), the shortest exact decimal or "%g" with up
// to 17 digits, with room to spare.
const size_t kNumberRoom = 40;

char* PutInt(char* at, long v) { return std::to_chars(at, at + 24, v).ptr; }

char* PutHexNumber(char* at, double v);

char* PutExactNumber(char* at, double v) {
    return std::to_chars(at, at + kNumberRoom, v, std::chars_format::general).ptr;
}

char* PutNumber(char* at, double v, int digits) {
    if (digits == kExactDigits) return PutHexNumber(at, v);
    return std::to_chars(at, at + kNumberRoom, v, std::chars_format::general, digits).ptr;
}

// The two hexadecimal digits of every byte.
struct HexPairs {
    char pair[256][2];
    HexPairs() {
        static const char kDigits[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = kDigits[b >> 4];
            pair[b][1] = kDigits[b & 0xf];
        }
    }
};

char* PutHexNumber(char* at, double v) {
    if (!std::isfinite(v)) return PutExactNumber(at, v);
    // Read off the bits: the sign, "0x1." (or "0x0." below the normal
    // range) and the fraction's hexadecimal digits without trailing zeros,
    // then the binary exponent in decimal.
    static const char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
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
            *at++ = '.';
            // All thirteen digits, two to a byte of the fraction (the
            // first alone), of which those before the trailing zeros count.
            static const HexPairs kPairs;
            at[0] = kDigits[(fraction >> 48) & 0xf];
            for (int i = 0; i < 6; ++i) std::memcpy(at + 1 + 2 * i, kPairs.pair[(fraction >> (40 - 8 * i)) & 0xff], 2);
            at += 13 - __builtin_ctzll(fraction) / 4;
        }
    }
    *at++ = 'p';
    *at++ = exponent < 0 ? '-' : '+';
    // At most four decimal digits (1074).
    unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (e >= 1000) *at++ = static_cast<char>('0' + e / 1000);
    if (e >= 100) *at++ = static_cast<char>('0' + e / 100 % 10);
    if (e >= 10) *at++ = static_cast<char>('0' + e / 10 % 10);
    *at++ = static_cast<char>('0' + e % 10);
    return at;
}

// The text of a structure as it is written: records go into a buffer that
// is handed to the stream whenever it holds a piece of kChunk, each record
// written in place into room asked for beforehand (no string grows by the
// character).
class TextOut {
public:
    explicit TextOut(std::ostream& out) : out_(out), buffer_(new char[2 * kChunk]), capacity_(2 * kChunk) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    // Where the next n characters go.
    char* Room(size_t n) {
        if (used_ + n > capacity_) {
            Flush();
            if (n > capacity_) {
                buffer_.reset(new char[n]);
                capacity_ = n;
            }
        }
        return buffer_.get() + used_;
    }
    // The record written up to `end` (which Room gave room for).
    void Done(char* end) {
        used_ = static_cast<size_t>(end - buffer_.get());
        if (used_ >= kChunk) Flush();
    }
    void Put(const std::string& s) {
        char* at = Room(s.size());
        std::memcpy(at, s.data(), s.size());
        Done(at + s.size());
    }
    void Flush() {
        out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    std::ostream& out_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
};

// The room the values of an element in `fields` take.
size_t DataRoom(const std::vector<BaseData*>& fields) {
    size_t numbers = 0;
    for (const BaseData* d : fields) numbers += d->Type() == FieldServer::kVectorData ? 3 : 1;
    return numbers * (kNumberRoom + 1);
}

char* PutData(char* at, const std::vector<BaseData*>& fields, const Element& e, int digits) {
    for (const BaseData* d : fields) {
        if (d->Type() == FieldServer::kRealData) {
            *at++ = ' ';
            at = PutNumber(at, (*static_cast<const RealData*>(d))[e], digits);
        } else {
            const Location& v = (*static_cast<const LocationData*>(d))[e];
            for (double c : {v.x, v.y, v.z}) {
                *at++ = ' ';
                at = PutNumber(at, c, digits);
            }
        }
    }
    return at;
}

void AppendInt(std::string& out, long v) {
    char buf[24];
    out.append(buf, PutInt(buf, v));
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
    char buf[kNumberRoom];
    out.append(buf, PutNumber(buf, v, digits));
}

void AppendHexNumber(std::string& out, double v) {
    char buf[kNumberRoom];
    out.append(buf, PutHexNumber(buf, v));
}

void AppendExactNumber(std::string& out, double v) {
    char buf[kNumberRoom];
    out.append(buf, PutExactNumber(buf, v));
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
    const size_t at = out.size();
    out.resize(at + DataRoom(fields));
    out.resize(static_cast<size_t>(PutData(out.data() + at, fields, e, digits) - out.data()));
}

namespace {

void WriteMeshTo(Mesh& m, TextOut& out, bool nodesOnly, const std::vector<BaseData*> fields[4], int digits) {
    if (m.kind() != Mesh::kInterface) {
        const Region& r = FieldServer::RegionOf(m);
        std::string text = "r ";
        AppendInt(text, r.number());
        text += ' ';
        text += r.pdbName();
        text += ' ';
        AppendInt(text, m.regular);
        text += '\n';
        out.Put(text);
    }
    // Room for a record's key, its numbers of points or faces and its values.
    const size_t intRoom = 24;
    const size_t nodeRoom = 4 + intRoom + DataRoom(fields[Element::kNode]);
    for (Node* n : m.Nodes()) {
        char* at = out.Room(nodeRoom);
        *at++ = 'n';
        *at++ = ' ';
        at = PutInt(at, PointNumber(*n));
        at = PutData(at, fields[Element::kNode], *n, digits);
        *at++ = '\n';
        out.Done(at);
    }
    if (nodesOnly) return;
    const size_t edgeRoom = 4 + 2 * intRoom + DataRoom(fields[Element::kEdge]);
    for (Edge* e : m.Edges()) {
        if (m.dim() == 2 && e->HasMark(Element::kOnBoundary)) continue;
        char* at = out.Room(edgeRoom);
        *at++ = 'e';
        *at++ = ' ';
        at = PutInt(at, PointNumber(*e->head()));
        *at++ = ' ';
        at = PutInt(at, PointNumber(*e->tail()));
        at = PutData(at, fields[Element::kEdge], *e, digits);
        *at++ = '\n';
        out.Done(at);
    }
    const size_t faceValues = DataRoom(fields[Element::kFace]);
    for (Face* f : m.Faces()) {
        const OEdge* loop = f->LoopData();
        const int count = f->LoopCount();
        char* at = out.Room(2 + (static_cast<size_t>(count) + 1) * (intRoom + 1) + faceValues);
        *at++ = 'f';
        at = PutInt(at, count);
        for (int i = 0; i < count; ++i) {
            *at++ = ' ';
            at = PutInt(at, PointNumber(*loop[i].Start()));
        }
        at = PutData(at, fields[Element::kFace], *f, digits);
        *at++ = '\n';
        out.Done(at);
    }
    const size_t volumeValues = DataRoom(fields[Element::kVolume]);
    for (Volume* v : m.Volumes()) {
        Face* const* faces = v->FaceData();
        const int count = v->FaceCount();
        char* at = out.Room(2 + (static_cast<size_t>(count) + 1) * (intRoom + 1) + volumeValues);
        *at++ = 'v';
        at = PutInt(at, count);
        for (int i = 0; i < count; ++i) {
            *at++ = ' ';
            at = PutInt(at, faces[i]->ListIndex());
        }
        at = PutData(at, fields[Element::kVolume], *v, digits);
        *at++ = '\n';
        out.Done(at);
    }
}

}  // namespace

void WriteMesh(Mesh& m, std::ostream& out, bool nodesOnly, const std::vector<BaseData*> fields[4], int digits) {
    TextOut text(out);
    WriteMeshTo(m, text, nodesOnly, fields, digits);
    text.Flush();
}

void CheckFiniteStructure(FieldServer& f) {
    for (Coordinate* c : f.coordinates())
        if (c != nullptr && !(std::isfinite(c->x()) && std::isfinite(c->y()) && std::isfinite(c->z())))
            throw TervanError("the structure holds a point that is not finite (" + NonFiniteText(c->x()) + ", " +
                                  NonFiniteText(c->y()) + ", " + NonFiniteText(c->z()) + ")",
                              {"TERVAN", "FINITE"});
    const std::string bad = FirstNonFinite(f);
    if (!bad.empty()) throw TervanError(bad + ": set it again with finite values", {"TERVAN", "FINITE"});
}

void WriteStructure(FieldServer& f, std::ostream& out, int digits) {
    // The reader refuses a value that is not finite: such a file, or a
    // copy kept to put the structure back, would never read back.
    CheckFiniteStructure(f);
    TextOut text(out);
    // The file's cells are the structure's as they stand: the reader keeps
    // them (a layer glued to an older one of its material keeps the older
    // cells, which the Delaunay pass would otherwise flip on reading).
    text.Put(std::string(kCellsAsWritten) + "\n");
    CoordinateList& points = f.coordinates();
    points.compact();
    // Points are written exactly: rounded, a thin layer (a native oxide a
    // few tolerances thick) or the middle node of a five-node face would
    // come back flat or off its side, and the reader would refuse the file.
    // A copy for this program alone (kExactDigits) writes them in
    // hexadecimal, as its values.
    auto coordinate = digits == kExactDigits ? PutHexNumber : PutExactNumber;
    for (Coordinate* c : points) {
        char* at = text.Room(6 + 3 * kNumberRoom);
        *at++ = 'c';
        for (double v : {c->x(), c->y(), c->z()}) {
            *at++ = ' ';
            at = coordinate(at, v);
        }
        *at++ = '\n';
        text.Done(at);
    }
    std::vector<BaseData*> fields[4];
    std::string headers;
    for (int t = 0; t < 4; ++t) {
        fields[t] = StoredFields(f, t);
        WriteSolutions(headers, fields[t], t);
    }
    text.Put(headers);

    // The position of each region mesh among the region blocks, by mesh
    // number, for the interface records.
    std::vector<int> block(static_cast<size_t>(f.meshCounter()), -1);
    int blocks = 0;
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kInterface) continue;
        block[static_cast<size_t>(m->Index())] = blocks++;
        WriteMeshTo(*m, text, false, fields, digits);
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
        std::string record = "i ";
        AppendInt(record, r.number());
        record += ' ';
        record += r.pdbName();
        record += ' ';
        AppendInt(record, block[static_cast<size_t>(im->side1()->Index())]);
        record += ' ';
        AppendInt(record, block[static_cast<size_t>(im->side2()->Index())]);
        record += '\n';
        text.Put(record);
        WriteMeshTo(*m, text, false, fields, digits);
    }
    std::string contacts;
    WriteContacts(f, contacts);
    text.Put(contacts);
    text.Flush();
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

void CheckStructureText(const std::string& text, const std::string& source, const FieldServer& like,
                        std::string* folds) {
    RegionMark regions;
    out::Capture quiet;
    ViewBuf buf(text);
    std::istream in(&buf);
    ReadStructure(in, source, like, folds != nullptr ? CellFolds::kReport : CellFolds::kSkip, folds);
}

FieldServer& ReadStructureFile(FieldServer& old, const std::string& path, int cylindrical) {
    CheckInputFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    // Materials the file names are kept only when the read succeeds.
    RegionMark regions;
    std::unique_ptr<FieldServer> fresh = ReadStructure(in, path, old, CellFolds::kRefuse);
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
