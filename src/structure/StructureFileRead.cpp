// Reading the structure file into a new structure, record by record, with
// every number checked before it is used.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <istream>
#include <list>
#include <map>
#include <unordered_map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/FixedCells.h"
#include "mesh/GeomLayout.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Pent.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/CellOverlap.h"
#include "structure/RecordReader.h"
#include "structure/StructureFile.h"
#include "structure/StructureRepair.h"

namespace {

class StructureReader {
public:
    StructureReader(RecordReader& r, FieldServer& f, CellFolds folds, std::string* report)
        : r_(r), f_(f), folds_(folds), report_(report) {}

    // Whether the file opened with kCellsAsWritten: its cells are kept.
    bool cellsAsWritten() const { return cellsAsWritten_; }

    void Run() {
        while (r_.Next()) {
            lastRecord_ = r_.line();
            try {
                Record();
            } catch (const RecordError&) {
                throw;
            } catch (const TervanError& e) {
                // A refusal of an element constructor: name the line too.
                r_.Fail(e.what());
            }
        }
        Finish();
    }

private:
    void Record() {
        const std::string_view key = r_.words()[0];
        switch (key[0]) {
        case '#':
            if (IsCellsAsWritten()) cellsAsWritten_ = true;
            break;
        case 'c':
            Only("c");
            Point();
            break;
        case 's':
            ReadHeader();
            break;
        case 'r':
        case 'a':
            Only(key[0] == 'r' ? "r" : "a");
            RegionBlock();
            break;
        case 'i':
            Only("i");
            InterfaceBlock();
            break;
        case 'n':
            Only("n");
            if (contact_ != nullptr)
                ContactPoint();
            else
                NodeRecord();
            break;
        case 'e':
            Only("e");
            if (contact_ != nullptr)
                ContactPoint();
            else
                EdgeRecord();
            break;
        case 'f':
            FaceRecord();
            break;
        case 'v':
            VolumeRecord();
            break;
        case 'B':
            Only("B");
            ContactRecord();
            break;
        case 'b':
            r_.Fail("File contains an old style contact save that is no longer supported");
        default:
            r_.Fail("unknown record \"" + std::string(key) + "\"");
        }
    }

    // The record is kCellsAsWritten (its words, however spaced).
    bool IsCellsAsWritten() const {
        std::string joined;
        for (std::string_view w : r_.words()) {
            if (!joined.empty()) joined += ' ';
            joined += w;
        }
        return joined == kCellsAsWritten;
    }

    void Only(const char* key) {
        if (r_.words()[0] != key) r_.Fail("unknown record \"" + std::string(r_.words()[0]) + "\"");
    }

    // The message is put together only when the check fails.
    static void Append(std::string& s, const char* t) { s += t; }
    static void Append(std::string& s, const std::string& t) { s += t; }
    static void Append(std::string& s, long v) { s += std::to_string(v); }
    template <class... Parts>
    void Check(bool ok, const Parts&... parts) {
        if (ok) return;
        std::string what;
        (Append(what, parts), ...);
        r_.Fail(what);
    }

    void Words(size_t n, const char* record) {
        Check(r_.words().size() == n, "a \"", record, "\" record takes ", static_cast<long>(n - 1), " words");
    }

    Mesh& Block() {
        if (mesh_ == nullptr) r_.Fail("a \"" + std::string(r_.words()[0]) + "\" record before the first mesh block");
        return *mesh_;
    }

    int PointIndex(size_t i) { return r_.Index(i, static_cast<long>(points_.size()), "point"); }

    // The count K of a "fK" or "vK" key.
    long KeyCount() {
        std::string_view key = r_.words()[0];
        long k = 0;
        for (size_t i = 1; i < key.size() && k < 1000000; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(key[i]))) k = -1;
            if (k < 0) break;
            k = 10 * k + (key[i] - '0');
        }
        if (key.size() < 2 || k < 0) r_.Fail("unknown record \"" + std::string(key) + "\"");
        return k;
    }

    const std::vector<double>& Values(size_t first, int type) {
        ParseValues(r_, first, headers_[type].names, values_);
        return values_;
    }

    void Point() {
        Words(4, "c");
        double x = ParseCoordinate(r_, 1, "x"), y = ParseCoordinate(r_, 2, "y"), z = ParseCoordinate(r_, 3, "z");
        points_.push_back(new Coordinate(f_, x, y, z));
    }

    void ReadHeader() {
        std::vector<HeaderName> names;
        int type = ParseHeader(r_, names);
        out::Write("Solution Read 8196\n");
        Check(mesh_ == nullptr, "a field header after the first mesh block");
        KindHeader& h = headers_[type];
        Check(!h.given, "a second field header for the same element type");
        h.given = true;
        for (const HeaderName& n : names) {
            BaseData* d = f_.BaseFindMatch(n.name, n.vector ? FieldServer::kVectorData : FieldServer::kRealData);
            if (d == nullptr) {
                if (n.vector)
                    d = new LocationData(f_, type, n.name.c_str());
                else
                    d = new RealData(f_, type, n.name.c_str());
            } else if (!d->DefinedOn(type)) {
                d->AddElement(type);
            }
            d->SetStore(1);
            h.fields.push_back(d);
        }
        h.names = names;
    }

    void StartBlock(Mesh& m) {
        mesh_ = &m;
        contact_ = nullptr;
        faces_.clear();
    }

    // "B name material": a contact on the material's nodes at the points
    // of the "n" (or "e") records that follow. The contact is made when
    // the whole file has been read; its name is checked here.
    void ContactRecord() {
        Words(3, "B");
        std::string name(r_.words()[1]);
        std::string material(r_.words()[2]);
        Region::CheckName(name);
        Material* m = MakeMaterial(material);
        out::Write("Found Contact " + name + " on Material " + material + "\n");
        contacts_.push_back(PendingContact{name, m, {}});
        contact_ = &contacts_.back();
        mesh_ = nullptr;
    }

    // Every node on the point whose mesh's material bears the contact
    // material's plot name joins the contact.
    void ContactPoint() {
        Words(2, r_.words()[0] == "n" ? "n" : "e");
        int p = PointIndex(1);
        for (Node* n : points_[p]->nodes()) {
            if (FieldServer::RegionOf(*n->mesh()).plName() != contact_->material->plName()) continue;
            auto it = claimed_.find(n);
            if (it == claimed_.end()) {
                claimed_.emplace(n, contact_->name);
                contact_->nodes.push_back(n);
            } else {
                Check(it->second == contact_->name, "node on two contacts (point ", p, ")");
            }
        }
    }

    void MakeContacts() {
        for (PendingContact& p : contacts_) {
            ContactBound& c = MakeContactBound(f_, *MakeBound(p.name));
            c.SetContactTo(p.material);
            for (Node* n : p.nodes) c.AppendNd(*n);
        }
    }

    // "r num": the gas mesh; "r num name [flag]": the mesh of that
    // material, the gas mesh for "Gas".
    void RegionBlock() {
        const auto& w = r_.words();
        Check(w.size() >= 2 && w.size() <= 4, "a region record takes a number, a material name and a flag");
        r_.Integer(1, "region number");
        long flag = -1;
        Material* material;
        if (w.size() == 2) {
            material = MakeMaterial("Gas");
        } else {
            std::string name(w[2]);
            if (w.size() == 4) flag = r_.Integer(3, "regular flag");
            out::Write("Found Mesh " + name + " regular flag " + std::to_string(flag) + "\n");
            material = MakeMaterial(name);
        }
        Material* gas = MatchMaterial("Gas");
        Mesh* m;
        if (gas != nullptr && *material == *gas) {
            Check(f_.gasMesh() == nullptr, "a second gas mesh");
            m = &f_.MakeGas(*material);
        } else {
            m = &f_.MakeBulk(*material);
        }
        if (flag == 0 || flag == 1) m->regular = static_cast<int>(flag);
        blocks_.push_back(m);
        blockLines_.push_back(r_.line());
        StartBlock(*m);
    }

    void InterfaceBlock() {
        Words(5, "i");
        r_.Integer(1, "interface number");
        int a = r_.Index(3, static_cast<long>(blocks_.size()), "region block");
        int b = r_.Index(4, static_cast<long>(blocks_.size()), "region block");
        Check(a != b, "an interface between a region block and itself");
        const Region& ra = FieldServer::RegionOf(*blocks_[a]);
        const Region& rb = FieldServer::RegionOf(*blocks_[b]);
        Interface* iface = MakeInterfaceMaterial(&ra, &rb);
        auto* m = new InterfaceMesh(f_, *iface, blocks_[a], blocks_[b]);
        f_.SetStale();
        StartBlock(*m);
    }

    Node& NodeOf(int p) {
        Node* n = points_[p]->NodeofRegion(Block());
        if (n == nullptr) r_.Fail("the mesh block has no node on point " + std::to_string(p));
        return *n;
    }

    void NodeRecord() {
        Mesh& m = Block();
        int p = PointIndex(1);
        Check(points_[p]->NodeofRegion(m) == nullptr, "a second node of the mesh block on point ", p);
        const std::vector<double>& v = Values(2, Element::kNode);
        Node* n = new Node(m, *points_[p]);
        SetValues(headers_[Element::kNode].fields, v.data(), *n);
    }

    void EdgeRecord() {
        Mesh& m = Block();
        int p = PointIndex(1), q = PointIndex(2);
        Check(p != q, "an edge from point ", p, " to itself");
        Node& a = NodeOf(p);
        Node& b = NodeOf(q);
        const std::vector<double>& v = Values(3, Element::kEdge);
        Edge* e = a.EdgeMatch(b);
        if (e == nullptr) e = new Edge(m, a, b);
        SetValues(headers_[Element::kEdge].fields, v.data(), *e);
    }

    // The nodes on the points of words first .. first + k - 1, all
    // different.
    void Corners(size_t first, size_t k, NodeSeq& out) {
        out.clear();
        for (size_t i = 0; i < k; ++i) {
            int p = PointIndex(first + i);
            Node& n = NodeOf(p);
            for (Node* o : out) Check(o != &n, "a face that visits point ", p, " twice");
            out.append(&n);
        }
    }

    // "fK p1 .. pK values", or the older "f p1 .. pK" with corners only and
    // no values: a triangle, a quadrilateral or a five-node face, the kinds
    // the mesh library has. A general polygon of more corners cannot
    // locate points, which the oct tree asks of every cell; the writer
    // never writes one.
    void FaceRecord() {
        Mesh& m = Block();
        const auto& w = r_.words();
        const bool older = w[0] == "f";
        long k = older ? static_cast<long>(w.size()) - 1 : KeyCount();
        Check(k >= 3 && k <= 5, "a face of ", k,
              " corners: only triangles (f3), quadrilaterals (f4) and five-node faces (f5) are supported");
        Check(static_cast<long>(w.size()) - 1 >= k, "the face record has fewer than ", k, " corners");
        NodeSeq& corners = corners_;
        Corners(1, static_cast<size_t>(k), corners);
        const std::vector<double>* v = older ? nullptr : &Values(static_cast<size_t>(k) + 1, Element::kFace);
        Check(FindFace(corners) == nullptr, "a second face on the same points");
        Face* face;
        if (k == 3)
            face = new Tri(m, *corners[0], *corners[1], *corners[2]);
        else if (k == 4)
            face = new Quad(m, *corners[0], *corners[1], *corners[2], *corners[3]);
        else
            face = new Pent(m, *corners[0], *corners[1], *corners[2], *corners[3], *corners[4]);
        if (v != nullptr) SetValues(headers_[Element::kFace].fields, v->data(), *face);
        faces_.push_back(face);
        if (m.kind() != Mesh::kInterface) cellFaces_.push_back({face, r_.line()});
    }

    // A face of the block on exactly these corners, in any order.
    Face* FindFace(const NodeSeq& corners) {
        Edge* e = corners[0]->EdgeMatch(*corners[1]);
        if (e == nullptr) return nullptr;
        NodeSeq& around = faceNodes_;
        for (Face* f : e->faceList()) {
            f->nodes(around);
            if (around.count() != corners.count()) continue;
            bool same = true;
            for (Node* n : corners) same = same && around.Contains(n);
            if (same) return f;
        }
        return nullptr;
    }

    void VolumeRecord() {
        Mesh& m = Block();
        const auto& w = r_.words();
        long k = KeyCount();
        Check(k >= 4, "a volume needs four faces or more");
        Check(static_cast<long>(w.size()) - 1 >= k, "the volume record has fewer than ", k, " faces");
        std::vector<Face*>& faces = volumeFaces_;
        faces.clear();
        for (long i = 0; i < k; ++i) {
            Face* face = faces_[r_.Index(static_cast<size_t>(i) + 1, static_cast<long>(faces_.size()), "face")];
            Check(std::find(faces.begin(), faces.end(), face) == faces.end(), "a volume that names a face twice");
            Check(face->VolLength() < 2, "a face bounding a third volume");
            faces.push_back(face);
        }
        // The distinct corners, in order of first appearance.
        std::vector<Node*>& nodes = volumeNodes_;
        nodes.clear();
        NodeSeq& around = corners_;
        for (Face* face : faces) {
            face->nodes(around);
            for (Node* n : around)
                if (std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
        }
        const std::vector<double>& v = Values(static_cast<size_t>(k) + 1, Element::kVolume);
        Volume* vol = nullptr;
        if (nodes.size() == 4) {
            Check(k == 4, "a tetrahedron takes four faces");
            for (Face* face : faces) Check(face->IsTriangle(), "a tetrahedron takes triangular faces");
            // The writer lists a tetrahedron's faces in the order of the
            // corners they lie opposite: corner i is the one face i lacks,
            // so that the tetrahedron is built as it was and writes the
            // same record again.
            std::vector<Node*> opposite(4, nullptr);
            for (int i = 0; i < 4; ++i) {
                faces[static_cast<size_t>(i)]->nodes(around);
                for (Node* n : nodes)
                    if (std::find(around.begin(), around.end(), n) == around.end()) opposite[static_cast<size_t>(i)] = n;
            }
            if (std::find(opposite.begin(), opposite.end(), nullptr) == opposite.end()) nodes = opposite;
            vol = new Tet(m, *nodes[0], *nodes[1], *nodes[2], *nodes[3]);
        } else if (nodes.size() == 8) {
            Check(k == 6, "a brick takes six faces");
            for (Face* face : faces) Check(face->IsQuad(), "a brick takes quadrilateral faces");
            vol = new Brick(m, BrickCorners(faces).data());
        } else {
            r_.Fail("Volume read with strange node count " + std::to_string(nodes.size()));
        }
        SetValues(headers_[Element::kVolume].fields, v.data(), *vol);
        if (m.kind() != Mesh::kInterface) cellVolumes_.push_back({vol, r_.line()});
    }

    // The corners of a brick from its six quadrilateral faces. Faces in the
    // brick's own face order (as written) give its corners in its own
    // layout: corner c is the one node common to the three faces at c.
    // Otherwise the first face's loop and, across from each of its corners,
    // the neighbour off that face, which the brick puts in order itself.
    std::vector<Node*> BrickCorners(const std::vector<Face*>& faces) {
        std::vector<Node*> layout(8, nullptr);
        std::vector<Location> at(8);
        bool fits = true;
        for (int c = 0; c < 8 && fits; ++c) {
            std::vector<Node*> common;
            bool first = true;
            for (int i = 0; i < 6; ++i) {
                const int* q = kBrickFace[i];
                if (q[0] != c && q[1] != c && q[2] != c && q[3] != c) continue;
                NodeSeq loop(4);
                faces[i]->nodes(loop);
                std::vector<Node*> keep;
                for (Node* n : loop)
                    if (first || std::find(common.begin(), common.end(), n) != common.end()) keep.push_back(n);
                common = keep;
                first = false;
            }
            fits = common.size() == 1 && std::find(layout.begin(), layout.end(), common[0]) == layout.end();
            if (fits) {
                layout[c] = common[0];
                at[c] = *common[0]->point();
            }
        }
        if (fits && TestOrder(at.data()) == 8) return layout;

        NodeSeq base(4);
        faces[0]->nodes(base);
        std::vector<Node*> out(base.begin(), base.end());
        for (int i = 0; i < 4; ++i) {
            Node* across = nullptr;
            for (Face* face : faces) {
                if (face == faces[0] || !face->Contains(*base[i])) continue;
                NodeSeq loop(4);
                face->nodes(loop);
                for (int c = 0; c < loop.count(); ++c) {
                    if (loop[c] != base[i]) continue;
                    for (Node* n : {loop[(c + 1) % loop.count()], loop[(c + loop.count() - 1) % loop.count()]})
                        if (!faces[0]->Contains(*n)) across = n;
                }
            }
            Check(across != nullptr, "the faces of the brick do not close");
            out.push_back(across);
        }
        return out;
    }

    void Finish() {
        MakeContacts();
        int dim = 0;
        long volumes = 0;
        for (Mesh* m : f_.meshes()) {
            int d = m->Volumes().count() > 0 ? 3 : m->Faces().count() > 0 ? 2 : m->Edges().count() > 0 ? 1 : 0;
            m->SetDim(d);
            dim = std::max(dim, d);
            volumes += m->Volumes().count();
        }
        Whole(dim);
        if (dim > 0) f_.SetDimension(dim);
        if (folds_ != CellFolds::kSkip) {
            const CellOverlap overlap = CheckCellOverlap(dim, cellFaces_, cellVolumes_);
            if (overlap.line > 0 && folds_ == CellFolds::kRefuse)
                r_.FailAt(overlap.line, overlap.what +
                                            " (a record of the file was changed, or the step that made the structure "
                                            "folded its cells); make the structure again and write it anew");
            if (overlap.line > 0 && report_ != nullptr) {
                try {
                    r_.FailAt(overlap.line, overlap.what);
                } catch (const RecordError& e) {
                    *report_ = e.what();
                }
            }
        }
        std::ostringstream os;
        os << "Points: " << f_.coordinates().Length() << "\nNodes: " << f_.MaxNodes() << "\nEdges: " << f_.MaxEdges()
           << "\nFaces: " << f_.MaxFaces() << "\nVolumes: " << volumes << "\n";
        out::Write(os.str());
    }

    // A file that ends before its first mesh block, or whose region blocks
    // hold nodes without the cells of the structure's dimension (the file
    // cut short, or a block lost), is refused, saying which.
    void Whole(int dim) {
        if (blocks_.empty()) {
            if (lastRecord_ == 0) r_.FailAt(0, "the file is empty; a structure file holds points, field headers and mesh blocks");
            bool headers = false;
            for (const KindHeader& h : headers_) headers = headers || h.given;
            r_.FailAt(lastRecord_, headers            ? "the file ends after its field headers, before its first mesh block "
                                                        "(an \"r\" record): it is cut short"
                                   : !points_.empty() ? "the file ends after its points, before its field headers and mesh "
                                                        "blocks: it is cut short"
                                                      : "the file holds no points and no mesh blocks: it is cut short or "
                                                        "not a structure file");
        }
        bool material = false;
        for (Mesh* m : blocks_) material = material || m->kind() != Mesh::kGas;
        if (!material)
            r_.FailAt(lastRecord_, "the file ends after the gas's mesh block, before the block of any material: it is "
                                   "cut short");
        static const char* const kCells[] = {"cells", "edges", "faces", "volumes"};
        for (size_t i = 0; i < blocks_.size(); ++i) {
            Mesh& m = *blocks_[i];
            if (dim > 0 && m.dim() == dim) continue;
            const std::string name = FieldServer::RegionOf(m).pdbName();
            r_.FailAt(blockLines_[i], "the mesh block of " + name + " has " +
                                          (m.Nodes().count() > 0 ? "nodes but no " : "no nodes and no ") + kCells[dim] +
                                          ": the file is cut short or damaged");
        }
    }

    struct KindHeader {
        std::vector<BaseData*> fields;
        std::vector<HeaderName> names;
        bool given = false;
    };

    RecordReader& r_;
    FieldServer& f_;
    CellFolds folds_;
    std::string* report_;
    KindHeader headers_[4];
    std::vector<Coordinate*> points_;
    std::vector<Mesh*> blocks_;
    std::vector<int> blockLines_;  // the line of each block's "r" record
    int lastRecord_ = 0;           // the line of the last record read
    std::vector<Face*> faces_;
    // The cells of the region meshes with their lines, checked for folds
    // once all are read.
    std::vector<CellRecord<Face>> cellFaces_;
    std::vector<CellRecord<Volume>> cellVolumes_;
    std::vector<double> values_;
    // Scratch of the element records, kept to spare allocations.
    NodeSeq corners_{8};
    NodeSeq faceNodes_{8};
    std::vector<Face*> volumeFaces_;
    std::vector<Node*> volumeNodes_;
    Mesh* mesh_ = nullptr;
    struct PendingContact {
        std::string name;
        Material* material;
        std::vector<Node*> nodes;
    };
    // A list, so that contact_ stays valid as records are added.
    std::list<PendingContact> contacts_;
    PendingContact* contact_ = nullptr;
    bool cellsAsWritten_ = false;
    std::unordered_map<const Node*, std::string> claimed_;
};

// The interface meshes as the file gives them: their order, the order of
// their nodes and edges and their values. The repair pass drops the
// interface meshes and builds them again from the regions' borders, in
// the order of its own walk and with empty slots. An interface that comes
// back with the same nodes and edges (the file of a structure this program
// wrote) is laid again in the file's order, and every element found again
// by its points takes the file's values, so that the structure read is the
// one written; when every interface comes back so, they also come in the
// file's order. A structure may hold several interface meshes of one name
// (two oxide layers on one poly layer): each is matched to the file's by
// its nodes and edges, not by its name.
class FileInterfaces {
public:
    explicit FileInterfaces(FieldServer& f) {
        for (Mesh* m : f.meshes()) {
            if (m == nullptr || m->kind() != Mesh::kInterface) continue;
            Layout& l = layouts_.emplace_back();
            l.name = FieldServer::RegionOf(*m).pdbName();
            for (Node* n : m->Nodes())
                if (n != nullptr) l.nodes.push_back(n->point());
            for (Edge* e : m->Edges())
                if (e != nullptr && !e->HasMark(Element::kShell)) l.edges.push_back({e->head()->point(), e->tail()->point()});
            l.faces = m->Faces().count();
            ForEach(f, *m, [&](Element& e, const Key& k) {
                std::vector<double>& v = l.values[k];
                for (RealData* d : Fields(f, e.Type())) v.push_back((*d)[e]);
            });
        }
    }

    // After the repair pass; true when an interface was laid again.
    bool Restore(FieldServer& f) const {
        std::vector<InterfaceMesh*> built;
        for (Mesh* m : f.meshes())
            if (m != nullptr && m->kind() == Mesh::kInterface) built.push_back(static_cast<InterfaceMesh*>(m));
        // Each interface built, with the file's mesh of its elements.
        std::vector<const Layout*> same(built.size(), nullptr);
        std::vector<bool> taken(layouts_.size(), false);
        bool all = built.size() == layouts_.size();
        for (size_t i = 0; i < built.size(); ++i) {
            const std::string& name = FieldServer::RegionOf(*built[i]).pdbName();
            for (size_t j = 0; j < layouts_.size() && same[i] == nullptr; ++j) {
                if (taken[j] || layouts_[j].name != name || !SameElements(*built[i], layouts_[j])) continue;
                same[i] = &layouts_[j];
                taken[j] = true;
            }
            all = all && same[i] != nullptr && same[i] == &layouts_[i];
        }
        bool laid = false;
        if (!all && built.size() == layouts_.size() &&
            std::find(same.begin(), same.end(), nullptr) == same.end()) {
            // The same interfaces in another order: made again in the
            // file's, each between the sides of the one it replaces.
            std::vector<InterfaceMesh*> ordered;
            for (const Layout& l : layouts_) {
                const size_t i = static_cast<size_t>(std::find(same.begin(), same.end(), &l) - same.begin());
                auto* m = new InterfaceMesh(f, *built[i]->region(), built[i]->side1(), built[i]->side2());
                Lay(*m, l);
                ordered.push_back(m);
            }
            for (InterfaceMesh* m : built) f.MeshDelete(*m);
            built = ordered;
            for (size_t i = 0; i < built.size(); ++i) same[i] = &layouts_[i];
            laid = true;
        }
        for (size_t i = 0; i < built.size(); ++i) {
            Mesh& m = *built[i];
            // Without the file's mesh of its elements (a file whose
            // interfaces the repair built anew), each element takes the
            // values of the first of the file's meshes of its name that
            // has it.
            std::vector<const Layout*> from;
            if (same[i] != nullptr) {
                laid = Relay(m, *same[i]) || laid;
                from.push_back(same[i]);
            } else {
                for (const Layout& l : layouts_)
                    if (l.name == FieldServer::RegionOf(m).pdbName()) from.push_back(&l);
            }
            ForEach(f, m, [&](Element& e, const Key& k) {
                const std::vector<double>* v = nullptr;
                for (size_t j = 0; j < from.size() && v == nullptr; ++j) {
                    auto found = from[j]->values.find(k);
                    if (found != from[j]->values.end()) v = &found->second;
                }
                if (v == nullptr) return;
                const std::vector<RealData*> fields = Fields(f, e.Type());
                if (fields.size() != v->size()) return;
                for (size_t j = 0; j < fields.size(); ++j) (*fields[j])[e] = (*v)[j];
            });
        }
        return laid;
    }

private:
    using Key = std::vector<const Coordinate*>;
    struct Layout {
        std::string name;
        std::vector<Coordinate*> nodes;
        std::vector<std::pair<Coordinate*, Coordinate*>> edges;
        int faces = 0;
        std::map<Key, std::vector<double>> values;
    };

    static std::vector<RealData*> Fields(FieldServer& f, int type) {
        std::vector<RealData*> out;
        for (BaseData* d : f.fields())
            if (d != nullptr && d->Type() == FieldServer::kRealData && d->DefinedOn(type))
                out.push_back(static_cast<RealData*>(d));
        return out;
    }

    template <class Visit>
    static void ForEach(FieldServer& f, Mesh& m, Visit visit) {
        NodeSeq nodes(8);
        auto one = [&](Element& e) {
            if (e.HasMark(Element::kShell) || Fields(f, e.Type()).empty()) return;
            e.nodes(nodes);
            Key k;
            for (Node* n : nodes) k.push_back(n->point());
            std::sort(k.begin(), k.end());
            visit(e, k);
        };
        for (Node* n : m.Nodes())
            if (n != nullptr) one(*n);
        for (Edge* e : m.Edges())
            if (e != nullptr) one(*e);
        for (Face* e : m.Faces())
            if (e != nullptr) one(*e);
    }

    // The mesh holds the layout's nodes and edges and nothing else; meshes
    // with faces (the interfaces of three-dimensional structures) are left
    // in the repair's order.
    static bool SameElements(Mesh& m, const Layout& l) {
        if (l.faces != 0 || m.Faces().count() != 0) return false;
        std::vector<const Coordinate*> mine, theirs(l.nodes.begin(), l.nodes.end());
        for (Node* n : m.Nodes())
            if (n != nullptr) mine.push_back(n->point());
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        if (mine != theirs) return false;
        std::vector<std::pair<const Coordinate*, const Coordinate*>> a, b;
        auto key = [](const Coordinate* p, const Coordinate* q) { return p < q ? std::make_pair(p, q) : std::make_pair(q, p); };
        for (Edge* e : m.Edges())
            if (e != nullptr && !e->HasMark(Element::kShell)) a.push_back(key(e->head()->point(), e->tail()->point()));
        for (const auto& [p, q] : l.edges) b.push_back(key(p, q));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    }

    // Lays the mesh's nodes and edges again in the layout's order, each
    // edge with the file's direction; false when it is already so.
    static bool Relay(Mesh& m, const Layout& l) {
        bool same = true;
        {
            size_t i = 0;
            for (Node* n : m.Nodes())
                if (n != nullptr) same = same && i < l.nodes.size() && n->point() == l.nodes[i++];
            i = 0;
            for (Edge* e : m.Edges())
                if (e != nullptr && !e->HasMark(Element::kShell))
                    same = same && i < l.edges.size() && e->head()->point() == l.edges[i].first &&
                           e->tail()->point() == l.edges[i].second && ++i;
        }
        if (same) return false;
        m.clear();
        Lay(m, l);
        return true;
    }

    // Makes the layout's nodes and edges in an empty mesh.
    static void Lay(Mesh& m, const Layout& l) {
        for (Coordinate* p : l.nodes) new Node(m, *p);
        for (const auto& [p, q] : l.edges) new Edge(m, *p->NodeofRegion(m), *q->NodeofRegion(m));
    }

    // In the file's order.
    std::vector<Layout> layouts_;
};

}  // namespace

std::unique_ptr<FieldServer> ReadStructure(std::istream& in, const std::string& source, const FieldServer& like,
                                           CellFolds folds, std::string* report) {
    // The structure read replaces one that is current: reading keeps the
    // tolerance that one works with.
    std::unique_ptr<FieldServer> f;
    {
        FieldServer::KeepTolerance keep;
        f = std::make_unique<FieldServer>(like.name());
    }
    f->SetQuadFlag(like.quadFlag());
    RecordReader r(in, source);
    StructureReader reader(r, *f, folds, report);
    reader.Run();
    const FileInterfaces interfaces(*f);
    try {
        std::unique_ptr<FixedCells> keep;
        if (reader.cellsAsWritten()) {
            std::vector<Mesh*> all;
            for (Mesh* m : f->meshes())
                if (m != nullptr) all.push_back(m);
            keep = std::make_unique<FixedCells>(all);
        }
        CleanandRepair(*f);
        if (interfaces.Restore(*f)) {
            // Whatever the repair pass built on the interfaces' elements.
            f->BuildReflectInfo();
            f->DestroyOctTree();
            f->Compute(1);
        }
    } catch (const TervanError& e) {
        throw TervanError(source + ": " + e.what(), {"TERVAN", "READ", source});
    }
    f->SetStale();
    return f;
}
