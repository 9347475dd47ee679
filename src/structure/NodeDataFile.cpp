/*
 * Moves the stored node fields of a structure to and from a text stream. Writing emits one header
 * and then the meshes that are not interfaces. Reading works in two passes: the records are parsed
 * and checked into local buffers, and only after the last one has passed are fields looked up,
 * made and filled. Both directions compact the coordinate list first, because a point is known in
 * the file by its position in that list.
 */
#include "structure/NodeDataFile.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/RecordReader.h"
#include "structure/StructureFile.h"

void WriteNodeData(FieldServer& f, std::ostream& out) {
    CheckFiniteStructure(f);
    f.coordinates().compact();
    // WriteMesh takes one field list per element type. Only the node slot is filled, so the others
    // reach it empty.
    std::vector<BaseData*> fields[4];
    fields[Element::kNode] = StoredFields(f, Element::kNode);
    std::string header;
    WriteSolutions(header, fields[Element::kNode], Element::kNode);
    out << header;
    for (Mesh* m : f.meshes())
        if (m->kind() != Mesh::kInterface) WriteMesh(*m, out, true, fields);
    // Flushing first brings a failure of the buffered output into the stream state, which the next
    // line tests.
    out.flush();
    if (!out) throw TervanError("writing the node data failed", {"TERVAN", "WRITE"});
}

namespace {

// The values read for one node, kept until the whole file has been read.
struct NodeValue {
    Node* node;
    size_t at;  // position of the first value in the value store
};

// The mesh that block number `seen` (counted per material from 0) of the
// material named `name` goes to: the region meshes of that material in
// mesh order; an empty name and "Gas" stand for the gas mesh.
Mesh* BlockMesh(FieldServer& f, const std::string& name, int seen) {
    // The shortcut is for the empty name alone and answers one block; a later one gets null. The
    // name "Gas" goes through the loop below like other materials.
    if (name.empty()) return seen == 0 ? f.gasMesh() : nullptr;
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kInterface || m->region() == nullptr) continue;
        if (FieldServer::RegionOf(*m).pdbName() != name) continue;
        // Counts down over the matching meshes: with seen = 1 the first match is passed over and
        // the second returned.
        if (seen-- == 0) return m;
    }
    return nullptr;
}

}  // namespace

void ReadNodeData(FieldServer& f, std::istream& in, const std::string& source) {
    RecordReader r(in, source);
    std::vector<HeaderName> names;
    bool header = false;
    Mesh* mesh = nullptr;
    std::vector<std::string> blockNames;
    std::vector<Mesh*> used;
    std::vector<NodeValue> nodes;
    std::vector<double> store, values;
    CoordinateList& points = f.coordinates();
    points.compact();

    while (r.Next()) {
        const std::string_view key = r.words()[0];
        // Next() returns true only with at least one word, and words are not empty, so both index
        // steps are in range.
        if (key == "#" || key[0] == '#') continue;
        // Every word starting with s lands here; ParseHeader rejects the unknown ones, and the
        // edge, face and volume headers are refused by the comparison.
        if (key[0] == 's') {
            if (ParseHeader(r, names) != Element::kNode) r.Fail("a node-data file holds node fields only");
            if (header) r.Fail("a second field header");
            if (mesh != nullptr) r.Fail("a field header after the first mesh block");
            header = true;
        } else if (key == "r" || key == "a") {
            size_t n = r.words().size();
            if (n < 2 || n > 4) r.Fail("a region record takes a number, a material name and a flag");
            // The number must be a whole number but is otherwise dropped: blocks find their mesh
            // by material and order.
            r.Integer(1, "region number");
            std::string name = n >= 3 ? std::string(r.words()[2]) : std::string();
            if (n == 4) r.Integer(3, "regular flag");
            // An empty name counts as "Gas", so both spellings share one block count.
            std::string material = name.empty() ? "Gas" : name;
            int seen = 0;
            for (const std::string& b : blockNames)
                if (b == material) ++seen;
            mesh = BlockMesh(f, name, seen);
            if (mesh == nullptr) {
                std::string which = seen > 0 ? " (block " + std::to_string(seen + 1) + " of " + material + ")" : "";
                r.Fail("the structure has no mesh of " + material + " for this block" + which);
            }
            // An empty name takes the gas mesh directly while "Gas" counts along the mesh list, so
            // two blocks could otherwise arrive at one mesh.
            for (Mesh* m : used)
                if (m == mesh) r.Fail("a second block for the same mesh of " + material);
            used.push_back(mesh);
            blockNames.push_back(material);
        } else if (key == "n") {
            if (mesh == nullptr) r.Fail("an n record before the first mesh block");
            int p = r.Index(1, points.count(), "point");
            // The point alone does not settle the node; the one belonging to the current block's
            // mesh is wanted.
            Node* node = points[p]->NodeofRegion(*mesh);
            if (node == nullptr) r.Fail("Node not found in node data read in: point " + std::to_string(p));
            // Without a header, names is empty and the record may carry no values.
            ParseValues(r, 2, names, values);
            // An offset is kept because the store may reallocate as it grows, which would spoil a
            // pointer. With 4 values per node the offsets run 0, 4, 8.
            nodes.push_back({node, store.size()});
            store.insert(store.end(), values.begin(), values.end());
        } else {
            r.Fail("unknown record \"" + std::string(key) + "\" in a node-data file");
        }
    }

    // Everything is checked: now the fields and their values.
    for (const std::string& b : blockNames) out::Write(b + "\n");
    std::vector<BaseData*> fields;
    for (const HeaderName& h : names) {
        BaseData* d = f.BaseFindMatch(h.name, h.vector ? FieldServer::kVectorData : FieldServer::kRealData);
        if (d == nullptr) {
            if (h.vector)
                d = new LocationData(f, Element::kNode, h.name.c_str());
            else
                d = new RealData(f, Element::kNode, h.name.c_str());
        } else if (!d->DefinedOn(Element::kNode)) {
            d->AddElement(Element::kNode);
        }
        d->SetStore(1);
        // fields stays in header order, the order in which SetValues consumes the values of a
        // node.
        fields.push_back(d);
    }
    // Records are applied in file order, so if a node was listed twice the later values stand.
    for (const NodeValue& v : nodes) SetValues(fields, store.data() + v.at, *v.node);
}
