/*
 * Ties a data field to its structure. Construction puts it on the field list with a serial number,
 * naming and unnaming are reported to the structure, and destruction withdraws the name and tells
 * the solution store, if there is one. Slot counts come from the structure's data managers. The
 * element hooks do nothing here, so a field is defined on no element type unless a derived class
 * overrides them.
 */
#include "fields/BaseData.h"

#include "fields/DataManager.h"
#include "fields/FieldServer.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"

bool SafeFieldName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name) {
        // Plain character ranges keep the answer independent of the locale.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '.' && c != '+' && c != '-') return false;
    }
    return true;
}

void CheckFieldName(const std::string& name, const std::string& where) {
    if (SafeFieldName(name)) return;
    throw TervanError(where + ": field name {" + name +
                          "} refused: it may hold only letters, digits, '_', '.', '+' and '-' (at most 255)",
                      {"TERVAN", "FIELD", "NAME"});
}

BaseData::BaseData(FieldServer& fs) : server_(&fs), serial_(fs.NextFieldSerial()) { fs.fields().append(this); }

// The store flag is not copied either: the new field starts with it at 1.
BaseData::BaseData(const BaseData& src) : server_(src.server_), serial_(src.server_->NextFieldSerial()) {
    server_->fields().append(this);
}

BaseData& BaseData::operator=(const BaseData& o) {
    // The old structure must be told before server_ changes, the new one after. The field keeps
    // its own name.
    if (named_) server_->FieldUnnamed(*this);
    server_ = o.server_;
    if (named_) server_->FieldNamed(*this);
    return *this;
}

// The derived part is already destroyed here, so the calls below can rely only on what BaseData
// itself holds.
BaseData::~BaseData() {
    if (named_) server_->FieldUnnamed(*this);
    if (FieldServer::Attachment* a = server_->solutionStore()) a->FieldGone(*this);
}

void BaseData::SetName(const char* name) {
    // Searched before the old name is withdrawn, which is why a field's own present name is found
    // too.
    if (name != nullptr && server_->BaseFindMatch(name, FieldServer::kAnyData) != nullptr)
        out::ErrWrite(std::string("Creating Duplicate Name\t") + name + "\n");
    // Must come before name_ changes, so that the structure still sees the old name.
    if (named_) server_->FieldUnnamed(*this);
    if (name == nullptr) {
        named_ = false;
        name_.clear();
        return;
    }
    name_ = name;
    named_ = true;
    server_->FieldNamed(*this);
}

bool BaseData::Store(int type) const { return DefinedOn(type) && store_ != 0 && named_; }

int BaseData::SpaceRequired(int type, const Mesh& m) const { return server_->dataManager(type).SpaceRequired(m); }

int BaseData::MaxSize() const { return server_->dataManager(Element::kNode).TableLength(); }

ElementIter BaseData::elements(Mesh& m) const {
    ElementSeq s;
    if (DefinedOn(Element::kNode))
        for (Node* n : m.Nodes()) s.append(n);
    if (DefinedOn(Element::kEdge))
        for (Edge* e : m.Edges()) s.append(e);
    if (DefinedOn(Element::kFace))
        for (Face* f : m.Faces()) s.append(f);
    if (DefinedOn(Element::kVolume))
        for (Volume* v : m.Volumes()) s.append(v);
    return ElementIterSeq(s);
}

void BaseData::deleteme() { server_->DataDelete(*this); }

void BaseData::AddElement(int) {}
void BaseData::RemoveElement(int) {}
bool BaseData::DefinedOn(int) const { return false; }
void BaseData::Resize(int, const Mesh&, int, int) {}
void BaseData::Swap(const Element&, const Element&) {}
void BaseData::DataCopy(const Element&, const Element&) {}
void BaseData::DataClear(const Element&) {}
void BaseData::UpdateMeshCnt(int, int, int) {}
void BaseData::AddNewMesh(int, const Mesh&) {}
void BaseData::CopyData(int, int, int, int, int) {}
